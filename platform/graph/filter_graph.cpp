// CTestGraph: the object, its filter list (IFilterGraph) and its registration
// as the built-in CLSID_FilterGraph.
#include "platform/graph/filter_graph.h"
#include "platform/common/wide_string.h"

#include <new>

#include "platform/base/classfactory.h"
#include "platform/graph/async_file_source.h"
#include "platform/graph/enum_filters.h"
#include "platform/graph/graph_codes.h"
#include "platform/graph/graph_pins.h"
#include "platform/linux/builtin_classes.h"

namespace {


const WCHAR kDefaultFilterName[] = OLESTR("Filter");
// Names made unique get " 0001", " 0002", ... up to this many.
constexpr int kMaxNameSuffix = 9999;
// Must be enough digits for kMaxNameSuffix: with four, a suffix of 10000 would lose its leading 1
// and read as 0000.
constexpr int kNameSuffixDigits = 4;

WString NameWithSuffix(const WString& base, int suffix)
{
    // Starts as all zeros and is filled from the right until the suffix runs out: 12 gives "0012",
    // so "Video" becomes "Video 0012".
    WString digits(kNameSuffixDigits, WCHAR('0'));
    for (int i = kNameSuffixDigits - 1; i >= 0 && suffix > 0; i--, suffix /= 10)
        digits[static_cast<size_t>(i)] = static_cast<WCHAR>(WCHAR('0') + suffix % 10);
    return base + OLESTR(" ") + digits;
}

HRESULT CreateFilterGraph(LPUNKNOWN pUnkOuter, REFIID riid, void** ppv)
{
    return KitCreateObject(CTestGraph::CreateInstance, pUnkOuter, riid, ppv);
}

// Registered at start-up in every program that links this file.
[[maybe_unused]] const HRESULT g_hrGraphRegistered = OrvaRegisterBuiltinFilterGraph();
// Windows' graph always has its file source beside it.
[[maybe_unused]] const HRESULT g_hrAsyncReaderRegistered = OrvaRegisterBuiltinAsyncReader();

}  // namespace

HRESULT OrvaRegisterBuiltinFilterGraph()
{
    // Registers on the first call only; later calls return the same result.
    static const HRESULT hr = OrvaRegisterBuiltinClass(CLSID_FilterGraph, CreateFilterGraph);
    return hr;
}

// The event is manual-reset and starts unsignalled. Its creation can fail, which a constructor
// cannot return, so CreateInstance tests the handle.
CTestGraph::CTestGraph(LPUNKNOWN pUnkOuter)
    : CUnknown(nullptr, pUnkOuter), m_bSerialised(false), m_state(State_Stopped), m_tRunStart(0), m_bRunStarted(false),
      m_tPausedAt(0), m_bPaused(false), m_bAborted(false), m_bStreaming(false),
      m_bCompleteSignalled(false), m_lNotifyFlags(0), m_hEventsWaiting(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
}

CTestGraph::~CTestGraph()
{
    // Stopped first, because a filter that is not stopped cannot be disconnected.
    Stop();
    std::vector<CEntry> entries;
    {
        CAutoLock lock(&m_csGraph);
        // The list is emptied under the lock, and the filters are then called without it.
        entries.swap(m_filters);
    }
    for (const CEntry& entry : entries) {
        DisconnectFilterPins(entry.m_pFilter.Get());
        DetachFilter(entry);
    }
    entries.clear();
    if (m_hEventsWaiting != nullptr)
        CloseHandle(m_hEventsWaiting);
}

CUnknown* WINAPI CTestGraph::CreateInstance(LPUNKNOWN pUnkOuter, HRESULT* phr)
{
    auto* pGraph = new (std::nothrow) CTestGraph(pUnkOuter);
    // A graph without its event is not handed out; the failure is reported as lack of memory. The
    // destructor copes with the null handle.
    if (pGraph != nullptr && pGraph->m_hEventsWaiting == nullptr) {
        delete pGraph;
        pGraph = nullptr;
    }
    if (pGraph == nullptr && phr != nullptr)
        *phr = E_OUTOFMEMORY;
    return pGraph;
}

