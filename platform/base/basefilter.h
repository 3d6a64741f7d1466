// CBaseFilter: the filter object of the base classes. It keeps the filter
// state, clock, graph and pin version, answers IBaseFilter (with IMediaFilter
// and IPersist) and IAMovieSetup, and walks the pins that a derived class
// gives through GetPinCount/GetPin for the state changes, EnumPins and FindPin.
#pragma once

#include <atomic>
#include <string>

#include "platform/base/classfactory.h"
#include "platform/base/critsec.h"
#include "platform/base/unknown.h"

class CBasePin;

class CBaseFilter : public CUnknown, public IBaseFilter, public IAMovieSetup
{
public:
    // pLock is the filter lock, held by the state changes and pin lookups;
    // it must outlive the filter.
    CBaseFilter(LPCWSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid, HRESULT* phr = nullptr);
    ~CBaseFilter() override;

    DECLARE_IUNKNOWN

    // IBaseFilter, IMediaFilter and IPersist give the IBaseFilter interface,
    // IAMovieSetup its own; the rest goes to CUnknown.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // The time since the run started, by the filter's clock; VFW_E_NO_CLOCK
    // without one.
    virtual HRESULT StreamTime(REFERENCE_TIME& rtStream);
    virtual LONG GetPinVersion();
    // The pins, returned without a reference added.
    virtual int GetPinCount() = 0;
    virtual CBasePin* GetPin(int n) = 0;
    // Registration data for IAMovieSetup; none by default.
    virtual LPAMOVIESETUP_FILTER GetSetupData();

    // Posts an event to the graph's IMediaEventSink (none outside a graph,
    // or in a graph without one: E_NOTIMPL). EC_COMPLETE carries the filter
    // as its second parameter, as the graph expects.
    HRESULT NotifyEvent(LONG lEventCode, LONG_PTR lParam1, LONG_PTR lParam2);
    void IncrementPinVersion();
    BOOL IsActive();
    BOOL IsStopped();
    IFilterGraph* GetFilterGraph() { return m_pGraph; }

    // IPersist
    STDMETHODIMP GetClassID(CLSID* pClsID) override;

    // IMediaFilter
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP GetState(DWORD dwMSecs, FILTER_STATE* State) override;
    STDMETHODIMP SetSyncSource(IReferenceClock* pClock) override;
    STDMETHODIMP GetSyncSource(IReferenceClock** pClock) override;

    // IBaseFilter
    STDMETHODIMP EnumPins(IEnumPins** ppEnum) override;
    STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;
    STDMETHODIMP QueryFilterInfo(FILTER_INFO* pInfo) override;
    STDMETHODIMP JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;
    STDMETHODIMP QueryVendorInfo(LPWSTR* pVendorInfo) override;

    // IAMovieSetup: the filter-mapper entry from GetSetupData (S_FALSE
    // without setup data).
    STDMETHODIMP Register() override;
    STDMETHODIMP Unregister() override;

protected:
    // Read by streaming threads (a sink checks it on every sample) without the lock.
    std::atomic<FILTER_STATE> m_State;
    IReferenceClock* m_pClock;
    REFERENCE_TIME m_tStart;
    CLSID m_clsid;
    CCritSec* m_pLock;
    std::basic_string<WCHAR> m_strName;
    // Not referenced: the graph owns the filter, not the other way round.
    IFilterGraph* m_pGraph;
    LONG m_PinVersion;
};
