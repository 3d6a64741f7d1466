// The size of the sample buffers that a stream's pin asks for up front.
#pragma once

#include "platform/dshow.h"

extern "C" {
#include <libavformat/avformat.h>
}

// Buffers of every pin hold at least this much; a video pin's at least the
// second figure (a compressed key frame of a high-definition picture).
constexpr LONG kMinSampleBufferBytes = 64 * 1024;
constexpr LONG kMinVideoSampleBufferBytes = 1024 * 1024;

// What the stream's packets are known to fit: the largest packet in the index
// that opening the file built, the frame size of uncompressed video, at least
// the floor. Caller holds whatever guards the container's live data.
LONG SampleBufferSize(const AVFormatContext* pFormat, int streamIndex);
