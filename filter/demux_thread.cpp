// The demux thread: reads packets from the container, times them in
// REFERENCE_TIME and routes each to the pin that carries its stream.
#include <algorithm>
#include <cerrno>

#include "filter/orva_splitter.h"
#include "filter/start_offset.h"
#include "media/packet_conversion.h"
#include "media/reference_time.h"
#include "pins/output_pin.h"

DWORD CORVASplitter::ThreadProc()
{
    m_pkt = av_packet_alloc();
    m_pins.EndFlush();
    m_evFlushDone.Set();
    bool bMustReply = false;

    while (true) {
        // Start a segment at the requested positions, routed to the streams
        // that the pins carry now (a stream switch moves a pin).
        BuildRoutes();
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
        m_rtStart = m_rtNewStart.load();
        m_rtStop = m_rtNewStop.load();
        m_bStopSet = m_bNewStopSet.load();
        m_dSegmentRate = m_dRate.load();
        // A stream switch reads on from the position that it chose (where
        // the graph plays, or where reading had got to), within the segment
        // under way.
        const REFERENCE_TIME rtReadFrom = m_rtReadFrom.exchange(kNoTime);
        REFERENCE_TIME rtKeyFrame = m_rtStart;
        DemuxSeek(rtReadFrom != kNoTime ? rtReadFrom : m_rtStart.load(), &rtKeyFrame);
        m_rtKeyFrame = rtKeyFrame;
        if (m_bNewSeekToKeyFrame.exchange(false) && rtReadFrom == kNoTime) {
            // The caller asked for the segment to start at the key frame.
            m_rtStart = rtKeyFrame;
            m_rtCurrent = rtKeyFrame;
        }
        if (bMustReply) {
            Reply(0); // the seeking thread ends the pins' flush now
            bMustReply = false;
        }
        m_evFlushDone.Wait();
        if (!m_pins.IsFlushing()) {
            for (CORVAOutputPin* pin : Pins()) {
                if (pin->IsConnected()) {
                    pin->DeliverNewSegment(m_rtStart, m_rtStop, m_dSegmentRate);
                }
            }
        }
        std::fill(m_streamsSeen.begin(), m_streamsSeen.end(), 0);
        StartStopWatch();
        m_pins.StartSegment();

        // A flush that has begun brings its request: reading on meanwhile
        // would hand the pins it has not reached yet packets (and an end of
        // stream) of a segment that was never announced to them.
        m_pins.DeferWakes(true);
        while (!CheckRequest(nullptr) && !m_pins.IsFlushing() && SUCCEEDED(DemuxNextPacket())) {
            m_pins.WakeDue();
        }
        m_pins.DeferWakes(false);
        if (!CheckRequest(nullptr) && !m_pins.IsFlushing()) {
            // The end of the file, or of the segment at its stop: the pins
            // whose stream has not ended at the stop end here.
            for (CORVAOutputPin* pin : Pins()) {
                if (!StreamEndedAtStop(pin->m_streamIndex)) {
                    pin->QueuePacket(nullptr);
                }
            }
        }
        if (GetRequest() == kRequestExit) {
            break;
        }
        bMustReply = true;
    }
    DropHeld();
    DropReplay();
    av_packet_free(&m_pkt);
    MarkThreadEnded();
    Reply(0);
    return 0;
}

void CORVASplitter::BuildRoutes()
{
    CAutoLock lock(&m_csSource);
    const unsigned cStreams = m_avFormat ? m_avFormat->nb_streams : 0;
    m_routes.assign(cStreams, nullptr);
    m_streamsSeen.assign(cStreams, 0);
    m_streamsEnded.assign(cStreams, 0);
    m_rtNextStart.resize(cStreams, 0);
    for (unsigned i = 0; i < cStreams; ++i) {
        CORVAOutputPin* pin = GetPinForStream(int(i));
        if (pin && pin->IsConnected()) {
            m_routes[i] = pin;
        }
    }
}

void CORVASplitter::StartStopWatch()
{
    std::fill(m_streamsEnded.begin(), m_streamsEnded.end(), 0);
    // A subtitle stream may have nothing near the stop: it ends with the
    // others. Only when nothing else plays does it hold the reading up.
    m_cStreamsBeforeStop = 0;
    unsigned cSubtitles = 0;
    for (const CORVAOutputPin* pin : m_routes) {
        if (pin) {
            ++(pin->m_streamType == kStreamSubtitle ? cSubtitles : m_cStreamsBeforeStop);
        }
    }
    m_bSubtitlesHoldReading = m_cStreamsBeforeStop == 0;
    if (m_bSubtitlesHoldReading) {
        m_cStreamsBeforeStop = cSubtitles;
    }
}

bool CORVASplitter::StreamEndedAtStop(int streamIndex) const
{
    return streamIndex >= 0 && size_t(streamIndex) < m_streamsEnded.size() && m_streamsEnded[size_t(streamIndex)];
}

