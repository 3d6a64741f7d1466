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
    // The sinks keep what they take, so that the seek lands while every pin
    // still plays; the seek's flush gives it all back.
    graph.HoldSamples(true);
    checks.ExpectHr(graph.Control()->Run(), S_OK, "graph Run");
    checks.Expect(graph.WaitForSamples(1), "every pin delivers before the seek");
    LONGLONG position = kOneSecond;
    checks.ExpectHr(SeekFilter(pFilter.Get(), &position, nullptr), S_OK, "SetPositions to 1 s while running");
    graph.HoldSamples(false);
    checks.Expect(graph.WaitForEndOfStreams(1), "every pin ends its stream after the seek");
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

// ---- behaviours that the streaming rework brings -------------------------------------
// Run with --all. These fail on the filter as it is; they are turned on in main.cpp
// once the rework of the demux thread, the pins and seeking lands.

// The stop of SetPositions ends the segment: every pin ends its stream once
// its stream has passed the stop, and GetStopPosition reports the stop set.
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
            // At most one sample that starts at or after the stop.
            if (e.m_kind == SinkEventKind::kSample && e.m_bHasStart && e.m_rtStart > kOneSecond + kOneSecond / 4) {
                bWithin = false;
            }
        }
        checks.Expect(bWithin, "pin " + PinName(graph.Pins()[i].Get()) + ": no samples long past the stop");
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
