// CTestGraph: IGraphBuilder. Connections are direct; rendering makes a new
// recording sink; source filters come from the registry.
#include <new>

#include "platform/graph/filter_graph.h"
#include "platform/common/wide_string.h"
#include "platform/graph/graph_codes.h"
#include "platform/graph/graph_pins.h"
#include "platform/graph/source_lookup.h"

namespace {


// Render appends one of these suffixes to the output pin's name: a video pin "Out" gives a sink
// named "Out Sink", an audio pin "Out" one named "Out Decoder". A pin whose name cannot be read
// leaves the suffix alone, leading space included.
const WCHAR kSinkSuffix[] = OLESTR(" Sink");
const WCHAR kDecoderSuffix[] = OLESTR(" Decoder");

WString PinName(IPin* pPin)
{
    PIN_INFO info = {};
    if (FAILED(pPin->QueryPinInfo(&info)))
        return WString();
    // QueryPinInfo hands out the filter with a reference, which would leak if it were not released
    // here.
    if (info.pFilter != nullptr)
        info.pFilter->Release();
    // Ends the string even when a pin fills the whole array, so that the WString constructor stops
    // inside it.
    info.achName[MAX_PIN_NAME - 1] = 0;
    return WString(info.achName);
}

}  // namespace

STDMETHODIMP CTestGraph::Connect(IPin* ppinOut, IPin* ppinIn)
{
    return ConnectDirect(ppinOut, ppinIn, nullptr);
}

STDMETHODIMP CTestGraph::Render(IPin* ppinOut)
{
    const CSerialCall call(this);
    CheckPointer(ppinOut, E_POINTER);
    if (!IsPinDirection(ppinOut, PINDIR_OUTPUT))
        return VFW_E_INVALID_DIRECTION;
    if (!IsPinInGraph(ppinOut))
        return VFW_E_NOT_IN_GRAPH;
    CInterfacePtr<IPin> pPeer;
    if (SUCCEEDED(ppinOut->ConnectedTo(pPeer.Receive())) && pPeer)
        return VFW_E_ALREADY_CONNECTED;

    // An audio stream goes to a decoder first, so that switching the stream
    // means removing that decoder and rendering anew.
    const bool bAudio = IsEqualGUID(PreferredMajorType(ppinOut), MEDIATYPE_Audio);
    auto* pNewSink = new (std::nothrow) CRecordingSink(bAudio ? SinkKind::kDecoderStandIn : SinkKind::kRenderer);
    if (pNewSink == nullptr)
        return E_OUTOFMEMORY;
    const CInterfacePtr<CRecordingSink> pSink(pNewSink);
    std::function<void(CRecordingSink*)> setup;
    {
        // Copied under the lock and called after its release, so that the callback may itself call
        // the graph.
        CAutoLock lock(&m_csGraph);
        setup = m_renderSinkSetup;
    }
    if (setup)
        setup(pSink.Get());

    const WString name = PinName(ppinOut) + (bAudio ? kDecoderSuffix : kSinkSuffix);
    HRESULT hr = AddFilter(pSink.Get(), name.c_str());
    if (FAILED(hr))
        return hr;
    // The sink joins the graph before it is connected, so a refused connection has to take it out
    // again. Success codes of either step end up as plain S_OK.
    hr = ppinOut->Connect(pSink->InputPin(), nullptr);
    if (FAILED(hr)) {
        RemoveFilter(pSink.Get());
        return hr;
    }
    return S_OK;
}

STDMETHODIMP CTestGraph::RenderFile(LPCWSTR lpcwstrFile, LPCWSTR)
{
    const CSerialCall call(this);
    CheckPointer(lpcwstrFile, E_POINTER);
    CInterfacePtr<IBaseFilter> pSource;
    HRESULT hr = AddSourceFilter(lpcwstrFile, lpcwstrFile, pSource.Receive());
    if (FAILED(hr))
        return hr;
    // One pin's failure does not end the loop. Three outputs of which one fails give 2 and 1,
    // hence VFW_S_PARTIAL_RENDER; a source without outputs gives 0 and 0, hence
    // VFW_E_CANNOT_RENDER. An output that is already connected counts as failed, since Render
    // refuses it.
    int cRendered = 0;
    int cFailed = 0;
    for (const CInterfacePtr<IPin>& pPin : FilterPins(pSource.Get())) {
        if (!IsPinDirection(pPin.Get(), PINDIR_OUTPUT))
            continue;
        if (SUCCEEDED(Render(pPin.Get())))
            cRendered++;
        else
            cFailed++;
    }
    if (cRendered == 0)
        return VFW_E_CANNOT_RENDER;
    return cFailed == 0 ? S_OK : VFW_S_PARTIAL_RENDER;
}

STDMETHODIMP CTestGraph::AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName, IBaseFilter** ppFilter)
{
    const CSerialCall call(this);
    CheckPointer(ppFilter, E_POINTER);
    *ppFilter = nullptr;
    CheckPointer(lpcwstrFileName, E_POINTER);
    CLSID clsid = GUID_NULL;
    HRESULT hr = FindSourceFilter(lpcwstrFileName, &clsid);
    if (FAILED(hr))
        return hr;
    CInterfacePtr<IBaseFilter> pFilter;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, pFilter.ReceiveVoid());
    if (FAILED(hr))
        return hr;
    CInterfacePtr<IFileSourceFilter> pFileSource;
    // Asked before AddFilter, so that a filter that cannot load a file never enters the graph.
    hr = pFilter->QueryInterface(IID_IFileSourceFilter, pFileSource.ReceiveVoid());
    if (FAILED(hr))
        return hr;
    hr = AddFilter(pFilter.Get(), lpcwstrFilterName != nullptr ? lpcwstrFilterName : lpcwstrFileName);
    if (FAILED(hr))
        return hr;
    hr = pFileSource->Load(lpcwstrFileName, nullptr);
    if (FAILED(hr)) {
        RemoveFilter(pFilter.Get());
        return hr;
    }
    *ppFilter = pFilter.Detach();
    return S_OK;
}

STDMETHODIMP CTestGraph::SetLogFile(DWORD_PTR)
{
    // Nothing is logged.
    return S_OK;
}

STDMETHODIMP CTestGraph::Abort()
{
    m_bAborted = true;
    return S_OK;
}

STDMETHODIMP CTestGraph::ShouldOperationContinue()
{
    // S_FALSE is a success code: callers have to compare with S_OK, as SUCCEEDED holds either way.
    return m_bAborted ? S_FALSE : S_OK;
}
