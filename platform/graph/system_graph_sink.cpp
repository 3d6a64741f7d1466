/*
 * Makes a recording sink usable as a renderer in a filter graph: it observes itself and reports
 * each end of stream to the graph as EC_COMPLETE.
 */
#include "platform/graph/system_graph_sink.h"

#include "platform/graph/interface_ptr.h"

CGraphSink::CGraphSink()
{
    SetObserver(this);
}

CGraphSink::~CGraphSink()
{
    // Waits out a callback under way before this class's part of the object is gone.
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

void CGraphSink::OnSinkEndOfStream(CRecordingSink*)
{
    IFilterGraph* pGraph = GetFilterGraph();
    CInterfacePtr<IMediaEventSink> pEvents;
    // Outside a graph, or without IMediaEventSink, nothing is reported.
    if (pGraph && SUCCEEDED(pGraph->QueryInterface(IID_IMediaEventSink, pEvents.ReceiveVoid()))) {
        pEvents->Notify(EC_COMPLETE, S_OK, LONG_PTR(static_cast<IBaseFilter*>(this)));
    }
}

void CGraphSink::OnSinkFlush(CRecordingSink*)
{
}
