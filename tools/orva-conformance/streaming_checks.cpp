// Streaming into sinks: what each pin delivers, as new segments, samples,
// flushes and ends of stream, through a play to the end and a seek while
// running.
#include "checks_list.h"
#include "play_graph.h"

namespace {

constexpr LONGLONG kOneSecond = 10000000;

// Seeks the filter itself, as a player does through a pin or the filter.
HRESULT SeekFilter(IBaseFilter* pFilter, LONGLONG* pCurrent, LONGLONG* pStop)
{
    CInterfacePtr<IMediaSeeking> pSeeking;
    const HRESULT hr = pFilter->QueryInterface(IID_IMediaSeeking, pSeeking.ReceiveVoid());
    if (FAILED(hr)) {
        return hr;
    }
    return pSeeking->SetPositions(pCurrent, pCurrent ? AM_SEEKING_AbsolutePositioning : AM_SEEKING_NoPositioning,
                                  pStop, pStop ? AM_SEEKING_AbsolutePositioning : AM_SEEKING_NoPositioning);
}

// A filter with the file loaded, in a graph with a sink on every pin.
bool Prepare(CChecks& checks, const CFilterModule& module, const char* file, CInterfacePtr<IBaseFilter>* ppFilter,
             CPlayGraph* pGraph)
{
    return SUCCEEDED(module.NewFilter(ppFilter)) &&
           checks.ExpectHr(LoadFixture(ppFilter->Get(), file), S_OK, std::string("Load of ") + file) &&
           checks.ExpectHr(pGraph->Build(ppFilter->Get()), S_OK, "a graph with a sink on each pin");
}

// Runs the graph with the sinks keeping what they take, so that the seek to
// 1 s (and the stop, when given) lands while every pin still plays; the
// seek's flush gives it all back. Then waits for every pin's end of stream.
void SeekWhilePlaying(CChecks& checks, IBaseFilter* pFilter, CPlayGraph& graph, ULONG cSamplesBefore,
                      LONGLONG* pStop, const std::string& what)
{
    graph.HoldSamples(true);
    checks.ExpectHr(graph.Control()->Run(), S_OK, "graph Run");
    checks.Expect(graph.WaitForSamples(cSamplesBefore), "every pin delivers before the seek");
    LONGLONG position = kOneSecond;
    checks.ExpectHr(SeekFilter(pFilter, &position, pStop), S_OK, what);
    graph.HoldSamples(false);
    checks.Expect(graph.WaitForEndOfStreams(1), "every pin ends its stream after the seek");
}

} // namespace

void CheckStreamingPlay(CChecks& checks, const CFilterModule& module)
{
    checks.Group("streaming, a play");
    CInterfacePtr<IBaseFilter> pFilter;
    CPlayGraph graph;
    if (!Prepare(checks, module, "multi.mkv", &pFilter, &graph)) {
        return;
    }
    checks.ExpectHr(graph.Control()->Run(), S_OK, "graph Run");
    checks.Expect(graph.WaitForEndOfStreams(1), "every pin ends its stream");
    checks.ExpectHr(graph.Control()->Stop(), S_OK, "graph Stop");
    // The subtitle pin carries the no-subtitles entry: no samples, an end.
    for (size_t i = 0; i < graph.PinCount(); ++i) {
        const std::string pin = "pin " + PinName(graph.Pins()[i].Get());
        const CSinkSummary s = Summarise(graph.Sink(i)->Events());
        const std::string seen = Compact(s.text);
        checks.Expect(s.text.size() > 0 && s.text[0] == 'N' && s.cNewSegments == 1 && s.rtLastSegmentStart == 0,
                      pin + ": one new segment from 0, first", seen);
        checks.Expect(s.cEndOfStreams == 1 && s.cSamplesAfterEnd == 0, pin + ": one end of stream, last", seen);
        checks.Expect(s.cFlushesBeforeSegment == 0 && s.cOtherFlushes <= 1, pin + ": no flush but the stop's", seen);
        checks.Expect((s.cSamples > 0) == (i < 2), pin + (i < 2 ? ": samples" : ": no samples"), seen);
    }
}

