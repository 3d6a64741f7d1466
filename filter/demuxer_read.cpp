// Reading: the library's packets timed in REFERENCE_TIME on the filter's time
// line, for the streams that pins read.
#include <algorithm>
#include <cerrno>

#include "filter/demuxer.h"
#include "filter/start_offset.h"
#include "media/packet_conversion.h"
#include "media/reference_time.h"
#include "pins/packet_pool.h"

bool CDemuxer::BeginReading()
{
    if (!m_pkt) {
        m_pkt = av_packet_alloc();
    }
    return m_pkt != nullptr;
}

void CDemuxer::EndReading()
{
    DropHeld();
    DropReplay();
    av_packet_free(&m_pkt);
}

unsigned CDemuxer::StreamCount() const
{
    CAutoLock lock(&m_csSource);
    return m_avFormat ? m_avFormat->nb_streams : 0;
}

void CDemuxer::SetReadStreams(const std::vector<int>& types)
{
    CAutoLock lock(&m_csSource);
    m_readTypes = types;
    m_rtNextStart.resize(types.size(), 0);
}

void CDemuxer::StopReadingStream(int streamIndex)
{
    if (streamIndex >= 0 && size_t(streamIndex) < m_readTypes.size()) {
        m_readTypes[size_t(streamIndex)] = kStreamNotRead;
    }
}

bool CDemuxer::IsRead(int streamIndex) const
{
    return streamIndex >= 0 && size_t(streamIndex) < m_readTypes.size() &&
           m_readTypes[size_t(streamIndex)] != kStreamNotRead;
}

HRESULT CDemuxer::NextPacket(Packet** pp, REFERENCE_TIME rtFallback)
{
    *pp = nullptr;
    if (!m_held.empty()) {
        // What the seek found comes first.
        *pp = m_held.front();
        m_held.pop_front();
        return S_OK;
    }
    m_rtFallback = rtFallback;
    return ReadPacket(pp, nullptr);
}

int CDemuxer::ReadLibraryPacket()
{
    if (!m_replay.empty()) {
        AVPacket* ahead = m_replay.front();
        m_replay.pop_front();
        av_packet_move_ref(m_pkt, ahead);
        av_packet_free(&ahead);
        return 0;
    }
    if (m_avFormat->pb) {
        m_avFormat->pb->eof_reached = 0;
        m_avFormat->pb->error = 0; // what failed before (a stop's interrupt) is not this read's
    }
    m_bReadSinceOpen = true;
    int ret;
    try {
        ret = av_read_frame(m_avFormat, m_pkt);
    } catch (...) {
        ret = AVERROR_UNKNOWN; // treated as a read error
    }
    if (m_bMarkingHead && ret >= 0) {
        m_headMarks.push_back(CPacketMark::Of(m_pkt));
        m_bMarkingHead = m_headMarks.size() < kHeadMarks;
    }
    return ret;
}

