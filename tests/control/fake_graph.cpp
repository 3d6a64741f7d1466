/*
 * Plays the filter graph for tests, with sinks that only count what reaches them. Render creates a
 * sink, adds it to the filter list and connects it; RemoveFilter undoes the connections and drops
 * the list's reference. Run, Pause and Stop walk that list from its newest filter to its oldest.
 * Samples come in through the sink pin's Receive, whose counter and condition variable let a test
 * block in WaitForSamples. The graph's own list, state and call record have no lock.
 */
#include "control/fake_graph.h"

#include <algorithm>

namespace {

constexpr auto kSampleWait = std::chrono::seconds(10);

} // namespace

CFakeSinkPin::CFakeSinkPin(CFakeSink* pFilter, CCritSec* pLock, HRESULT* phr)
    : CBaseInputPin(nullptr, pFilter, pLock, phr, OLESTR("In"))
{
}

HRESULT CFakeSinkPin::CheckMediaType(const CMediaType* pmt)
{
    if (!pmt) {
        return E_POINTER;
    }
    CAutoLock lock(m_pLock);
    // The conditional binds last: S_OK when unconnected or when both GUIDs match, else S_FALSE. As
    // S_FALSE passes SUCCEEDED, callers must compare with S_OK.
    return !IsConnected() || (pmt->majortype == m_mt.majortype && pmt->subtype == m_mt.subtype) ? S_OK : S_FALSE;
}

HRESULT CFakeSinkPin::Active()
{
    m_bActive = true;
    return CBaseInputPin::Active();
}

HRESULT CFakeSinkPin::Inactive()
{
    // Cleared ahead of the base class's work, so that Receive already turns new samples away while
    // the pin shuts down.
    m_bActive = false;
    return CBaseInputPin::Inactive();
}

STDMETHODIMP CFakeSinkPin::Receive(IMediaSample* pSample)
{
    if (!pSample) {
        return E_POINTER;
    }
    if (!m_bActive) {
        return VFW_E_WRONG_STATE;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_cSamples;
    }
    m_cvSample.notify_all();
    return S_OK;
}

// Counts from the pin's creation, since the counter is never reset: after 5 samples, waiting for 3
// returns at once. False means that kSampleWait ran out.
bool CFakeSinkPin::WaitForSamples(size_t cSamples)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cvSample.wait_for(lock, kSampleWait, [&] { return m_cSamples >= cSamples; });
}

CFakeSink::CFakeSink() : CBaseFilter(nullptr, nullptr, this, GUID_NULL), m_pin(this, this, nullptr) {}

CFakeGraph::CFakeGraph() : m_hrComInit(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}

// Filters are stopped before they are taken apart, newest first, and COM is left last because
// releasing them may still need it. CoUninitialize must balance each successful CoInitializeEx,
// S_FALSE included.
CFakeGraph::~CFakeGraph()
{
    Stop();
    while (!m_filters.empty()) {
        RemoveFilter(m_filters.back());
    }
    if (SUCCEEDED(m_hrComInit)) {
        CoUninitialize();
    }
}

STDMETHODIMP CFakeGraph::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv) {
        return E_POINTER;
    }
    // Both bases contain an IUnknown; answering through IGraphBuilder each time gives the graph
    // the single identity pointer that COM requires.
    if (riid == IID_IUnknown || riid == IID_IFilterGraph || riid == IID_IGraphBuilder) {
        *ppv = static_cast<IGraphBuilder*>(this);
    } else if (riid == IID_IMediaControl) {
        *ppv = static_cast<IMediaControl*>(this);
    } else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP CFakeGraph::AddFilter(IBaseFilter* pFilter, LPCWSTR pName)
{
    m_calls.push_back("AddFilter");
    return Add(pFilter, pName);
}

HRESULT CFakeGraph::Add(IBaseFilter* pFilter, LPCWSTR pName)
{
    pFilter->AddRef();
    m_filters.push_back(pFilter);
    return pFilter->JoinFilterGraph(this, pName);
}

