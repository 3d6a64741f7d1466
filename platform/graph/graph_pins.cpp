/*
 * Answers the graph's questions about pins, their owners and their connections using COM calls
 * alone, so it works with any filter. Apart from disconnecting, the queries turn a null argument
 * or a failed call into an empty answer (no pins, null, false or GUID_NULL), which lets callers
 * chain them without checks. Pins and filters come back as held references, whereas an identity is
 * a bare pointer for comparison.
 */
#include "platform/graph/graph_pins.h"

#include "platform/base/mediatype.h"

namespace {

// A filter with more pins than this is not one the graph can handle.
constexpr int kMaxPinsPerFilter = 1024;

}  // namespace

PinList FilterPins(IBaseFilter* pFilter)
{
    PinList pins;
    CInterfacePtr<IEnumPins> pEnum;
    if (pFilter == nullptr || FAILED(pFilter->EnumPins(pEnum.Receive())) || !pEnum)
        return pins;
    // The limit ends the walk even if an enumerator never reports its end.
    for (int i = 0; i < kMaxPinsPerFilter; i++) {
        CInterfacePtr<IPin> pPin;
        ULONG cFetched = 0;
        if (pEnum->Next(1, pPin.Receive(), &cFetched) != S_OK || cFetched != 1 || !pPin)
            break;
        pins.push_back(std::move(pPin));
    }
    return pins;
}

CInterfacePtr<IBaseFilter> PinFilter(IPin* pPin)
{
    CInterfacePtr<IBaseFilter> pFilter;
    PIN_INFO info = {};
    if (pPin != nullptr && SUCCEEDED(pPin->QueryPinInfo(&info)))
        pFilter.Attach(info.pFilter);
    return pFilter;
}

IUnknown* ObjectIdentity(IUnknown* pObject)
{
    if (pObject == nullptr)
        return nullptr;
    IUnknown* pIdentity = nullptr;
    if (FAILED(pObject->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pIdentity))) ||
        pIdentity == nullptr)
        return pObject;
    // COM guarantees one IUnknown pointer per object, so the value is enough for comparing and the
    // reference can go at once.
    pIdentity->Release();
    return pIdentity;
}

bool IsPinDirection(IPin* pPin, PIN_DIRECTION dir)
{
    PIN_DIRECTION actual = PINDIR_INPUT;
    return pPin != nullptr && SUCCEEDED(pPin->QueryDirection(&actual)) && actual == dir;
}

HRESULT DisconnectFilterPins(IBaseFilter* pFilter)
{
    for (const CInterfacePtr<IPin>& pPin : FilterPins(pFilter)) {
        CInterfacePtr<IPin> pPeer;
        if (FAILED(pPin->ConnectedTo(pPeer.Receive())) || !pPeer)
            continue;
        // Both ends are disconnected because IPin::Disconnect affects just the pin it is called
        // on. Pins handled before a failure stay disconnected.
        HRESULT hr = pPeer->Disconnect();
        if (SUCCEEDED(hr))
            hr = pPin->Disconnect();
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

GUID PreferredMajorType(IPin* pPin)
{
    GUID majorType = GUID_NULL;
    CInterfacePtr<IEnumMediaTypes> pEnum;
    if (pPin == nullptr || FAILED(pPin->EnumMediaTypes(pEnum.Receive())) || !pEnum)
        return majorType;
    AM_MEDIA_TYPE* pmt = nullptr;
    ULONG cFetched = 0;
    if (pEnum->Next(1, &pmt, &cFetched) == S_OK && cFetched == 1 && pmt != nullptr)
        majorType = pmt->majortype;
    // Next hands over the media type, so it is freed here once the GUID has been copied out.
    DeleteMediaType(pmt);
    return majorType;
}
