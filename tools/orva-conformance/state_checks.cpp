// State changes of the filter alone with its pins unconnected, and in a graph
// with its pins connected.
#include "checks_list.h"
#include "play_graph.h"

namespace {

// A timeout of 0 asks for the state without waiting. A filter still in transition answers
// VFW_S_STATE_INTERMEDIATE, which is not S_OK and so counts as not having the state.
bool HasState(IBaseFilter* pFilter, FILTER_STATE want)
{
    // No FILTER_STATE has the value -1, so a call that writes nothing cannot match.
    FILTER_STATE state = FILTER_STATE(-1);
    return pFilter->GetState(0, &state) == S_OK && state == want;
}

} // namespace

// Takes one filter through the state changes twice, before and after a Load, with no graph to
// drive it. Each round ends stopped, which the Load of the second round and the first check of
// each round rely on.
void CheckStatesUnconnected(CChecks& checks, const CFilterModule& module)
{
    checks.Group("states, pins unconnected");
    CInterfacePtr<IBaseFilter> pFilter;
    if (FAILED(module.NewFilter(&pFilter))) {
        checks.Expect(false, "a filter");
        return;
    }
    // Without a file, then with one.
    for (const char* file : {static_cast<const char*>(nullptr), "h264_aac.mkv"}) {
        const std::string with = file ? std::string(" with ") + file : " without a file";
        // In the first round file is null and the Load is skipped. If the Load fails in the
        // second, the remaining checks have no file to work on.
        if (file && !checks.ExpectHr(LoadFixture(pFilter.Get(), file), S_OK, std::string("Load of ") + file)) {
            return;
        }
        checks.Expect(HasState(pFilter.Get(), State_Stopped), "a new filter is stopped" + with);
        checks.ExpectHr(pFilter->Stop(), S_OK, "Stop when stopped" + with);
        checks.ExpectHr(pFilter->Pause(), S_OK, "Pause" + with);
        checks.Expect(HasState(pFilter.Get(), State_Paused), "paused" + with);
        checks.ExpectHr(pFilter->Run(0), S_OK, "Run from paused" + with);
        checks.Expect(HasState(pFilter.Get(), State_Running), "running" + with);
        checks.ExpectHr(pFilter->Pause(), S_OK, "Pause from running" + with);
        checks.ExpectHr(pFilter->Stop(), S_OK, "Stop from paused" + with);
        // Here the caller goes from stopped to running with no Pause between, so the filter has to
        // manage the step through paused itself.
        checks.ExpectHr(pFilter->Run(0), S_OK, "Run from stopped" + with);
        checks.Expect(HasState(pFilter.Get(), State_Running), "running after Run from stopped" + with);
        checks.ExpectHr(pFilter->Stop(), S_OK, "Stop from running" + with);
        checks.Expect(HasState(pFilter.Get(), State_Stopped), "stopped" + with);
    }
    checks.ExpectHr(pFilter->Pause(), S_OK, "Pause with a file");
    // The code expected from a Load while paused depends on whether a file is loaded: E_FAIL with
    // one, VFW_E_NOT_STOPPED without, as checked on pEmpty below.
    checks.ExpectHr(LoadFixture(pFilter.Get(), "multi.mkv"), E_FAIL, "Load while paused with a file");
    checks.ExpectHr(pFilter->Stop(), S_OK, "Stop after a refused Load");

    // A new filter is needed because pFilter has kept its file since the second round.
    CInterfacePtr<IBaseFilter> pEmpty;
    if (SUCCEEDED(module.NewFilter(&pEmpty)) && pEmpty->Pause() == S_OK) {
        checks.ExpectHr(LoadFixture(pEmpty.Get(), "multi.mkv"), VFW_E_NOT_STOPPED, "Load while paused without a file");
        pEmpty->Stop();
    }
}

