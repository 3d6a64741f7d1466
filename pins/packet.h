// One demuxed packet on its way from the demux thread to an output pin.
#pragma once

#include <cstdint>

#include "platform/dshow.h"

// "No time": the media library's AV_NOPTS_VALUE.
constexpr REFERENCE_TIME kNoTime = INT64_MIN;

struct Packet {
    Packet() = default;
    Packet(const Packet&) = delete;
    Packet& operator=(const Packet&) = delete;
    virtual ~Packet();

    int StreamId = 0;
    BOOL bDiscontinuity = FALSE;
    BOOL bSyncPoint = FALSE;
    // No duration of its own: may be appended to the packet queued before it.
    BOOL bAppendable = FALSE;
    REFERENCE_TIME rtStart = kNoTime;
    REFERENCE_TIME rtStop = kNoTime;
    DWORD nDataLength = 0;
    BYTE* pData = nullptr; // C heap
};