STDMETHODIMP CFakeGraph::RemoveFilter(IBaseFilter* pFilter)
{
    m_calls.push_back("RemoveFilter");
    const auto it = std::find(m_filters.begin(), m_filters.end(), pFilter);
    if (it == m_filters.end()) {
        return VFW_E_NOT_FOUND;
    }
    // As the graph manager does: the filter leaves with its connections.
    IEnumPins* pEnum = nullptr;
    if (SUCCEEDED(pFilter->EnumPins(&pEnum))) {
        IPin* pin = nullptr;
        while (pEnum->Next(1, &pin, nullptr) == S_OK) {
            IPin* peer = nullptr;
            if (SUCCEEDED(pin->ConnectedTo(&peer))) {
                peer->Disconnect();
                pin->Disconnect();
                peer->Release();
            }
            pin->Release();
        }
        pEnum->Release();
    }
    m_filters.erase(it);
    // Tested before the Release below, which may destroy the sink.
    if (m_pLastSink && static_cast<IBaseFilter*>(m_pLastSink) == pFilter) {
        m_pLastSink = nullptr;
    }
    pFilter->JoinFilterGraph(nullptr, nullptr);
    pFilter->Release();
    return S_OK;
}

STDMETHODIMP CFakeGraph::ConnectDirect(IPin* pOut, IPin* pIn, const AM_MEDIA_TYPE* pmt)
{
    m_calls.push_back("ConnectDirect");
    return pOut->Connect(pIn, pmt);
}

STDMETHODIMP CFakeGraph::Disconnect(IPin* pPin)
{
    m_calls.push_back("Disconnect");
    return pPin->Disconnect();
}

// A failing m_hrRender returns before a sink exists. A failed connection also leaves
// "RemoveFilter" in m_calls, and m_pLastSink keeps its earlier value.
STDMETHODIMP CFakeGraph::Render(IPin* pPinOut)
{
    m_calls.push_back("Render");
    if (FAILED(m_hrRender)) {
        return m_hrRender;
    }
    auto* sink = new CFakeSink;
    Add(sink, OLESTR("Sink"));
    const HRESULT hr = pPinOut->Connect(&sink->Pin(), nullptr);
    if (FAILED(hr)) {
        RemoveFilter(sink);
        return hr;
    }
    m_pLastSink = sink;
    return hr;
}

bool CFakeGraph::Holds(IBaseFilter* pFilter) const
{
    return std::find(m_filters.begin(), m_filters.end(), pFilter) != m_filters.end();
}

// A failure does not end the walk; the first one is returned. Success codes other than S_OK are
// lost.
HRESULT CFakeGraph::ForEachFilter(HRESULT (*change)(IBaseFilter*))
{
    // Renderers first, as the graph manager orders them: the source was added first.
    HRESULT hrFirst = S_OK;
    for (auto it = m_filters.rbegin(); it != m_filters.rend(); ++it) {
        const HRESULT hr = change(*it);
        if (FAILED(hr) && SUCCEEDED(hrFirst)) {
            hrFirst = hr;
        }
    }
    return hrFirst;
}

STDMETHODIMP CFakeGraph::Run()
{
    m_calls.push_back("Run");
    // Stopped filters pass through Pause first, as DirectShow expects. The filters are called
    // directly, so m_calls gains only "Run", and results of this step are dropped.
    if (m_state == State_Stopped) {
        ForEachFilter([](IBaseFilter* f) { return f->Pause(); });
    }
    m_state = State_Running;
    return ForEachFilter([](IBaseFilter* f) { return f->Run(0); });
}

STDMETHODIMP CFakeGraph::Pause()
{
    m_calls.push_back("Pause");
    m_state = State_Paused;
    return ForEachFilter([](IBaseFilter* f) { return f->Pause(); });
}

STDMETHODIMP CFakeGraph::Stop()
{
    m_calls.push_back("Stop");
    m_state = State_Stopped;
    return ForEachFilter([](IBaseFilter* f) { return f->Stop(); });
}

// Ignores the timeout and reports the state last requested, even if a filter failed to reach it.
STDMETHODIMP CFakeGraph::GetState(LONG, OAFilterState* pfs)
{
    if (!pfs) {
        return E_POINTER;
    }
    *pfs = m_state;
    return S_OK;
}
