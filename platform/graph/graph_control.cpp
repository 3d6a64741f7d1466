// CTestGraph: IMediaControl, the state changes over every filter in
// downstream-first order, and the IDispatch methods that it does not support.
#include <algorithm>

#include "platform/graph/filter_graph.h"
#include "platform/graph/graph_pins.h"
#include "platform/graph/steady_clock.h"

namespace {

// No clock: every run starts at stream time 0.
constexpr REFERENCE_TIME kNoClockRunStart = 0;

// The clock's time now; 0 when it cannot tell (the steady clock always can).
REFERENCE_TIME ClockTime(IReferenceClock* pClock)
{
    REFERENCE_TIME now = 0;
    // GetTime may answer S_FALSE when the time has not moved since the last call; SUCCEEDED
    // accepts that as a valid time.
    return SUCCEEDED(pClock->GetTime(&now)) ? now : 0;
}

}  // namespace

// A second call keeps the first clock and only hands it out again. A filter that refuses it does
// not keep the others from getting it; the first failure is returned.
HRESULT CTestGraph::UseSystemClock()
{
    const CSerialCall call(this);
    CInterfacePtr<IReferenceClock> pClock = Clock();
    if (!pClock) {
        pClock.Attach(CSteadyClock::Create());
        if (!pClock)
            return E_OUTOFMEMORY;
        CAutoLock lock(&m_csGraph);
        m_pClock = pClock;
    }
    HRESULT hr = S_OK;
    for (const CInterfacePtr<IBaseFilter>& pFilter : Filters()) {
        const HRESULT hrFilter = pFilter->SetSyncSource(pClock.Get());
        if (FAILED(hrFilter) && SUCCEEDED(hr))
            hr = hrFilter;
    }
    return hr;
}

CInterfacePtr<IReferenceClock> CTestGraph::Clock() const
{
    CAutoLock lock(&m_csGraph);
    return m_pClock;
}

REFERENCE_TIME CTestGraph::RunStartTime() const
{
    const CInterfacePtr<IReferenceClock> pClock = Clock();
    if (!pClock)
        return kNoClockRunStart;
    // Read before the lock is taken, as m_csGraph is not held across calls into other objects.
    const REFERENCE_TIME now = ClockTime(pClock.Get());
    CAutoLock lock(&m_csGraph);
    if (!m_bRunStarted)
        return now;
    // Stream time stood still while paused: the run goes on from there.
    return m_bPaused ? m_tRunStart + (now - m_tPausedAt) : m_tRunStart;
}

HRESULT CTestGraph::StartStreamTimeOver()
{
    if (!Clock())
        return S_OK;
    // Has to come before RunStartTime, which would otherwise return the old start instead of the
    // clock's time now.
    NoteStop();
    if (State() != State_Running)
        return S_OK;
    const REFERENCE_TIME tStart = RunStartTime();
    HRESULT hr = S_OK;
    for (const CInterfacePtr<IBaseFilter>& pFilter : StateChangeOrder()) {
        const HRESULT hrFilter = pFilter->Run(tStart);
        if (FAILED(hrFilter) && SUCCEEDED(hr))
            hr = hrFilter;
    }
    NoteRunStart(tStart);
    return hr;
}

void CTestGraph::NoteRunStart(REFERENCE_TIME tStart)
{
    CAutoLock lock(&m_csGraph);
    m_tRunStart = tStart;
    m_bRunStarted = true;
    m_bPaused = false;
}

void CTestGraph::NotePause()
{
    const CInterfacePtr<IReferenceClock> pClock = Clock();
    // The 0 also fits a clock that is turned on during the pause: the run started at 0 too, so
    // resuming gives 0 + (now - 0) = now.
    const REFERENCE_TIME now = pClock ? ClockTime(pClock.Get()) : 0;
    CAutoLock lock(&m_csGraph);
    if (m_bRunStarted && !m_bPaused) {
        m_tPausedAt = now;
        m_bPaused = true;
    }
}

// Only the flags are cleared: RunStartTime does not read the old times until NoteRunStart and
// NotePause have set them anew.
void CTestGraph::NoteStop()
{
    CAutoLock lock(&m_csGraph);
    m_bRunStarted = false;
    m_bPaused = false;
}