void CheckStreamingSeek(CChecks& checks, const CFilterModule& module)
{
    checks.Group("streaming, a seek");
    CInterfacePtr<IBaseFilter> pFilter;
    CPlayGraph graph;
    if (!Prepare(checks, module, "h264_aac.mkv", &pFilter, &graph)) {
        return;
    }
    SeekWhilePlaying(checks, pFilter.Get(), graph, 1, nullptr, "SetPositions to 1 s while running");
    for (size_t i = 0; i < graph.PinCount(); ++i) {
        const std::string pin = "pin " + PinName(graph.Pins()[i].Get());
        const CSinkSummary s = Summarise(graph.Sink(i)->Events());
        const std::string seen = Compact(s.text);
        checks.Expect(s.cNewSegments == 2 && s.rtLastSegmentStart == kOneSecond,
                      pin + ": one new segment for the seek, from 1 s", seen);
        checks.Expect(s.cFlushesBeforeSegment == 1 && s.cOtherFlushes == 0, pin + ": one flush for the seek", seen);
        checks.Expect(s.cEndOfStreams == 1 && s.cEndsBeforeLastSegment == 0 && s.cSamplesAfterEnd == 0,
                      pin + ": one end of stream, after the seek's samples", seen);
    }
    // A stop, and a start again: one segment played to its end. Where it
    // starts is the graph's choice (Windows' graph repositions on a start
    // from stopped, the test graph leaves the filter's position).
    checks.ExpectHr(graph.Control()->Stop(), S_OK, "graph Stop");
    graph.ClearRecords();
    checks.ExpectHr(graph.Control()->Run(), S_OK, "graph Run after the stop");
    checks.Expect(graph.WaitForEndOfStreams(1), "every pin ends its stream after the restart");
    checks.ExpectHr(graph.Control()->Stop(), S_OK, "graph Stop again");
    for (size_t i = 0; i < graph.PinCount(); ++i) {
        const std::string pin = "pin " + PinName(graph.Pins()[i].Get());
        const CSinkSummary s = Summarise(graph.Sink(i)->Events());
        checks.Expect(s.cNewSegments == 1 && s.cEndOfStreams == 1 && s.cSamples > 0 && s.cSamplesAfterEnd == 0,
                      pin + ": the restart plays one segment to its end", Compact(s.text));
    }
}

// ---- the stop, a seek to where the filter is, sync points ----------------------------

// The stop of SetPositions ends the segment: every pin ends its stream at
// its first packet that starts at or after the stop, and GetStopPosition
// reports the stop set.
void CheckStopPosition(CChecks& checks, const CFilterModule& module)
{
    checks.Group("streaming, a stop position");
    CInterfacePtr<IBaseFilter> pFilter;
    CPlayGraph graph;
    if (!Prepare(checks, module, "mpeg4_mp2_10s.mkv", &pFilter, &graph)) {
        return;
    }
    LONGLONG stop = kOneSecond;
    checks.ExpectHr(SeekFilter(pFilter.Get(), nullptr, &stop), S_OK, "SetPositions of a stop at 1 s");
    CInterfacePtr<IMediaSeeking> pSeeking;
    pFilter->QueryInterface(IID_IMediaSeeking, pSeeking.ReceiveVoid());
    LONGLONG got = -1;
    const bool bStop = pSeeking && pSeeking->GetStopPosition(&got) == S_OK && got == kOneSecond;
    checks.Expect(bStop, "GetStopPosition gives the stop set", std::to_string(got));
    checks.ExpectHr(graph.Control()->Run(), S_OK, "graph Run");
    checks.Expect(graph.WaitForEndOfStreams(1), "every pin ends its stream at the stop");
    checks.ExpectHr(graph.Control()->Stop(), S_OK, "graph Stop");
    for (size_t i = 0; i < graph.PinCount(); ++i) {
        const std::vector<CSinkEvent> events = graph.Sink(i)->Events();
        bool bWithin = true;
        for (const CSinkEvent& e : events) {
            if (e.m_kind == SinkEventKind::kSample && e.m_bHasStart && e.m_rtStart >= kOneSecond) {
                bWithin = false;
            }
        }
        const CSinkSummary s = Summarise(events);
        checks.Expect(bWithin && s.cSamples > 0, "pin " + PinName(graph.Pins()[i].Get()) + ": no sample from the stop on",
                      Compact(s.text));
        checks.Expect(s.cEndOfStreams == 1 && s.cSamplesAfterEnd == 0,
                      "pin " + PinName(graph.Pins()[i].Get()) + ": one end of stream, last", Compact(s.text));
    }
}

