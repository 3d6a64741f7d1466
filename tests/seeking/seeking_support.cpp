/*
 * Builds a test graph around the splitter, renders its pins into recording sinks and reads back
 * what those sinks took. Open has to succeed before the pin and sink methods are used, since they
 * go through the splitter pointer it sets. The waits look at the sinks connected when they are
 * called, while ClearRecords covers the replaced ones too. The free functions filter or print
 * recorded events, or probe a sink's allocator.
 */
#include "seeking_support.h"

#include <sstream>

#include "platform/graph/graph_pins.h"

CSplitterGraph::CSplitterGraph()
{
    EXPECT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    // The callback set below captures this, so the object has to stay at one address while the
    // graph can render.
    m_pGraph = CInterfacePtr<CTestGraph>(new CTestGraph);
    // Render calls this on the thread that renders: the test thread, also
    // inside a stream switch.
    m_pGraph->SetRenderSinkSetup([this](CRecordingSink* pSink) {
        m_rendered.emplace_back(pSink);
    });
}

CSplitterGraph::~CSplitterGraph()
{
    // Streaming stops before any reference goes. The members are released by hand because their
    // own destructors would run after CoUninitialize, when COM is already gone for this thread.
    if (m_pGraph)
        m_pGraph->Stop();
    m_pSeeking.Reset();
    m_pFilter.Reset();
    m_pGraph.Reset();
    m_rendered.clear();
    CoUninitialize();
}

HRESULT CSplitterGraph::Open(const std::string& fixture, bool bRender)
{
    return OpenPath(FixturePath(fixture), bRender);
}

HRESULT CSplitterGraph::OpenPath(const std::string& path, bool bRender)
{
    HRESULT hr = CORVASplitter::CreateFilter(m_pFilter.Receive());
    if (FAILED(hr))
        return hr;
    // The raw pointer takes no reference of its own; m_pFilter keeps the splitter alive for it.
    m_pSplitter = static_cast<CORVASplitter*>(m_pFilter.Get());
    hr = m_pFilter->QueryInterface(IID_IMediaSeeking, m_pSeeking.ReceiveVoid());
    if (FAILED(hr))
        return hr;
    hr = m_pGraph->AddFilter(m_pFilter.Get(), OLESTR("Source"));
    if (FAILED(hr))
        return hr;
    // Each byte becomes one wide character, which suits ASCII paths.
    const std::basic_string<WCHAR> wide(path.begin(), path.end());
    hr = m_pSplitter->Load(wide.c_str(), nullptr);
    if (FAILED(hr) || !bRender)
        return hr;
    // Pins are rendered in pin order and the first failure ends the loop. Other success codes of
    // Render come back as S_OK, so callers can compare with that.
    for (int n = 0; n < m_pSplitter->GetPinCount(); n++) {
        hr = m_pGraph->Render(m_pSplitter->GetPin(n));
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

CInterfacePtr<CRecordingSink> CSplitterGraph::SinkOfPin(int n) const
{
    CInterfacePtr<CRecordingSink> pSink;
    CBasePin* pPin = m_pSplitter->GetPin(n);
    if (pPin == nullptr || FAILED(m_pGraph->GetSinkForPin(pPin, &pSink)))
        return CInterfacePtr<CRecordingSink>();
    return pSink;
}

std::vector<CInterfacePtr<CRecordingSink>> CSplitterGraph::Sinks() const
{
    std::vector<CInterfacePtr<CRecordingSink>> sinks;
    // Pins without a sink are skipped, so an index into the result need not be the pin's number.
    for (int n = 0; n < m_pSplitter->GetPinCount(); n++) {
        CInterfacePtr<CRecordingSink> pSink = SinkOfPin(n);
        if (pSink)
            sinks.push_back(pSink);
    }
    return sinks;
}

void CSplitterGraph::ClearRecords() const
{
    for (const CInterfacePtr<CRecordingSink>& pSink : m_rendered)
        pSink->Record().Clear();
}

bool CSplitterGraph::WaitForEndOfStreams(ULONG cEndOfStreams) const
{
    // The time limit applies to each sink in turn: two sinks can take up to 20 seconds together.
    for (const CInterfacePtr<CRecordingSink>& pSink : Sinks()) {
        if (!pSink->WaitForEndOfStream(kWaitMs, cEndOfStreams))
            return false;
    }
    return true;
}

bool CSplitterGraph::WaitForNewSegments(ULONG cNewSegments) const
{
    for (const CInterfacePtr<CRecordingSink>& pSink : Sinks()) {
        const bool bDone = pSink->Record().WaitUntil(
            [cNewSegments](const CSinkCounters& c) { return c.m_cNewSegments >= cNewSegments; }, kWaitMs);
        if (!bDone)
            return false;
    }
    return true;
}

std::vector<CSinkEvent> EventsOfKind(const std::vector<CSinkEvent>& events, SinkEventKind kind)
{
    std::vector<CSinkEvent> chosen;
    for (const CSinkEvent& event : events) {
        if (event.m_kind == kind)
            chosen.push_back(event);
    }
    return chosen;
}

std::string DescribeEvents(const std::vector<CSinkEvent>& events)
{
    // The kind's value is the index here, so the order has to match SinkEventKind. A result reads
    // like "segment@0 sample@400000 eos ".
    static const char* const kNames[] = {"segment", "sample", "begin-flush", "end-flush", "eos"};
    std::ostringstream text;
    for (const CSinkEvent& event : events) {
        text << kNames[static_cast<int>(event.m_kind)];
        if (event.m_kind == SinkEventKind::kNewSegment ||
            (event.m_kind == SinkEventKind::kSample && event.m_bHasStart))
            text << "@" << event.m_rtStart;
        text << " ";
    }
    return text.str();
}

// A failure in an earlier step is returned as it is, so an error code need not come from
// SetProperties.
HRESULT ProbeAllocatorSamples(CRecordingSink* pSink)
{
    CInterfacePtr<IMemInputPin> pInput;
    HRESULT hr = pSink->InputPin()->QueryInterface(IID_IMemInputPin, pInput.ReceiveVoid());
    if (FAILED(hr))
        return hr;
    CInterfacePtr<IMemAllocator> pAllocator;
    hr = pInput->GetAllocator(pAllocator.Receive());
    if (FAILED(hr))
        return hr;
    // The same properties again: only whether they are taken tells something.
    ALLOCATOR_PROPERTIES props = {};
    ALLOCATOR_PROPERTIES actual = {};
    hr = pAllocator->GetProperties(&props);
    if (FAILED(hr))
        return hr;
    return pAllocator->SetProperties(&props, &actual);
}
