/*
 * Keeps a packet's bytes in one AVPacket held for the object's lifetime, whose reference-counted
 * buffer is dropped, replaced or grown.
 */
#include "pins/packet.h"

#include <climits>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/avutil.h>
}

static_assert(kNoTime == AV_NOPTS_VALUE, "packet times share the library's no-time value");

Packet::Packet() : pkt(av_packet_alloc())
{
}

Packet::~Packet()
{
    // av_packet_free nulls the pointer it is given, and pkt is const, so it gets a copy.
    AVPacket* p = pkt;
    av_packet_free(&p);
}

bool Packet::SetData(const void* pData, size_t cbData)
{
    if (!pkt) {
        return false;
    }
    // The old buffer goes first, so pData must not point into it.
    av_packet_unref(pkt);
    if (cbData == 0) {
        return true;
    }
    if (cbData > size_t(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE) || av_new_packet(pkt, int(cbData)) < 0) {
        return false;
    }
    std::memcpy(pkt->data, pData, cbData);
    return true;
}

bool Packet::AppendData(const Packet& other)
{
    const DWORD cbOther = other.DataLength();
    if (cbOther == 0) {
        return true;
    }
    if (!pkt) {
        return false;
    }
    // Read before av_grow_packet raises pkt->size: with 100 bytes held and 20 added, the copy
    // starts at offset 100.
    const DWORD cbOld = DataLength();
    if (cbOld == 0) {
        return SetData(other.Data(), cbOther);
    }
    if (uint64_t(cbOld) + cbOther > uint64_t(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE) ||
        av_grow_packet(pkt, int(cbOther)) < 0) {
        return false;
    }
    std::memcpy(pkt->data + cbOld, other.Data(), cbOther);
    return true;
}

void Packet::Reset()
{
    if (pkt) {
        // Unref leaves the AVPacket itself allocated for the next use.
        av_packet_unref(pkt);
    }
    StreamId = 0;
    bDiscontinuity = FALSE;
    bSyncPoint = FALSE;
    bAppendable = FALSE;
    rtStart = kNoTime;
    rtStop = kNoTime;
}
