/*
 * Sends the graph EC_COMPLETE once the stream has ended and the filter is running. The object is
 * its own observer: an end of stream either notifies at once or leaves m_bEndPending for Run to
 * find. Both sides decide under m_csComplete, so one end is not sent twice.
 */
#include "platform/graph/system_graph_sink.h"

#include "platform/common/interface_ptr.h"

CGraphSink::CGraphSink()
{
    SetObserver(this);
}

CGraphSink::~CGraphSink()
{
    // Detached here because the base destructor runs when this class's part is already gone.
    SetObserver(nullptr);
}

STDMETHODIMP CGraphSink::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IAMFilterMiscFlags) {
        *ppv = static_cast<IAMFilterMiscFlags*>(this);
        AddRef();
        return S_OK;
    }
    return CRecordingSink::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CGraphSink::GetMiscFlags()
{
    return AM_FILTER_MISC_FLAGS_IS_RENDERER;
}

STDMETHODIMP CGraphSink::Stop()
{
    {
        CAutoLock lock(&m_csComplete);
        m_bRunning = false;
        m_bEndPending = false;
    }
    return CRecordingSink::Stop();
}

STDMETHODIMP CGraphSink::Pause()
{
    {
        CAutoLock lock(&m_csComplete);
        // A pending end survives a pause; Stop and a flush drop it.
        m_bRunning = false;
    }
    return CRecordingSink::Pause();
}

STDMETHODIMP CGraphSink::Run(REFERENCE_TIME tStart)
{
    const HRESULT hr = CRecordingSink::Run(tStart);
    bool bNotify = false;
    {
        CAutoLock lock(&m_csComplete);
        // Set only after the base class has run: an end that arrives during that call is held as
        // pending and, if the run succeeded, sent below.
        m_bRunning = SUCCEEDED(hr);
        bNotify = m_bRunning && m_bEndPending;
        if (bNotify)
            m_bEndPending = false;
    }
    if (bNotify)
        NotifyComplete();
    return hr;
}

void CGraphSink::OnSinkEndOfStream(CRecordingSink*)
{
    {
        CAutoLock lock(&m_csComplete);
        if (!m_bRunning) {
            m_bEndPending = true;
            return;
        }
    }
    NotifyComplete();
}

void CGraphSink::NotifyComplete()
{
    IFilterGraph* pGraph = GetFilterGraph();
    CInterfacePtr<IMediaEventSink> pEvents;
    if (pGraph && SUCCEEDED(pGraph->QueryInterface(IID_IMediaEventSink, pEvents.ReceiveVoid()))) {
        pEvents->Notify(EC_COMPLETE, S_OK, LONG_PTR(static_cast<IBaseFilter*>(this)));
    }
}

void CGraphSink::OnSinkFlush(CRecordingSink*)
{
    // An end that a flush takes back is not sent.
    CAutoLock lock(&m_csComplete);
    m_bEndPending = false;
}
