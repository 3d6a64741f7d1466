// The demux thread: takes the core's packets, timed in REFERENCE_TIME, and
// routes each to the pin that carries its stream, up to the segment's stop.
#include <algorithm>

#include "filter/demux_filter.h"
#include "media/reference_time.h"
#include "pins/output_pin.h"

DWORD CDemuxFilter::ThreadProc()
{
    m_demuxer.BeginReading();
    m_pins.EndFlush();
    m_evFlushDone.Set();
    bool bMustReply = false;

    while (true) {
        // Start a segment at the requested positions, routed to the streams
        // that the pins carry now (a stream switch moves a pin).
        BuildRoutes();
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
        const REFERENCE_TIME rtReadFrom = m_seeking.BeginSegment();
        const REFERENCE_TIME rtStart = m_seeking.SegmentStart();
        REFERENCE_TIME rtKeyFrame = rtStart;
        m_demuxer.Seek(rtReadFrom != kNoTime ? rtReadFrom : rtStart, m_seeking.Current(), &rtKeyFrame);
        m_seeking.SegmentPositioned(rtKeyFrame, rtReadFrom);
        if (bMustReply) {
            Reply(0); // the seeking thread ends the pins' flush now
            bMustReply = false;
        }
        m_evFlushDone.Wait();
        if (!m_pins.IsFlushing()) {
            for (CORVAOutputPin* pin : Pins()) {
                if (pin->IsConnected()) {
                    pin->DeliverNewSegment(m_seeking.SegmentStart(), m_seeking.SegmentStop(),
                                           m_seeking.SegmentRate());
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
        HRESULT hrRead = S_OK;
        while (!CheckRequest(nullptr) && !m_pins.IsFlushing() && SUCCEEDED(hrRead = DemuxNextPacket())) {
            m_pins.WakeDue();
        }
        m_pins.DeferWakes(false);
        if (!CheckRequest(nullptr) && !m_pins.IsFlushing()) {
            if (FAILED(hrRead) && m_demuxer.ReadEndResult() < 0) {
                OnReadingEnded(m_demuxer.ReadEndResult());
            }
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
    m_demuxer.EndReading();
    MarkThreadEnded();
    Reply(0);
    return 0;
}

void CDemuxFilter::BuildRoutes()
{
    const unsigned cStreams = m_demuxer.StreamCount();
    m_routes.assign(cStreams, nullptr);
    m_streamsSeen.assign(cStreams, 0);
    m_streamsEnded.assign(cStreams, 0);
    std::vector<int> readTypes(cStreams, kStreamNotRead);
    for (unsigned i = 0; i < cStreams; ++i) {
        CORVAOutputPin* pin = GetPinForStream(int(i));
        if (pin && pin->IsConnected()) {
            m_routes[i] = pin;
            readTypes[i] = pin->m_streamType;
        }
    }
    m_demuxer.SetReadStreams(readTypes);
}

void CDemuxFilter::StartStopWatch()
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

bool CDemuxFilter::StreamEndedAtStop(int streamIndex) const
{
    return streamIndex >= 0 && size_t(streamIndex) < m_streamsEnded.size() && m_streamsEnded[size_t(streamIndex)];
}

HRESULT CDemuxFilter::EndStreamAtStop(CORVAOutputPin* pin, int streamIndex)
{
    m_streamsEnded[size_t(streamIndex)] = 1;
    m_demuxer.StopReadingStream(streamIndex); // its packets end in the core from now on
    pin->QueuePacket(nullptr);
    if (m_bSubtitlesHoldReading || pin->m_streamType != kStreamSubtitle) {
        if (--m_cStreamsBeforeStop == 0) {
            return E_FAIL; // every stream has passed the stop: the segment ends
        }
    }
    return S_FALSE;
}

HRESULT CDemuxFilter::DemuxNextPacket()
{
    Packet* p = nullptr;
    const HRESULT hr = m_demuxer.NextPacket(&p, m_seeking.Current());
    return hr == S_OK ? RouteOrEnd(p) : hr;
}

HRESULT CDemuxFilter::RouteOrEnd(Packet* p)
{
    const int stream = p->StreamId;
    CORVAOutputPin* pin = m_routes[size_t(stream)];
    if (StreamEndedAtStop(stream)) {
        delete p;
        return S_FALSE;
    }
    // The stop ends the segment: a stream's first packet that starts at or
    // after it ends that stream.
    if (m_seeking.SegmentStopSet() && p->rtStart != kNoTime && p->rtStart >= m_seeking.SegmentStop()) {
        delete p;
        return EndStreamAtStop(pin, stream);
    }
    return RoutePacket(pin, p);
}

HRESULT CDemuxFilter::RoutePacket(CORVAOutputPin* pin, Packet* p)
{
    if (p->rtStart != kNoTime) {
        m_seeking.NoteRead(p->rtStart);
        p->rtStart = SubtractTimes(p->rtStart, m_seeking.SegmentStart());
        p->rtStop = SubtractTimes(p->rtStop, m_seeking.SegmentStart());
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