HRESULT CDemuxer::ReadPacket(Packet** pp, REFERENCE_TIME* pDecodeTime)
{
    *pp = nullptr;
    CAutoLock lock(&m_csSource);
    if (!m_pkt || !m_avFormat) {
        return E_FAIL; // no packet record could be allocated, or no file
    }
    const int ret = ReadLibraryPacket();
    if (ret == AVERROR(EINTR) || ret == AVERROR(EAGAIN)) {
        return S_FALSE;
    }
    if (ret < 0) {
        // Demuxers may call a failed read the end of the file: the I/O knows.
        const int ioError = m_avFormat->pb ? m_avFormat->pb->error : 0;
        m_readEndResult = ret == AVERROR_EOF && ioError < 0 && ioError != AVERROR_EOF ? ioError : ret;
        return E_FAIL;
    }
    if (m_pkt->size < 0 || m_pkt->stream_index < 0 || unsigned(m_pkt->stream_index) >= m_avFormat->nb_streams) {
        av_packet_unref(m_pkt);
        if (m_avFormat->pb && !m_avFormat->pb->eof_reached) {
            return S_FALSE;
        }
        m_readEndResult = AVERROR_EOF;
        return E_FAIL;
    }
    const int stream = m_pkt->stream_index;
    const AVStream* s = m_avFormat->streams[stream];
    const AVCodecParameters* par = s->codecpar;

    // Packets of streams that no connected pin reads end here, and so do
    // those of a stream that has passed the stop; they change neither the
    // position nor the streams seen.
    if (!IsRead(stream)) {
        av_packet_unref(m_pkt);
        return S_FALSE;
    }

    int64_t pts = m_pkt->pts;
    const int64_t duration = m_pkt->duration;
    if (m_bAVI && par->codec_type == AVMEDIA_TYPE_VIDEO) {
        pts = AV_NOPTS_VALUE; // AVI video is timed by its dts
    }

    const int num = s->time_base.num;
    const int den = s->time_base.den;
    const REFERENCE_TIME rtPts = ConvertTimestampToRT(pts, num, den, true);
    const REFERENCE_TIME rtDur = ConvertTimestampToRT(duration, num, den, false);

    // The dts counts only without a pts, and for VC-1; a seek's look also
    // asks for it.
    const bool bDtsUsed = rtPts == kNoTime || par->codec_id == AV_CODEC_ID_VC1;
    const REFERENCE_TIME rtDts =
        bDtsUsed || pDecodeTime ? ConvertTimestampToRT(m_pkt->dts, num, den, true) : kNoTime;
    REFERENCE_TIME rtStart = rtPts;
    if (bDtsUsed) {
        rtStart = rtDts != kNoTime ? rtDts : rtPts;
    }
    if (m_bLive && rtStart != kNoTime) {
        // A play of a live source after the first starts where it joins the
        // stream again: its first packet's decoding time is time 0, whatever
        // went by while it was stopped. A packet of another stream read just
        // after it may start a little before 0 (the muxer interleaves the
        // streams by their decoding times only roughly): preroll.
        if (m_bLiveRebase) {
            const REFERENCE_TIME rtFirst = ConvertTimestampToRT(m_pkt->dts, num, den, true);
            m_rtLiveShift = rtFirst != kNoTime ? std::min(rtFirst, rtStart) : rtStart;
            m_bLiveRebase = false;
        }
        rtStart = SubtractTimes(rtStart, m_rtLiveShift);
    }
    REFERENCE_TIME& rtNext = m_rtNextStart[size_t(stream)];
    if (rtStart == kNoTime) {
        // A stream without times (a raw elementary stream) is timed by the
        // durations of its packets; else the last known position.
        rtStart = rtNext != kNoTime ? rtNext : m_rtFallback;
        if (rtNext != kNoTime && (m_pkt->flags & AV_PKT_FLAG_KEY)) {
            NoteTimelessKeyFrame(stream, rtStart, m_pkt->pos);
        }
    }
    rtNext = rtDur > 0 ? AddTimes(rtStart, rtDur) : kNoTime;
    if (pDecodeTime) {
        *pDecodeTime = rtDts != kNoTime ? rtDts : rtStart;
    }

    if (FAILED(ConvertPacket(par, m_pkt))) {
        av_packet_unref(m_pkt);
        return S_FALSE;
    }
    Packet* p = m_pPool->Acquire();
    if (!p) {
        // Without memory for the packet it is lost; reading goes on.
        av_packet_unref(m_pkt);
        return S_FALSE;
    }
    // The library's packet itself, with its reference-counted data.
    av_packet_move_ref(p->pkt, m_pkt);
    p->StreamId = stream;
    p->rtStart = rtStart;
    p->rtStop = AddTimes(rtStart, rtDur > 0 ? rtDur : 1);

    if (par->codec_type == AVMEDIA_TYPE_SUBTITLE) {
        p->bDiscontinuity = TRUE;
    } else {
        // The library's key-frame mark; the duration decides only whether
        // a packet without a time may join the one before it.
        p->bSyncPoint = (p->pkt->flags & AV_PKT_FLAG_KEY) != 0;
        p->bAppendable = !(rtDur > 0);
    }
    *pp = p;
    return S_OK;
}

REFERENCE_TIME CDemuxer::StartOffset() const
{
    // Worked out again only when the container's start time changes (a
    // fresh open); the callers hold m_csSource.
    if (m_avFormat && m_avFormat->start_time != m_startOffsetFor) {
        m_startOffsetFor = m_avFormat->start_time;
        m_rtStartOffset = ExactStartOffset(m_avFormat);
    }
    return m_rtStartOffset;
}

REFERENCE_TIME CDemuxer::ConvertTimestampToRT(int64_t t, int num, int den, bool bSubtractStart) const
{
    if (t == AV_NOPTS_VALUE) {
        return AV_NOPTS_VALUE;
    }
    // A time beyond 64 bits in 100 ns units comes back as no time.
    const REFERENCE_TIME r = av_rescale_q_rnd(t, AVRational{num, den}, kReferenceTimeBase, AV_ROUND_NEAR_INF);
    if (r == AV_NOPTS_VALUE || !bSubtractStart) {
        return r;
    }
    return SubtractTimes(r, StartOffset());
}

int64_t CDemuxer::ConvertRTToTimestamp(REFERENCE_TIME rt, int num, int den, bool bRoundDown) const
{
    if (rt == AV_NOPTS_VALUE) {
        return AV_NOPTS_VALUE;
    }
    return av_rescale_q_rnd(AddTimes(rt, StartOffset()), kReferenceTimeBase, AVRational{num, den},
                            bRoundDown ? AV_ROUND_DOWN : AV_ROUND_NEAR_INF);
}
