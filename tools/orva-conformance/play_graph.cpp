/*
 * Joins each pin of a source to a recording sink of its own in a filter graph, then condenses what
 * the sinks recorded into counts and a short text. Build must succeed before the other methods
 * have sinks to work on; with none, the waits return true at once. Each event list is summarised
 * on its own, one sink's stream at a time.
 */
#include "play_graph.h"

#include "module_filter.h"

CPlayGraph::~CPlayGraph()
{
    // Stops the graph while its filters and pins are still held. The pointer is empty if Build
    // never got as far as the control interface.
    if (m_pControl) {
        m_pControl->Stop();
    }
}

HRESULT CPlayGraph::Build(IBaseFilter* pSource)
{
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                  m_pGraph.ReceiveVoid());
    if (FAILED(hr)) {
        return hr;
    }
    hr = m_pGraph->QueryInterface(IID_IMediaControl, m_pControl.ReceiveVoid());
    if (FAILED(hr)) {
        return hr;
    }
    CInterfacePtr<IMediaFilter> pGraphFilter;
    if (SUCCEEDED(m_pGraph->QueryInterface(IID_IMediaFilter, pGraphFilter.ReceiveVoid()))) {
        // Without a clock samples are not held back until their presentation time, so a play takes
        // as long as the delivery and not as long as the media.
        pGraphFilter->SetSyncSource(nullptr);
    }
    hr = m_pGraph->AddFilter(pSource, OLESTR("source"));
    if (FAILED(hr)) {
        return hr;
    }
    for (const CInterfacePtr<IPin>& pin : SourcePins(pSource)) {
        auto* pSink = new CRecordingSink();
        CInterfacePtr<IBaseFilter> sink(pSink);
        const std::basic_string<WCHAR> name = Widen("sink " + PinName(pin.Get()));
        hr = m_pGraph->AddFilter(sink.Get(), name.c_str());
        if (SUCCEEDED(hr)) {
            hr = m_pGraph->ConnectDirect(pin.Get(), pSink->InputPin(), nullptr);
        }
        // The sink is recorded only after it is connected, so the three vectors stay parallel and
        // contain no half-joined pair.
        if (FAILED(hr)) {
            return hr;
        }
        m_pins.push_back(pin);
        m_sinkFilters.push_back(sink);
        // A plain pointer for the sink's own methods; the entry in m_sinkFilters keeps the object
        // alive.
        m_sinks.push_back(pSink);
    }
    return S_OK;
}

void CPlayGraph::HoldSamples(bool bHold)
{
    for (CRecordingSink* pSink : m_sinks) {
        pSink->SetHoldSamples(bHold);
        // Holding is switched off before the release, so that a sample arriving in between is not
        // kept back.
        if (!bHold) {
            pSink->ReleaseHeldSamples();
        }
    }
}

void CPlayGraph::ClearRecords()
{
    for (CRecordingSink* pSink : m_sinks) {
        pSink->Record().Clear();
    }
}

bool CPlayGraph::WaitForSamples(ULONG cSamples) const
{
    // The sinks are waited for in turn, each with the full time limit, so a failure can take
    // longer than one limit.
    for (CRecordingSink* pSink : m_sinks) {
        if (!pSink->WaitForSamples(cSamples, kStreamWaitMs)) {
            return false;
        }
    }
    return true;
}

bool CPlayGraph::WaitForEndOfStreams(ULONG cEnds) const
{
    for (CRecordingSink* pSink : m_sinks) {
        if (!pSink->WaitForEndOfStream(kStreamWaitMs, cEnds)) {
            return false;
        }
    }
    return true;
}

CSinkSummary Summarise(const std::vector<CSinkEvent>& events)
{
    CSinkSummary summary;
    // The size stands for "no segment at all", since no event has that index. The last segment
    // must be known before the main pass, which compares each end of stream with it.
    size_t lastSegment = events.size();
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i].m_kind == SinkEventKind::kNewSegment) {
            lastSegment = i;
        }
    }
    bool bEnded = false;
    for (size_t i = 0; i < events.size(); ++i) {
        const CSinkEvent& e = events[i];
        switch (e.m_kind) {
        case SinkEventKind::kNewSegment:
            ++summary.cNewSegments;
            summary.rtLastSegmentStart = e.m_rtStart;
            summary.text += 'N';
            break;
        case SinkEventKind::kSample:
            ++summary.cSamples;
            summary.cSamplesAfterEnd += bEnded ? 1 : 0;
            summary.text += 'S';
            break;
        case SinkEventKind::kEndOfStream:
            ++summary.cEndOfStreams;
            // Counts ends that a later segment follows: in N S E F N the end is at 2 and the last
            // segment at 4, so it counts. Without any segment nothing does.
            summary.cEndsBeforeLastSegment += i < lastSegment && lastSegment != events.size() ? 1 : 0;
            bEnded = true;
            summary.text += 'E';
            break;
        case SinkEventKind::kBeginFlush: {
            // A flush is a begin and its end; what follows tells what it was for.
            size_t next = i + 1;
            if (next < events.size() && events[next].m_kind == SinkEventKind::kEndFlush) {
                ++next;
            }
            // A flush with nothing after it takes the value kEndFlush, which falls through to
            // cOtherFlushes.
            const SinkEventKind after = next < events.size() ? events[next].m_kind : SinkEventKind::kEndFlush;
            if (after == SinkEventKind::kNewSegment) {
                ++summary.cFlushesBeforeSegment;
            } else if (after == SinkEventKind::kSample) {
                ++summary.cFlushesBeforeSample;
            } else {
                ++summary.cOtherFlushes;
            }
            // Only a flush clears the mark: samples after an end of stream count as late even if a
            // new segment came between.
            bEnded = false;
            summary.text += 'F';
            break;
        }
        case SinkEventKind::kEndFlush:
            break;
        }
    }
    return summary;
}

// Shortens runs to a letter and a count, leaving single letters bare: "NSSSE" becomes "NS3E".
std::string Compact(const std::string& text)
{
    std::string compact;
    for (size_t i = 0; i < text.size();) {
        size_t run = 1;
        while (i + run < text.size() && text[i + run] == text[i]) {
            ++run;
        }
        compact += text[i];
        if (run > 1) {
            compact += std::to_string(run);
        }
        i += run;
    }
    return compact;
}