STDMETHODIMP CTestGraph::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (IsEqualIID(riid, IID_IFilterGraph) || IsEqualIID(riid, IID_IGraphBuilder))
        return GetInterface(static_cast<IGraphBuilder*>(this), ppv);
    // IMediaControl and IMediaEventEx both derive from IDispatch, so one has to stand for it: a
    // caller asking for IDispatch gets the control methods, and the same pointer each time.
    if (IsEqualIID(riid, IID_IMediaControl) || IsEqualIID(riid, IID_IDispatch))
        return GetInterface(static_cast<IMediaControl*>(this), ppv);
    if (IsEqualIID(riid, IID_IMediaEvent) || IsEqualIID(riid, IID_IMediaEventEx))
        return GetInterface(static_cast<IMediaEventEx*>(this), ppv);
    if (IsEqualIID(riid, IID_IMediaSeeking))
        return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    if (IsEqualIID(riid, IID_IMediaEventSink))
        return GetInterface(static_cast<IMediaEventSink*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// The choice is made once and kept in m_pLock, so the destructor unlocks exactly what was locked
// even if SetSerialisedCalls changes the flag during the call.
CTestGraph::CSerialCall::CSerialCall(const CTestGraph* pGraph)
    : m_pLock(pGraph->m_bSerialised ? &pGraph->m_csCalls : nullptr)
{
    if (m_pLock != nullptr)
        m_pLock->Lock();
}

CTestGraph::CSerialCall::~CSerialCall()
{
    if (m_pLock != nullptr)
        m_pLock->Unlock();
}

void CTestGraph::SetSerialisedCalls(bool bSerialised)
{
    m_bSerialised = bSerialised;
}

// ---- the filter list ------------------------------------------------------------

std::vector<CTestGraph::CEntry>::iterator CTestGraph::FindEntry(IUnknown* pIdentity)
{
    // Call with m_csGraph held, and use the iterator only until it is released. Entries are
    // compared by object identity, since one filter can be reached through different interface
    // pointers.
    auto it = m_filters.begin();
    while (it != m_filters.end() && it->m_pIdentity != pIdentity)
        ++it;
    return it;
}

bool CTestGraph::IsNameTaken(const WString& name) const
{
    for (const CEntry& entry : m_filters) {
        if (entry.m_strName == name)
            return true;
    }
    return false;
}

// Call with m_csGraph held until the name is in the list, or another thread could take the same
// one. The return value says whether a name was found; hrName carries what AddFilter reports on
// success.
HRESULT CTestGraph::UniqueName(LPCWSTR pName, WString& name, HRESULT& hrName) const
{
    const WString base = pName != nullptr && pName[0] != 0 ? WString(pName) : WString(kDefaultFilterName);
    hrName = S_OK;
    if (!IsNameTaken(base)) {
        name = base;
        return S_OK;
    }
    // A name that the caller chose and the graph had to change is reported.
    hrName = pName != nullptr && pName[0] != 0 ? VFW_S_DUPLICATE_NAME : S_OK;
    // With "Video" taken, a second "Video" becomes "Video 0001" and hrName is
    // VFW_S_DUPLICATE_NAME. A null or empty name with "Filter" taken becomes "Filter 0001" and
    // hrName stays S_OK. Once 9999 is taken as well, the add fails.
    for (int suffix = 1; suffix <= kMaxNameSuffix; suffix++) {
        name = NameWithSuffix(base, suffix);
        if (!IsNameTaken(name))
            return S_OK;
    }
    return VFW_E_DUPLICATE_NAME;
}

std::vector<CInterfacePtr<IBaseFilter>> CTestGraph::Filters() const
{
    // The lock is held only while the list is copied, so callers can work through the result while
    // filters are added or removed.
    CAutoLock lock(&m_csGraph);
    std::vector<CInterfacePtr<IBaseFilter>> filters;
    for (const CEntry& entry : m_filters)
        filters.push_back(entry.m_pFilter);
    return filters;
}

bool CTestGraph::IsInGraph(IBaseFilter* pFilter) const
{
    // Found before the lock is taken, so that the lock covers only the comparison.
    IUnknown* pIdentity = ObjectIdentity(pFilter);
    CAutoLock lock(&m_csGraph);
    for (const CEntry& entry : m_filters) {
        if (entry.m_pIdentity == pIdentity)
            return true;
    }
    return false;
}

bool CTestGraph::IsPinInGraph(IPin* pPin) const
{
    const CInterfacePtr<IBaseFilter> pFilter = PinFilter(pPin);
    return pFilter && IsInGraph(pFilter.Get());
}

// Undoes AddFilter's steps in reverse order: observer, sink list, clock, then membership. It
// leaves m_filters alone, so the caller must take the entry out itself, and it must not hold
// m_mtxEvents, which is locked here.
void CTestGraph::DetachFilter(const CEntry& entry)
{
    if (entry.m_pSink != nullptr) {
        entry.m_pSink->SetObserver(nullptr);
        std::lock_guard<std::mutex> lock(m_mtxEvents);
        RemoveSinkLocked(entry.m_pSink);
    }
    if (Clock())
        entry.m_pFilter->SetSyncSource(nullptr);
    entry.m_pFilter->JoinFilterGraph(nullptr, nullptr);
}

// Works in two stages: the entry is put into the list under the lock, then the filter is called
// without it. Each failure after the first stage takes back what was done so far, so the filter is
// not left half added.
STDMETHODIMP CTestGraph::AddFilter(IBaseFilter* pFilter, LPCWSTR pName)
{
    const CSerialCall call(this);
    CheckPointer(pFilter, E_POINTER);
    CEntry entry;
    entry.m_pFilter = CInterfacePtr<IBaseFilter>(pFilter);
    entry.m_pIdentity = ObjectIdentity(pFilter);
    entry.m_pSink = CRecordingSink::FromFilter(pFilter);
    HRESULT hrName = S_OK;
    {
        CAutoLock lock(&m_csGraph);
        // Adding the same object twice is refused, whichever of its interface pointers is passed.
        if (FindEntry(entry.m_pIdentity) != m_filters.end())
            return E_INVALIDARG;
        const HRESULT hr = UniqueName(pName, entry.m_strName, hrName);
        if (FAILED(hr))
            return hr;
        // Listed before the filter is told, so that another AddFilter meanwhile sees both the
        // object and its name as taken.
        m_filters.push_back(entry);
    }
    const HRESULT hr = pFilter->JoinFilterGraph(static_cast<IFilterGraph*>(this), entry.m_strName.c_str());
    if (FAILED(hr)) {
        CAutoLock lock(&m_csGraph);
        // Searched for again, because the lock was released in between and the list may have
        // changed.
        auto it = FindEntry(entry.m_pIdentity);
        if (it != m_filters.end())
            m_filters.erase(it);
        return hr;
    }
    // A filter joins the graph's clock as it joins the graph.
    const CInterfacePtr<IReferenceClock> pClock = Clock();
    const HRESULT hrClock = pClock ? pFilter->SetSyncSource(pClock.Get()) : S_OK;
    if (FAILED(hrClock)) {
        // The filter has already joined, so it must leave the graph before its entry is dropped.
        pFilter->JoinFilterGraph(nullptr, nullptr);
        CAutoLock lock(&m_csGraph);
        auto it = FindEntry(entry.m_pIdentity);
        if (it != m_filters.end())
            m_filters.erase(it);
        return hrClock;
    }
    if (entry.m_pSink != nullptr) {
        {
            std::lock_guard<std::mutex> lock(m_mtxEvents);
            AddSinkLocked(entry.m_pSink);
        }
        // Set last, when the sink is already on the graph's sink list, and outside m_mtxEvents.
        entry.m_pSink->SetObserver(this);
    }
    // May be VFW_S_DUPLICATE_NAME, a success code: callers must test with SUCCEEDED or FAILED and
    // not compare with S_OK.
    return hrName;
}

STDMETHODIMP CTestGraph::RemoveFilter(IBaseFilter* pFilter)
{
    const CSerialCall call(this);
    CheckPointer(pFilter, E_POINTER);
    IUnknown* pIdentity = ObjectIdentity(pFilter);
    CEntry entry;
    {
        CAutoLock lock(&m_csGraph);
        auto it = FindEntry(pIdentity);
        if (it == m_filters.end())
            return VFW_E_NOT_FOUND;
        // A copy, since the iterator is of no use once the lock is released. The entry stays in
        // the list until the pins are disconnected, so a refusal leaves the graph unchanged in its
        // filters.
        entry = *it;
    }
    // A filter that cannot be disconnected (one that is not stopped) stays.
    const HRESULT hr = DisconnectFilterPins(pFilter);
    if (FAILED(hr))
        return hr;
    DetachFilter(entry);
    CAutoLock lock(&m_csGraph);
    auto it = FindEntry(pIdentity);
    if (it != m_filters.end())
        m_filters.erase(it);
    return S_OK;
}

STDMETHODIMP CTestGraph::EnumFilters(IEnumFilters** ppEnum)
{
    CheckPointer(ppEnum, E_POINTER);
    *ppEnum = CFilterEnumerator::Create(Filters());
    return *ppEnum != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CTestGraph::FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter)
{
    // Cleared before pName is checked, so that every failure past this point leaves a null result.
    CheckPointer(ppFilter, E_POINTER);
    *ppFilter = nullptr;
    CheckPointer(pName, E_POINTER);
    CAutoLock lock(&m_csGraph);
    for (const CEntry& entry : m_filters) {
        // The whole name must match, including case and any suffix that UniqueName added.
        if (entry.m_strName == pName) {
            *ppFilter = entry.m_pFilter.Get();
            (*ppFilter)->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

STDMETHODIMP CTestGraph::ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt)
{
    const CSerialCall call(this);
    CheckPointer(ppinOut, E_POINTER);
    CheckPointer(ppinIn, E_POINTER);
    // Membership is tested before direction, so a pin from outside gives VFW_E_NOT_IN_GRAPH
    // whichever way it points.
    if (!IsPinInGraph(ppinOut) || !IsPinInGraph(ppinIn))
        return VFW_E_NOT_IN_GRAPH;
    if (!IsPinDirection(ppinOut, PINDIR_OUTPUT) || !IsPinDirection(ppinIn, PINDIR_INPUT))
        return VFW_E_INVALID_DIRECTION;
    // The output pin makes the connection and its result is passed on as it is; no filter is put
    // between the two.
    return ppinOut->Connect(ppinIn, pmt);
}

STDMETHODIMP CTestGraph::Reconnect(IPin* ppin)
{
    const CSerialCall call(this);
    CheckPointer(ppin, E_POINTER);
    CInterfacePtr<IPin> pPeer;
    if (FAILED(ppin->ConnectedTo(pPeer.Receive())) || !pPeer)
        return VFW_E_NOT_CONNECTED;
    // Read before disconnecting, as the pins no longer have a connection type afterwards; the new
    // connection is then asked for with this same type.
    CMediaType mt;
    HRESULT hr = ppin->ConnectionMediaType(&mt);
    if (FAILED(hr))
        return hr;
    // The caller may name either end, but Connect has to be called on the output pin.
    IPin* pOut = IsPinDirection(ppin, PINDIR_OUTPUT) ? ppin : pPeer.Get();
    IPin* pIn = pOut == ppin ? pPeer.Get() : ppin;
    hr = pIn->Disconnect();
    if (SUCCEEDED(hr))
        hr = pOut->Disconnect();
    if (FAILED(hr))
        return hr;
    return pOut->Connect(pIn, &mt);
}

STDMETHODIMP CTestGraph::Disconnect(IPin* ppin)
{
    const CSerialCall call(this);
    CheckPointer(ppin, E_POINTER);
    // Ends only this pin's side; the peer needs a call of its own, as in IFilterGraph.
    return ppin->Disconnect();
}

STDMETHODIMP CTestGraph::SetDefaultSyncSource()
{
    // There is no clock to choose: the graph has its own or none.
    return S_OK;
}

// ---- for tests and tools --------------------------------------------------------------

void CTestGraph::SetRenderSinkSetup(std::function<void(CRecordingSink*)> setup)
{
    CAutoLock lock(&m_csGraph);
    m_renderSinkSetup = std::move(setup);
}

std::vector<CInterfacePtr<CRecordingSink>> CTestGraph::GetSinks()
{
    // The sinks come in the order in which their filters were added; other filters are passed
    // over.
    CAutoLock lock(&m_csGraph);
    std::vector<CInterfacePtr<CRecordingSink>> sinks;
    for (const CEntry& entry : m_filters) {
        if (entry.m_pSink != nullptr)
            sinks.emplace_back(entry.m_pSink);
    }
    return sinks;
}

HRESULT CTestGraph::GetSinkForPin(IPin* pOut, CInterfacePtr<CRecordingSink>* ppSink)
{
    CheckPointer(pOut, E_POINTER);
    CheckPointer(ppSink, E_POINTER);
    ppSink->Reset();
    CInterfacePtr<IPin> pPeer;
    if (FAILED(pOut->ConnectedTo(pPeer.Receive())) || !pPeer)
        return VFW_E_NOT_CONNECTED;
    const CInterfacePtr<IBaseFilter> pFilter = PinFilter(pPeer.Get());
    CRecordingSink* pSink = CRecordingSink::FromFilter(pFilter.Get());
    // Connected, but to a filter that is not a recording sink; a pin without a peer has already
    // returned VFW_E_NOT_CONNECTED.
    if (pSink == nullptr)
        return VFW_E_NOT_FOUND;
    *ppSink = CInterfacePtr<CRecordingSink>(pSink);
    return S_OK;
}

FILTER_STATE CTestGraph::State() const
{
    CAutoLock lock(&m_csGraph);
    return m_state;
}

void CTestGraph::SetState(FILTER_STATE state)
{
    // Only records the state under the lock; no filter is started or stopped here.
    CAutoLock lock(&m_csGraph);
    m_state = state;
}
