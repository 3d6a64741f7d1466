// A minimal stand-in for the filter graph manager, enough to drive a stream
// switch: it holds filters, renders an output pin into a new counting sink,
// removes and disconnects on request, runs the state changes over its
// filters (sinks first) and records every call that a switch makes.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/basefilter.h"
#include "platform/base/basepin.h"
#include "platform/dshow.h"

class CFakeSink;

// Connects with any type and then, as a decoder of one codec, accepts only
// types of its connection's subtype (QueryAccept); counts the samples it is
// given.
class CFakeSinkPin : public CBaseInputPin {
public:
    CFakeSinkPin(CFakeSink* pFilter, CCritSec* pLock, HRESULT* phr);
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT Active() override;
    HRESULT Inactive() override;
    // Takes samples while active. It keeps its own state, so that the
    // streaming thread reads nothing that the graph's state changes write.
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    // Waits, up to a generous bound, until at least cSamples arrived.
    bool WaitForSamples(size_t cSamples);
    const CMediaType& ConnectionType() const { return m_mt; }

private:
    std::atomic<bool> m_bActive{false};
    std::mutex m_mutex;
    std::condition_variable m_cvSample;
    size_t m_cSamples = 0;
};

class CFakeSink : public CCritSec, public CBaseFilter {
public:
    CFakeSink();
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
    CFakeSinkPin& Pin() { return m_pin; }

private:
    CFakeSinkPin m_pin;
};

class CFakeGraph final : public IGraphBuilder, public IMediaControl {
public:
    // Connections make allocators through COM, on the thread that made the graph.
    CFakeGraph();
    ~CFakeGraph();

    // IUnknown: the graph lives on the test's stack; references are only counted.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(++m_cRef); }
    STDMETHODIMP_(ULONG) Release() override { return ULONG(--m_cRef); }

    // IFilterGraph
    STDMETHODIMP AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override;
    STDMETHODIMP RemoveFilter(IBaseFilter* pFilter) override;
    STDMETHODIMP EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
    STDMETHODIMP FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    STDMETHODIMP ConnectDirect(IPin* pOut, IPin* pIn, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP Reconnect(IPin*) override { return E_NOTIMPL; }
    STDMETHODIMP Disconnect(IPin* pPin) override;
    STDMETHODIMP SetDefaultSyncSource() override { return E_NOTIMPL; }

    // IGraphBuilder
    STDMETHODIMP Connect(IPin*, IPin*) override { return E_NOTIMPL; }
    STDMETHODIMP Render(IPin* pPinOut) override;
    STDMETHODIMP RenderFile(LPCWSTR, LPCWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    STDMETHODIMP SetLogFile(DWORD_PTR) override { return E_NOTIMPL; }
    STDMETHODIMP Abort() override { return E_NOTIMPL; }
    STDMETHODIMP ShouldOperationContinue() override { return E_NOTIMPL; }

    // IDispatch
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }

    // IMediaControl
    STDMETHODIMP Run() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP GetState(LONG, OAFilterState* pfs) override;
    STDMETHODIMP RenderFile(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP AddSourceFilter(BSTR, IDispatch**) override { return E_NOTIMPL; }
    STDMETHODIMP get_FilterCollection(IDispatch**) override { return E_NOTIMPL; }
    STDMETHODIMP get_RegFilterCollection(IDispatch**) override { return E_NOTIMPL; }
    STDMETHODIMP StopWhenReady() override { return E_NOTIMPL; }

    // What the test controls and reads.
    HRESULT m_hrRender = S_OK;
    std::vector<std::string> m_calls;
    // The sink that the last successful Render made, or null.
    CFakeSink* m_pLastSink = nullptr;
    bool Holds(IBaseFilter* pFilter) const;
    long References() const { return m_cRef; }

private:
    HRESULT ForEachFilter(HRESULT (*change)(IBaseFilter*));
    // AddFilter without its record, for the sinks that Render makes.
    HRESULT Add(IBaseFilter* pFilter, LPCWSTR pName);

    HRESULT m_hrComInit = E_FAIL;
    long m_cRef = 0;
    FILTER_STATE m_state = State_Stopped;
    std::vector<IBaseFilter*> m_filters; // referenced, in the order added
};