// A seek to the position the filter is at is a seek all the same: a flush, a
// new segment, and an end of stream after it.
void CheckSeekToCurrentPosition(CChecks& checks, const CFilterModule& module)
{
    checks.Group("streaming, a seek to the current position");
    CInterfacePtr<IBaseFilter> pFilter;
    CPlayGraph graph;
    if (!Prepare(checks, module, "h264_aac.mkv", &pFilter, &graph)) {
        return;
    }
    graph.HoldSamples(true);
    checks.ExpectHr(graph.Control()->Run(), S_OK, "graph Run");
    checks.Expect(graph.WaitForSamples(1), "every pin delivers before the seek");
    CInterfacePtr<IMediaSeeking> pSeeking;
    pFilter->QueryInterface(IID_IMediaSeeking, pSeeking.ReceiveVoid());
    LONGLONG current = 0;
    if (pSeeking) {
        pSeeking->GetPositions(&current, nullptr);
    }
    checks.ExpectHr(SeekFilter(pFilter.Get(), &current, nullptr), S_OK, "SetPositions to the current position");
    graph.HoldSamples(false);
    checks.Expect(graph.WaitForEndOfStreams(1), "every pin ends its stream after the seek");
    for (size_t i = 0; i < graph.PinCount(); ++i) {
        const CSinkSummary s = Summarise(graph.Sink(i)->Events());
        checks.Expect(s.cNewSegments == 2 && s.cFlushesBeforeSegment == 1,
                      "pin " + PinName(graph.Pins()[i].Get()) + ": one flush and one new segment", Compact(s.text));
    }
    graph.Control()->Stop();
}

namespace {

// The start times of the sync samples among the events from the n-th new
// segment on, and whether the first sample there is one.
std::vector<REFERENCE_TIME> SyncTimes(const std::vector<CSinkEvent>& events, ULONG segment, bool* pbFirstIsSync)
{
    std::vector<REFERENCE_TIME> times;
    ULONG cSegments = 0;
    bool bFirst = true;
    *pbFirstIsSync = false;
    for (const CSinkEvent& e : events) {
        cSegments += e.m_kind == SinkEventKind::kNewSegment ? 1 : 0;
        if (cSegments <= segment || e.m_kind != SinkEventKind::kSample) {
            continue;
        }
        if (bFirst) {
            *pbFirstIsSync = e.m_bSyncPoint != FALSE;
            bFirst = false;
        }
        if (e.m_bSyncPoint) {
            times.push_back(e.m_rtStart);
        }
    }
    return times;
}

} // namespace

