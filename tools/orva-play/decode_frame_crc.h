// The CRC-32 of a decoded frame, for comparing decoders frame by frame: the
// CRC of the sample bytes (SampleCrc32) taken over the frame's content in
// order, leaving out what depends on the decoder's memory layout.
//   video: each plane's rows, without the padding at the end of each row;
//   audio: the samples of each plane (one plane for interleaved formats);
//   subtitles: each rectangle's text and ASS strings, or its bitmap rows.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
}

// The CRC-32 of SampleCrc32, fed in pieces.
class CFrameCrc {
public:
    void Add(const void* data, size_t size);
    uint32_t Value() const;

private:
    uint32_t m_state = 0xFFFFFFFFu;
};

uint32_t VideoFrameCrc(const AVFrame* frame);
uint32_t AudioFrameCrc(const AVFrame* frame);
uint32_t SubtitleCrc(const AVSubtitle* subtitle);