std::vector<CInterfacePtr<IBaseFilter>> CTestGraph::StateChangeOrder() const
{
    const std::vector<CInterfacePtr<IBaseFilter>> filters = Filters();
    const size_t cFilters = filters.size();
    // Filters are compared by their IUnknown, since two interface pointers to one COM object may
    // differ. The pointers stay valid while filters holds the objects.
    std::vector<IUnknown*> identities;
    for (const CInterfacePtr<IBaseFilter>& pFilter : filters)
        identities.push_back(ObjectIdentity(pFilter.Get()));

    // The filters that each filter's output pins feed.
    std::vector<std::vector<size_t>> downstream(cFilters);
    for (size_t i = 0; i < cFilters; i++) {
        for (const CInterfacePtr<IPin>& pPin : FilterPins(filters[i].Get())) {
            if (!IsPinDirection(pPin.Get(), PINDIR_OUTPUT))
                continue;
            CInterfacePtr<IPin> pPeer;
            if (FAILED(pPin->ConnectedTo(pPeer.Receive())) || !pPeer)
                continue;
            const CInterfacePtr<IBaseFilter> pPeerFilter = PinFilter(pPeer.Get());
            const auto it = std::find(identities.begin(), identities.end(), ObjectIdentity(pPeerFilter.Get()));
            if (it != identities.end())
                downstream[i].push_back(static_cast<size_t>(it - identities.begin()));
        }
    }

    // Depth: 0 for a renderer, else one more than the deepest filter fed.
    // Capped at the filter count, so that a loop cannot keep it growing.
    std::vector<size_t> depth(cFilters, 0);
    // Repeats until no depth changes. For source, decoder, renderer in that order, the first pass
    // gives 1, 1, 0, the second 2, 1, 0, and the third changes nothing; the renderer then comes
    // first and the source last.
    for (size_t pass = 0; pass < cFilters; pass++) {
        bool bChanged = false;
        for (size_t i = 0; i < cFilters; i++) {
            for (size_t j : downstream[i]) {
                const size_t candidate = std::min(depth[j] + 1, cFilters);
                if (candidate > depth[i]) {
                    depth[i] = candidate;
                    bChanged = true;
                }
            }
        }
        if (!bChanged)
            break;
    }

    std::vector<size_t> order(cFilters);
    for (size_t i = 0; i < cFilters; i++)
        order[i] = i;
    // Stable, so that filters of equal depth keep their order in the graph's list.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return depth[a] < depth[b]; });
    std::vector<CInterfacePtr<IBaseFilter>> ordered;
    for (size_t i : order)
        ordered.push_back(filters[i]);
    return ordered;
}

// Goes on past a failing filter, so that each one is told to stop; the graph counts as stopped
// even then, and the first failure is returned.
STDMETHODIMP CTestGraph::Stop()
{
    const CSerialCall call(this);
    StartCompletionRound(false);
    HRESULT hr = S_OK;
    for (const CInterfacePtr<IBaseFilter>& pFilter : StateChangeOrder()) {
        const HRESULT hrFilter = pFilter->Stop();
        if (FAILED(hrFilter) && SUCCEEDED(hr))
            hr = hrFilter;
    }
    SetState(State_Stopped);
    NoteStop();
    return hr;
}

STDMETHODIMP CTestGraph::Pause()
{
    const CSerialCall call(this);
    // Only leaving the stopped state starts a new round; pausing a running graph keeps the ends of
    // stream already counted.
    if (State() == State_Stopped)
        StartCompletionRound(true);
    for (const CInterfacePtr<IBaseFilter>& pFilter : StateChangeOrder()) {
        const HRESULT hr = pFilter->Pause();
        if (FAILED(hr)) {
            // Also stops the filters that were paused before the failure. The caller gets the
            // error of Pause, not the result of Stop.
            Stop();
            return hr;
        }
    }
    // Has to be checked before SetState overwrites the running state; a pause from the stopped
    // state has no run to hold.
    if (State() == State_Running)
        NotePause();
    SetState(State_Paused);
    return S_OK;
}

STDMETHODIMP CTestGraph::Run()
{
    const CSerialCall call(this);
    // A filter goes from stopped to running by way of paused, so the whole graph is paused before
    // the first filter runs.
    if (State() == State_Stopped) {
        const HRESULT hr = Pause();
        if (FAILED(hr))
            return hr;
    }
    // Read once before the loop, so that every filter gets the same start however long the others
    // take.
    const REFERENCE_TIME tStart = RunStartTime();
    for (const CInterfacePtr<IBaseFilter>& pFilter : StateChangeOrder()) {
        const HRESULT hr = pFilter->Run(tStart);
        if (FAILED(hr)) {
            Stop();
            return hr;
        }
    }
    NoteRunStart(tStart);
    SetState(State_Running);
    return S_OK;
}

STDMETHODIMP CTestGraph::GetState(LONG, OAFilterState* pfs)
{
    const CSerialCall call(this);
    CheckPointer(pfs, E_POINTER);
    *pfs = static_cast<OAFilterState>(State());
    return S_OK;
}

STDMETHODIMP CTestGraph::RenderFile(BSTR strFilename)
{
    return RenderFile(strFilename, nullptr);
}

STDMETHODIMP CTestGraph::AddSourceFilter(BSTR, IDispatch** ppUnk)
{
    // Cleared so that a caller that ignores the result does not use a stray pointer.
    if (ppUnk != nullptr)
        *ppUnk = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CTestGraph::get_FilterCollection(IDispatch** ppUnk)
{
    if (ppUnk != nullptr)
        *ppUnk = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CTestGraph::get_RegFilterCollection(IDispatch** ppUnk)
{
    if (ppUnk != nullptr)
        *ppUnk = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CTestGraph::StopWhenReady()
{
    // Pausing cues the data; nothing here needs to wait for it.
    const HRESULT hr = Pause();
    // Runs even when Pause has failed and already stopped the graph; the failure of Pause takes
    // precedence in the result.
    const HRESULT hrStop = Stop();
    return FAILED(hr) ? hr : hrStop;
}

STDMETHODIMP CTestGraph::GetTypeInfoCount(UINT*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CTestGraph::GetTypeInfo(UINT, LCID, ITypeInfo**)
{
    return E_NOTIMPL;
}

STDMETHODIMP CTestGraph::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CTestGraph::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*)
{
    return E_NOTIMPL;
}
