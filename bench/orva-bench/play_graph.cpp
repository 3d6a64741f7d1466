/*
 * Builds and runs the graph that the benchmarks play. Build loads the file into the splitter and
 * connects a recording sink to each chosen pin; it has to succeed before the other methods are
 * used. RunToCompletion then alternates short waits with Drain, so that the sinks' event records
 * do not pile up during a long play. It leaves the graph running, and stopping it is up to the
 * caller.
 */
#include "play_graph.h"

#ifdef _WIN32
#include "platform/graph/system_graph_sink.h"
#endif

namespace {

// A wait for the end of the whole graph, between two drains of the sinks.
constexpr LONG kCompletionPollMs = 50;

} // namespace

std::vector<WCHAR> Widen(const std::string& text)
{
    // The terminator is part of the result, so data() serves as a C string: "ab" gives three
    // elements.
    return std::vector<WCHAR>(text.begin(), text.end() + 1);
}

bool CPlayGraph::Build(const std::string& path, const std::vector<bool>& connect,
                       const std::function<void(CRecordingSink*)>& setup)
{
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                m_graph.ReceiveVoid()))) {
        return false;
    }
    m_graph->QueryInterface(IID_IMediaControl, m_control.ReceiveVoid());
    m_graph->QueryInterface(IID_IMediaEvent, m_events.ReceiveVoid());
    m_graph->QueryInterface(IID_IMediaSeeking, m_seeking.ReceiveVoid());
#ifdef _WIN32
    // No clock: the sinks take samples as fast as they come, as on Linux.
    CInterfacePtr<IMediaFilter> pGraphFilter;
    if (SUCCEEDED(m_graph->QueryInterface(IID_IMediaFilter, pGraphFilter.ReceiveVoid()))) {
        pGraphFilter->SetSyncSource(nullptr);
    }
#endif
    if (FAILED(CORVASplitter::CreateFilter(m_source.Receive()))) {
        return false;
    }
    m_graph->AddFilter(m_source.Get(), OLESTR("source"));
    CInterfacePtr<IFileSourceFilter> file;
    m_source->QueryInterface(IID_IFileSourceFilter, file.ReceiveVoid());
    if (!file || FAILED(file->Load(Widen(path).data(), nullptr))) {
        return false;
    }
    CInterfacePtr<IEnumPins> pins;
    m_source->EnumPins(pins.Receive());
    IPin* pPin = nullptr;
    for (size_t i = 0; pins->Next(1, &pPin, nullptr) == S_OK; ++i) {
        CInterfacePtr<IPin> pin;
        // Attach takes over the reference that Next returned, so a skipped pin is released too.
        pin.Attach(pPin);
        // Skipped pins still advance i, which keeps it in step with connect: {true, false} on
        // three pins connects only the first.
        if (!connect.empty() && (i >= connect.size() || !connect[i])) {
            continue;
        }
#ifdef _WIN32
        CRecordingSink* pSink = new CGraphSink();
        CInterfacePtr<IBaseFilter> sink(static_cast<CGraphSink*>(pSink));
#else
        auto* pSink = new CRecordingSink();
        CInterfacePtr<IBaseFilter> sink(pSink);
#endif
        pSink->Record().SetKeepSamples(false);
        if (setup) {
            setup(pSink);
        }
        m_graph->AddFilter(sink.Get(), nullptr);
        if (FAILED(m_graph->ConnectDirect(pin.Get(), pSink->InputPin(), nullptr))) {
            return false;
        }
        // The reference held here keeps the plain pointer in m_sinks valid.
        m_sinkFilters.push_back(sink);
        m_sinks.push_back(pSink);
    }
    // The QueryInterface results are not tested above; an interface that was not obtained shows up
    // here as null.
    return m_control && m_events && m_seeking;
}

unsigned long long CPlayGraph::Drain()
{
    unsigned long long total = 0;
    for (CRecordingSink* pSink : m_sinks) {
        pSink->Record().TakeEvents();
        // The total comes from the sinks' counters, not from the events just removed, so
        // RunToCompletion can ignore it.
        total += pSink->Counters().m_cSamples;
    }
    return total;
}

bool CPlayGraph::RunToCompletion()
{
    if (FAILED(m_control->Run())) {
        return false;
    }
    LONG code = 0;
    while (m_events->WaitForCompletion(kCompletionPollMs, &code) != S_OK) {
        Drain();
    }
    return true;
}
