// One demuxed packet on its way from the demux thread to an output pin: the
// media library's reference-counted packet, moved in from the read and never
// copied, with the times and flags of the sample that it becomes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dshow.h"

extern "C" {
#include <libavcodec/packet.h>
}

// "No time": the media library's AV_NOPTS_VALUE.
constexpr REFERENCE_TIME kNoTime = INT64_MIN;

struct Packet {
    Packet();
    Packet(const Packet&) = delete;
    Packet& operator=(const Packet&) = delete;
    virtual ~Packet();

    // The bytes of the packet (null when it has none) and their number.
    const BYTE* Data() const { return pkt && pkt->size > 0 ? pkt->data : nullptr; }
    DWORD DataLength() const { return pkt && pkt->data && pkt->size > 0 ? DWORD(pkt->size) : 0; }
    // Replaces the data with a copy of the given bytes, in a buffer of the
    // library's; false without memory (the packet then has no data).
    bool SetData(const void* pData, size_t cbData);
    // Appends a copy of the other packet's bytes, growing this packet's
    // buffer; false (and nothing changed) when it cannot grow.
    bool AppendData(const Packet& other);
    // Back to a new packet, for reuse: no data, no times, no flags.
    void Reset();

    int StreamId = 0;
    BOOL bDiscontinuity = FALSE;
    BOOL bSyncPoint = FALSE;
    // No duration of its own: may be appended to the packet queued before it.
    BOOL bAppendable = FALSE;
    REFERENCE_TIME rtStart = kNoTime;
    REFERENCE_TIME rtStop = kNoTime;
    // Always allocated (null only when memory ran out at construction); its
    // buffer reference is the data.
    AVPacket* const pkt;
};
