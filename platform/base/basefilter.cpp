/*
 * Keeps a filter's state, clock, start time and graph, and turns the graph's state changes into
 * calls on the connected pins. Going from stopped to paused calls Active on each, going to running
 * calls Run, and Stop calls Inactive. Run from the stopped state passes through Pause first, so a
 * pin is activated before it runs. The filter lock is held across these walks, while m_State
 * changes only after a walk ends. Pin lookup and enumeration rest on the same GetPinCount and
 * GetPin of the derived class.
 */
#include "platform/base/basefilter.h"

#include <new>

#include "platform/base/basepin.h"
#include "platform/base/enumpins.h"

namespace {

constexpr LONG kInitialPinVersion = 1;

}  // namespace

CBaseFilter::CBaseFilter(LPCWSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid, HRESULT* phr)
    : CUnknown(pName, pUnk, phr), m_State(State_Stopped), m_pClock(nullptr), m_tStart(0), m_clsid(clsid),
      m_pLock(pLock), m_pGraph(nullptr), m_PinVersion(kInitialPinVersion)
{
}

CBaseFilter::~CBaseFilter()
{
    // The clock is the one interface held with a reference here, taken in SetSyncSource; the graph
    // pointer has none to release.
    if (m_pClock != nullptr)
        m_pClock->Release();
}