// A sample is a sync point exactly where the file has a key frame, whether
// or not the packet has a duration (FLV's have none), and the first sample
// after a seek that lands between key frames is none.
void CheckSyncPoints(CChecks& checks, const CFilterModule& module)
{
    checks.Group("streaming, sync points");
    {
        // Key frames at 0.021 s and 1.021 s.
        CInterfacePtr<IBaseFilter> pFilter;
        CPlayGraph graph;
        if (Prepare(checks, module, "h264_aac.mkv", &pFilter, &graph)) {
            checks.ExpectHr(graph.Control()->Run(), S_OK, "graph Run");
            checks.Expect(graph.WaitForEndOfStreams(1), "every pin ends its stream");
            graph.Control()->Stop();
            bool bFirst = false;
            const std::vector<REFERENCE_TIME> times = SyncTimes(graph.Sink(0)->Events(), 0, &bFirst);
            const std::vector<REFERENCE_TIME> expected{210000, 10210000};
            checks.Expect(times == expected, "h264_aac.mkv video: sync points at its two key frames only",
                          std::to_string(times.size()) + " sync points");
        }
    }
    {
        // FLV video packets have no duration; the first is a key frame.
        CInterfacePtr<IBaseFilter> pFilter;
        CPlayGraph graph;
        if (Prepare(checks, module, "flv1_mp3.flv", &pFilter, &graph)) {
            checks.ExpectHr(graph.Control()->Run(), S_OK, "graph Run");
            checks.Expect(graph.WaitForEndOfStreams(1), "every pin ends its stream");
            graph.Control()->Stop();
            for (size_t i = 0; i < graph.PinCount(); ++i) {
                if (PinName(graph.Pins()[i].Get()) != "Video") {
                    continue;
                }
                bool bFirst = false;
                const CSinkSummary s = Summarise(graph.Sink(i)->Events());
                const std::vector<REFERENCE_TIME> times = SyncTimes(graph.Sink(i)->Events(), 0, &bFirst);
                checks.Expect(bFirst && times.size() < s.cSamples,
                              "flv1_mp3.flv video: its first frame, a key frame without a duration, is a sync point",
                              std::to_string(times.size()) + " of " + std::to_string(s.cSamples));
            }
        }
    }
    {
        // Key frames at 0.010 s and 1.010 s: a seek to 1 s starts from the first.
        CInterfacePtr<IBaseFilter> pFilter;
        CPlayGraph graph;
        if (Prepare(checks, module, "h264_mp2.ts", &pFilter, &graph)) {
            SeekWhilePlaying(checks, pFilter.Get(), graph, 1, nullptr, "SetPositions to 1 s while running");
            graph.Control()->Stop();
            bool bFirst = true;
            const std::vector<REFERENCE_TIME> times = SyncTimes(graph.Sink(0)->Events(), 1, &bFirst);
            checks.Expect(bFirst && times.size() == 2 && times[0] < 0 && times[1] > 0,
                          "h264_mp2.ts video after a seek to 1 s: from the key frame before it, both key frames sync points",
                          std::to_string(times.size()) + " sync points");
        }
    }
}

// The pins hold their end of stream (reading has reached the stop) behind
// samples the sinks keep when a seek comes: each pin ends its stream once,
// after the new segment's samples.
void CheckSeekAfterEndQueued(CChecks& checks, const CFilterModule& module)
{
    checks.Group("streaming, a seek after the end of stream is queued");
    CInterfacePtr<IBaseFilter> pFilter;
    CPlayGraph graph;
    if (!Prepare(checks, module, "h264_aac.mkv", &pFilter, &graph)) {
        return;
    }
    LONGLONG stop = kOneSecond / 5;
    checks.ExpectHr(SeekFilter(pFilter.Get(), nullptr, &stop), S_OK, "SetPositions of a stop at 0.2 s");
    stop = kOneSecond + kOneSecond / 2;
    SeekWhilePlaying(checks, pFilter.Get(), graph, 2, &stop, "SetPositions to 1 s, stop 1.5 s");
    graph.Control()->Stop();
    for (size_t i = 0; i < graph.PinCount(); ++i) {
        const std::string pin = "pin " + PinName(graph.Pins()[i].Get());
        const CSinkSummary s = Summarise(graph.Sink(i)->Events());
        const std::string seen = Compact(s.text);
        checks.Expect(s.cNewSegments == 2 && s.rtLastSegmentStart == kOneSecond && s.cFlushesBeforeSegment == 1,
                      pin + ": one flush and one new segment for the seek", seen);
        checks.Expect(s.cEndOfStreams == 1 && s.cEndsBeforeLastSegment == 0 && s.cSamplesAfterEnd == 0,
                      pin + ": one end of stream, after the seek's samples", seen);
    }
}
