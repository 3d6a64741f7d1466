/*
 * Times one libavformat seek plus the forward read to the next key packet. Open must succeed
 * before Seek, which relies on the context, packet and stream index left by it; the destructor
 * frees what a failed Open leaves too.
 */
#include "bare_seek.h"

#include <chrono>

#include "bare_read.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

constexpr AVRational kHundredNanoseconds{1, 10000000};

} // namespace

CBareSeeker::~CBareSeeker()
{
    av_packet_free(&m_pkt);
    avformat_close_input(&m_ctx);
}

bool CBareSeeker::Open(const std::string& path)
{
    m_ctx = OpenWithStreamInfo(path);
    m_pkt = av_packet_alloc();
    if (!m_ctx || !m_pkt) {
        return false;
    }
    // Cover art counts as video in libavformat, so it is passed over; with no other video,
    // m_stream stays 0.
    for (unsigned i = 0; i < m_ctx->nb_streams; ++i) {
        const AVStream* st = m_ctx->streams[i];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            m_stream = int(i);
            break;
        }
    }
    return m_ctx->nb_streams > 0;
}

bool CBareSeeker::Seek(int64_t target, double* pSeconds)
{
    const auto begin = std::chrono::steady_clock::now();
    const AVRational tb = m_ctx->streams[m_stream]->time_base;
    // The filter's time 0 is the container's start.
    const int64_t start = m_ctx->start_time != AV_NOPTS_VALUE
                              ? av_rescale_q(m_ctx->start_time, AV_TIME_BASE_Q, kHundredNanoseconds)
                              : 0;
    // With a 1/1000 time base, target 20000000 (2 s) and start 5000000 give 2500. The saturating
    // add keeps extreme targets from wrapping.
    const int64_t ts = av_rescale_q_rnd(av_sat_add64(target, start), kHundredNanoseconds, tb, AV_ROUND_NEAR_INF);
    if (avformat_seek_file(m_ctx, m_stream, INT64_MIN, ts, INT64_MAX, 0) < 0) {
        return false;
    }
    bool bKey = false;
    while (!bKey && av_read_frame(m_ctx, m_pkt) >= 0) {
        CopyOnce(m_pkt->data, m_pkt->size);
        bKey = m_pkt->stream_index == m_stream && (m_pkt->flags & AV_PKT_FLAG_KEY);
        // Only after the flags are read, since unref resets the packet.
        av_packet_unref(m_pkt);
    }
    *pSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    return bKey;
}