HRESULT CORVASplitter::EndStreamAtStop(CORVAOutputPin* pin, int streamIndex)
{
    m_streamsEnded[size_t(streamIndex)] = 1;
    pin->QueuePacket(nullptr);
    if (m_bSubtitlesHoldReading || pin->m_streamType != kStreamSubtitle) {
        if (--m_cStreamsBeforeStop == 0) {
            return E_FAIL; // every stream has passed the stop: the segment ends
        }
    }
    return S_FALSE;
}

HRESULT CORVASplitter::DemuxNextPacket()
{
    if (!m_held.empty()) {
        // What the seek found comes first.
        Packet* p = m_held.front();
        m_held.pop_front();
        return RouteOrEnd(p);
    }
    Packet* p = nullptr;
    const HRESULT hr = ReadPacket(&p, nullptr);
    return hr == S_OK ? RouteOrEnd(p) : hr;
}

int CORVASplitter::ReadLibraryPacket()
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

HRESULT CORVASplitter::ReadPacket(Packet** pp, REFERENCE_TIME* pDecodeTime)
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
        return E_FAIL;
    }
    if (m_pkt->size < 0 || m_pkt->stream_index < 0 || unsigned(m_pkt->stream_index) >= m_avFormat->nb_streams) {
        av_packet_unref(m_pkt);
        return (m_avFormat->pb && !m_avFormat->pb->eof_reached) ? S_FALSE : E_FAIL;
    }
    const int stream = m_pkt->stream_index;
    const AVStream* s = m_avFormat->streams[stream];
    const AVCodecParameters* par = s->codecpar;

    // Packets of streams that no connected pin carries end here, and so
    // do those of a stream that has passed the stop; they change neither
    // the position nor the streams seen.
    CORVAOutputPin* pin = unsigned(stream) < m_routes.size() ? m_routes[size_t(stream)] : nullptr;
    if (!pin || StreamEndedAtStop(stream)) {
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
    REFERENCE_TIME& rtNext = m_rtNextStart[size_t(stream)];
    if (rtStart == kNoTime) {
        // A stream without times (a raw elementary stream) is timed by the
        // durations of its packets; else the last known position.
        rtStart = rtNext != kNoTime ? rtNext : m_rtCurrent.load();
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
    Packet* p = m_pins.Pool().Acquire();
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

HRESULT CORVASplitter::RouteOrEnd(Packet* p)
{
    const int stream = p->StreamId;
    CORVAOutputPin* pin = m_routes[size_t(stream)];
    if (StreamEndedAtStop(stream)) {
        delete p;
        return S_FALSE;
    }
    // The stop ends the segment: a stream's first packet that starts at or
    // after it ends that stream.
    if (m_bStopSet && p->rtStart != kNoTime && p->rtStart >= m_rtStop) {
        delete p;
        return EndStreamAtStop(pin, stream);
    }
    return RoutePacket(pin, p);
}

HRESULT CORVASplitter::RoutePacket(CORVAOutputPin* pin, Packet* p)
{
    if (p->rtStart != kNoTime) {
        m_rtCurrent.store(p->rtStart, std::memory_order_relaxed);
        p->rtStart = SubtractTimes(p->rtStart, m_rtStart);
        p->rtStop = SubtractTimes(p->rtStop, m_rtStart);
    }
    const size_t stream = size_t(p->StreamId);
    if (!m_streamsSeen[stream]) {
        p->bDiscontinuity = TRUE; // the first packet of each stream in a segment
    }
    const BOOL bDiscontinuity = p->bDiscontinuity;
    const HRESULT hr = pin->QueuePacket(p);
    if (bDiscontinuity) {
        m_streamsSeen[stream] = 1;
    }
    return hr;
}

int CORVASplitter::GetSeekStream()
{
    for (CORVAOutputPin* pin : Pins()) {
        if (pin->m_streamType == kStreamVideo) {
            return pin->m_streamIndex;
        }
    }
    return Pins().empty() ? kNoSubtitlesIndex : int(Pins().front()->m_streamIndex);
}

REFERENCE_TIME CORVASplitter::StartOffset() const
{
    // Worked out again only when the container's start time changes (a
    // fresh open); the callers hold m_csSource.
    if (m_avFormat && m_avFormat->start_time != m_startOffsetFor) {
        m_startOffsetFor = m_avFormat->start_time;
        m_rtStartOffset = ExactStartOffset(m_avFormat);
    }
    return m_rtStartOffset;
}

REFERENCE_TIME CORVASplitter::ConvertTimestampToRT(int64_t t, int num, int den, bool bSubtractStart) const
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

int64_t CORVASplitter::ConvertRTToTimestamp(REFERENCE_TIME rt, int num, int den, bool bRoundDown) const
{
    if (rt == AV_NOPTS_VALUE) {
        return AV_NOPTS_VALUE;
    }
    return av_rescale_q_rnd(AddTimes(rt, StartOffset()), kReferenceTimeBase, AVRational{num, den},
                            bRoundDown ? AV_ROUND_DOWN : AV_ROUND_NEAR_INF);
}