STDMETHODIMP CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    // IBaseFilter derives from IMediaFilter, and that from IPersist, so one pointer answers for
    // all three.
    if (IsEqualIID(riid, IID_IBaseFilter) || IsEqualIID(riid, IID_IMediaFilter) ||
        IsEqualIID(riid, IID_IPersist))
        return GetInterface(static_cast<IBaseFilter*>(this), ppv);
    if (IsEqualIID(riid, IID_IAMovieSetup))
        return GetInterface(static_cast<IAMovieSetup*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseFilter::StreamTime(REFERENCE_TIME& rtStream)
{
    if (m_pClock == nullptr)
        return VFW_E_NO_CLOCK;
    REFERENCE_TIME rtNow = 0;
    const HRESULT hr = m_pClock->GetTime(&rtNow);
    if (FAILED(hr))
        return hr;
    // In 100 ns units: a clock at 70000000 with a start of 50000000 gives 20000000, two seconds
    // into the run. On the failure paths above rtStream is left untouched.
    rtStream = rtNow - m_tStart;
    return S_OK;
}

LONG CBaseFilter::GetPinVersion()
{
    return m_PinVersion;
}

LPAMOVIESETUP_FILTER CBaseFilter::GetSetupData()
{
    return nullptr;
}

void CBaseFilter::IncrementPinVersion()
{
    CAutoLock lock(m_pLock);
    m_PinVersion++;
}

BOOL CBaseFilter::IsActive()
{
    CAutoLock lock(m_pLock);
    return m_State == State_Paused || m_State == State_Running;
}

BOOL CBaseFilter::IsStopped()
{
    // Reads the atomic state without the lock, so a streaming thread can ask while a state change
    // holds the lock.
    return m_State == State_Stopped;
}

STDMETHODIMP CBaseFilter::GetClassID(CLSID* pClsID)
{
    CheckPointer(pClsID, E_POINTER);
    *pClsID = m_clsid;
    return S_OK;
}

STDMETHODIMP CBaseFilter::Stop()
{
    CAutoLock lock(m_pLock);
    HRESULT hr = S_OK;
    if (m_State != State_Stopped) {
        const int cPins = GetPinCount();
        for (int i = 0; i < cPins; i++) {
            CBasePin* pPin = GetPin(i);
            if (pPin == nullptr || !pPin->IsConnected())
                continue;
            const HRESULT hrPin = pPin->Inactive();
            // One pin's failure does not end the walk: the other pins must still be made inactive.
            // The first failure is kept for the return value, and the filter counts as stopped
            // either way.
            if (FAILED(hrPin) && SUCCEEDED(hr))
                hr = hrPin;
        }
    }
    m_State = State_Stopped;
    return hr;
}

STDMETHODIMP CBaseFilter::Pause()
{
    CAutoLock lock(m_pLock);
    // Coming from running, the pins are already active, so only the state changes.
    if (m_State == State_Stopped) {
        const int cPins = GetPinCount();
        for (int i = 0; i < cPins; i++) {
            CBasePin* pPin = GetPin(i);
            if (pPin == nullptr || !pPin->IsConnected())
                continue;
            const HRESULT hr = pPin->Active();
            if (FAILED(hr))
                return hr;
        }
    }
    m_State = State_Paused;
    return S_OK;
}

STDMETHODIMP CBaseFilter::Run(REFERENCE_TIME tStart)
{
    CAutoLock lock(m_pLock);
    // Stored before the pins are told to run, so that StreamTime already counts from the new
    // start. A Run on a running filter changes this value alone.
    m_tStart = tStart;
    if (m_State == State_Stopped) {
        // Through the interface, so that a derived Pause runs too.
        const HRESULT hr = static_cast<IMediaFilter*>(this)->Pause();
        if (FAILED(hr))
            return hr;
    }
    // After the Pause above the state is paused, so a filter started from stopped takes this walk
    // too.
    if (m_State != State_Running) {
        const int cPins = GetPinCount();
        for (int i = 0; i < cPins; i++) {
            CBasePin* pPin = GetPin(i);
            if (pPin == nullptr || !pPin->IsConnected())
                continue;
            const HRESULT hr = pPin->Run(tStart);
            if (FAILED(hr))
                return hr;
        }
    }
    m_State = State_Running;
    return S_OK;
}

// The timeout is ignored: the state changes here finish before their calls return, so there is no
// transition to wait for.
STDMETHODIMP CBaseFilter::GetState(DWORD, FILTER_STATE* State)
{
    CheckPointer(State, E_POINTER);
    *State = m_State;
    return S_OK;
}

STDMETHODIMP CBaseFilter::SetSyncSource(IReferenceClock* pClock)
{
    CAutoLock lock(m_pLock);
    // The new clock is referenced before the old one is released; if both are the same object, the
    // reverse order could destroy it.
    if (pClock != nullptr)
        pClock->AddRef();
    if (m_pClock != nullptr)
        m_pClock->Release();
    m_pClock = pClock;
    return S_OK;
}

STDMETHODIMP CBaseFilter::GetSyncSource(IReferenceClock** pClock)
{
    CheckPointer(pClock, E_POINTER);
    CAutoLock lock(m_pLock);
    // Without a clock the caller gets a null pointer and still S_OK.
    if (m_pClock != nullptr)
        m_pClock->AddRef();
    *pClock = m_pClock;
    return S_OK;
}

STDMETHODIMP CBaseFilter::EnumPins(IEnumPins** ppEnum)
{
    CheckPointer(ppEnum, E_POINTER);
    auto* pEnum = new (std::nothrow) CEnumPins(this, nullptr);
    *ppEnum = pEnum;
    if (pEnum == nullptr)
        return E_OUTOFMEMORY;
    pEnum->AddRef();
    return S_OK;
}

STDMETHODIMP CBaseFilter::FindPin(LPCWSTR Id, IPin** ppPin)
{
    CheckPointer(ppPin, E_POINTER);
    *ppPin = nullptr;
    // Tested after the output is cleared, so a null Id also leaves the caller with a null pin.
    CheckPointer(Id, E_POINTER);
    CAutoLock lock(m_pLock);
    const int cPins = GetPinCount();
    for (int i = 0; i < cPins; i++) {
        CBasePin* pPin = GetPin(i);
        // The comparison is case-sensitive, and the first match in GetPin order wins.
        if (pPin != nullptr && lstrcmpW(pPin->Name(), Id) == 0) {
            *ppPin = pPin;
            pPin->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

STDMETHODIMP CBaseFilter::QueryFilterInfo(FILTER_INFO* pInfo)
{
    CheckPointer(pInfo, E_POINTER);
    CAutoLock lock(m_pLock);
    // One place is kept for the terminator, which copy does not write: with an array of 128
    // characters, a name of 200 is cut to 127 and the zero goes to index 127.
    const size_t cchMax = sizeof(pInfo->achName) / sizeof(pInfo->achName[0]) - 1;
    const size_t cch = m_strName.size() < cchMax ? m_strName.size() : cchMax;
    m_strName.copy(pInfo->achName, cch);
    pInfo->achName[cch] = 0;
    pInfo->pGraph = m_pGraph;
    // This reference belongs to the caller, who must release pGraph.
    if (m_pGraph != nullptr)
        m_pGraph->AddRef();
    return S_OK;
}

STDMETHODIMP CBaseFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName)
{
    CAutoLock lock(m_pLock);
    m_pGraph = pGraph;
    if (pName != nullptr)
        m_strName = pName;
    else
        m_strName.clear();
    return S_OK;
}

HRESULT CBaseFilter::NotifyEvent(LONG lEventCode, LONG_PTR lParam1, LONG_PTR lParam2)
{
    // Without the filter lock: streaming threads post events while a graph
    // thread may hold it waiting for them. The graph joins and leaves a
    // stopped filter, when no streaming thread runs.
    IFilterGraph* pGraph = m_pGraph;
    IMediaEventSink* pSink = nullptr;
    if (pGraph == nullptr || FAILED(pGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&pSink))) ||
        !pSink)
        return E_NOTIMPL;
    if (lEventCode == EC_COMPLETE)
        lParam2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
    // The sink is fetched for each event and released right after, so no lasting reference to the
    // graph arises.
    const HRESULT hr = pSink->Notify(lEventCode, lParam1, lParam2);
    pSink->Release();
    return hr;
}

STDMETHODIMP CBaseFilter::QueryVendorInfo(LPWSTR*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBaseFilter::Register()
{
    LPAMOVIESETUP_FILTER pSetup = GetSetupData();
    if (pSetup == nullptr)
        return S_FALSE;
    // The entry goes under the filter's own class ID, with the name from the setup data, not the
    // one the graph gave.
    return KitRegisterFilter(m_clsid, pSetup->strName, pSetup, TRUE);
}

STDMETHODIMP CBaseFilter::Unregister()
{
    LPAMOVIESETUP_FILTER pSetup = GetSetupData();
    if (pSetup == nullptr)
        return S_FALSE;
    return KitRegisterFilter(m_clsid, pSetup->strName, pSetup, FALSE);
}
