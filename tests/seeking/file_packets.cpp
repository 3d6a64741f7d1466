/*
 * Reads a whole file through libavformat into one packet list per stream, timed in 100 ns units
 * from the container's start, and answers the questions the tests ask of those lists.
 * ReadFilePackets fills the streams that FirstOfType searches; KeyFrames copies a stream's key
 * packets in time order, and KeyFrameAtOrBefore picks from that copy. The pointers handed back
 * point into the caller's own lists, so they hold only while those lists live unchanged.
 */
#include "file_packets.h"

#include <algorithm>
#include <memory>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include "media/reference_time.h"

namespace {

// avformat_close_input wants the address of a pointer and nulls it, so the by-value parameter
// serves as that pointer.
struct CInputClose {
    void operator()(AVFormatContext* p) const { avformat_close_input(&p); }
};
struct CPacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

}  // namespace

const CFileStream* CFilePackets::FirstOfType(AVMediaType type) const
{
    for (const CFileStream& stream : m_streams) {
        if (stream.m_type == type)
            return &stream;
    }
    return nullptr;
}

bool ReadFilePackets(const std::string& path, CFilePackets* pPackets)
{
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, ("file:" + path).c_str(), nullptr, nullptr) < 0)
        return false;
    const std::unique_ptr<AVFormatContext, CInputClose> ic(raw);
    if (avformat_find_stream_info(ic.get(), nullptr) < 0)
        return false;
    // One packet serves every read, so each pass of the loop has to unreference it before the
    // next.
    const std::unique_ptr<AVPacket, CPacketFree> pkt(av_packet_alloc());
    if (!pkt)
        return false;
    // The container's start is in microseconds: 1400000 becomes 14000000 units. A container
    // without a start counts from 0.
    const REFERENCE_TIME rtZero =
        ic->start_time == AV_NOPTS_VALUE ? 0 : av_rescale_q(ic->start_time, AV_TIME_BASE_Q, kReferenceTimeBase);

    pPackets->m_streams.assign(ic->nb_streams, CFileStream());
    for (unsigned i = 0; i < ic->nb_streams; i++)
        pPackets->m_streams[i].m_type = ic->streams[i]->codecpar->codec_type;
    // Where each stream's last packet ended, on the time line.
    std::vector<REFERENCE_TIME> ends(ic->nb_streams, 0);
    while (av_read_frame(ic.get(), pkt.get()) >= 0) {
        const int index = pkt->stream_index;
        if (index < 0 || unsigned(index) >= ic->nb_streams) {
            av_packet_unref(pkt.get());
            continue;
        }
        const AVRational tb = ic->streams[index]->time_base;
        const int64_t t = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        CFilePacket packet;
        // The stored end is already on the time line, so rtZero comes off only a time read from
        // the file. Untimed packets of 400000 units each start at 0, 400000, 800000.
        packet.m_rtStart = t != AV_NOPTS_VALUE ? av_rescale_q(t, tb, kReferenceTimeBase) - rtZero : ends[size_t(index)];
        packet.m_rtDuration = pkt->duration > 0 ? av_rescale_q(pkt->duration, tb, kReferenceTimeBase) : 0;
        packet.m_cbSize = pkt->size;
        packet.m_bKey = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
        ends[size_t(index)] = packet.m_rtStart + packet.m_rtDuration;
        pPackets->m_streams[size_t(index)].m_packets.push_back(packet);
        av_packet_unref(pkt.get());
    }
    return true;
}

std::vector<CFilePacket> KeyFrames(const CFileStream& stream)
{
    std::vector<CFilePacket> keys;
    for (const CFilePacket& packet : stream.m_packets) {
        if (packet.m_bKey)
            keys.push_back(packet);
    }
    std::stable_sort(keys.begin(), keys.end(),
                     [](const CFilePacket& a, const CFilePacket& b) { return a.m_rtStart < b.m_rtStart; });
    return keys;
}

const CFilePacket* KeyFrameAtOrBefore(const std::vector<CFilePacket>& keys, REFERENCE_TIME rt,
                                      REFERENCE_TIME tolerance)
{
    if (keys.empty())
        return nullptr;
    // Starting with the front key covers an rt before them all. The keys must ascend, since the
    // last match wins: with keys at 0 and 10000000, rt 9995000 and tolerance 10000 give the
    // second.
    const CFilePacket* pFound = &keys.front();
    for (const CFilePacket& key : keys) {
        if (key.m_rtStart <= rt + tolerance)
            pFound = &key;
    }
    return pFound;
}

REFERENCE_TIME LongestDuration(const CFileStream& stream)
{
    REFERENCE_TIME rtLongest = 0;
    for (const CFilePacket& packet : stream.m_packets)
        rtLongest = std::max(rtLongest, packet.m_rtDuration);
    return rtLongest;
}
