// What a file holds, for the seek tests' expectations: every packet of every
// stream as libavformat reads the whole file from its start, on the filter's
// time line (100 ns units from the container's start time). A packet's start
// is its pts, else its dts, else the end of the packet before it: packets of
// an elementary stream carry no times, so there they are the running sum of
// the durations from 0. Nothing here knows how the filter seeks.
#pragma once

#include <string>
#include <vector>

#include "platform/dshow.h"

extern "C" {
#include <libavutil/avutil.h>
}

struct CFilePacket {
    REFERENCE_TIME m_rtStart;
    REFERENCE_TIME m_rtDuration;  // 0 where the file gives none
    int m_cbSize;
    bool m_bKey;  // AV_PKT_FLAG_KEY
};

struct CFileStream {
    AVMediaType m_type = AVMEDIA_TYPE_UNKNOWN;
    std::vector<CFilePacket> m_packets;  // in file order
};

struct CFilePackets {
    std::vector<CFileStream> m_streams;  // by stream index

    // The first stream of the type, or null.
    const CFileStream* FirstOfType(AVMediaType type) const;
};

// False when the file does not open.
bool ReadFilePackets(const std::string& path, CFilePackets* pPackets);

// The stream's key frames in presentation order.
std::vector<CFilePacket> KeyFrames(const CFileStream& stream);

// The last key frame that starts at or before rt, allowing tolerance for the
// rounding of time bases; the first key frame when rt precedes them all;
// null without key frames.
const CFilePacket* KeyFrameAtOrBefore(const std::vector<CFilePacket>& keys, REFERENCE_TIME rt,
                                      REFERENCE_TIME tolerance);

// The longest packet duration of the stream: one frame of audio.
REFERENCE_TIME LongestDuration(const CFileStream& stream);