// Drives the filter through the graph's IMediaControl. The graph is declared after pFilter, so it
// is destroyed first, while this function still holds its reference to the filter.
void CheckStatesConnected(CChecks& checks, const CFilterModule& module)
{
    checks.Group("states, pins connected");
    CInterfacePtr<IBaseFilter> pFilter;
    CPlayGraph graph;
    if (FAILED(module.NewFilter(&pFilter)) ||
        !checks.ExpectHr(LoadFixture(pFilter.Get(), "h264_aac.mkv"), S_OK, "Load of h264_aac.mkv") ||
        !checks.ExpectHr(graph.Build(pFilter.Get()), S_OK, "a graph with a sink on each pin")) {
        return;
    }
    IMediaControl* pControl = graph.Control();
    // These pointers hold no reference and serve only for comparing addresses later. ConnectedTo
    // adds a reference, which is given back at once.
    std::vector<IPin*> peers;
    for (const CInterfacePtr<IPin>& pin : graph.Pins()) {
        IPin* pPeer = nullptr;
        if (pin->ConnectedTo(&pPeer) == S_OK) {
            pPeer->Release();
        }
        peers.push_back(pPeer);
        // Zeroed so that after a failed call majortype equals GUID_NULL and FreeMediaType finds
        // nothing to free.
        AM_MEDIA_TYPE mt{};
        checks.Expect(pin->ConnectionMediaType(&mt) == S_OK && mt.majortype != GUID_NULL,
                      "pin " + PinName(pin.Get()) + " connected with its type");
        FreeMediaType(mt);
    }

    // A second Load with the pins connected changes nothing.
    checks.ExpectHr(LoadFixture(pFilter.Get(), "multi.mkv"), E_FAIL, "a second Load with the pins connected");
    const std::vector<CInterfacePtr<IPin>> pins = SourcePins(pFilter.Get());
    // Equal sizes are required first, as the loop indexes graph.Pins() and peers with i; bSame in
    // its condition ends it at the first difference.
    bool bSame = pins.size() == graph.PinCount();
    for (size_t i = 0; bSame && i < pins.size(); ++i) {
        IPin* pPeer = nullptr;
        bSame = pins[i].Get() == graph.Pins()[i].Get() && pins[i]->ConnectedTo(&pPeer) == S_OK && pPeer == peers[i];
        // When the pin itself differs, ConnectedTo is not called and pPeer is still null.
        if (pPeer) {
            pPeer->Release();
        }
    }
    checks.Expect(bSame, "a second Load keeps the pins and their connections");

    // IMediaControl returns S_FALSE while a change of state is unfinished, so S_OK here is what
    // allows HasState to ask without waiting.
    checks.ExpectHr(pControl->Pause(), S_OK, "graph Pause");
    checks.Expect(HasState(pFilter.Get(), State_Paused), "the filter is paused");
    checks.ExpectHr(pControl->Run(), S_OK, "graph Run");
    checks.Expect(HasState(pFilter.Get(), State_Running), "the filter runs");
    checks.Expect(graph.WaitForEndOfStreams(1), "every pin ends its stream");
    checks.ExpectHr(pControl->Pause(), S_OK, "graph Pause from running");
    checks.ExpectHr(pControl->Stop(), S_OK, "graph Stop");
    checks.Expect(HasState(pFilter.Get(), State_Stopped), "the filter is stopped");
    checks.ExpectHr(pControl->Stop(), S_OK, "graph Stop when stopped");

    // After a stop the file plays again from its start.
    graph.ClearRecords();
    checks.ExpectHr(pControl->Run(), S_OK, "graph Run from stopped");
    // With the records cleared, this can only be the second play's end; the first play's would
    // have satisfied the wait at once.
    checks.Expect(graph.WaitForEndOfStreams(1), "every pin ends its stream again");
    checks.ExpectHr(pControl->Stop(), S_OK, "graph Stop after the second play");
    for (size_t i = 0; i < graph.PinCount(); ++i) {
        const CSinkSummary s = Summarise(graph.Sink(i)->Events());
        // The counts cover the second play alone: NS12E passes, while NS5NS12E fails with two new
        // segments.
        checks.Expect(s.cNewSegments == 1 && s.rtLastSegmentStart == 0 && s.cEndOfStreams == 1 && s.cSamples > 0,
                      "pin " + PinName(graph.Pins()[i].Get()) + " plays the file again from 0", Compact(s.text));
    }
}
