/*
 * Looks up a filter's CLSID by its friendly name. The system device enumerator lists the monikers
 * of the legacy filter category, and each one's property bag is read until a name matches exactly,
 * case included. The first full match ends the search.
 */
#include "win_filter_class.h"

#include "platform/common/interface_ptr.h"

namespace {

bool SameText(const WCHAR* a, const WCHAR* b)
{
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    // Equal only when both strings ended together: "Orva" against "Orva 2" stops at the first
    // one's terminator, which differs from the space.
    return *a == *b;
}

// The moniker's class, when its friendly name is pszName.
bool MatchMoniker(IMoniker* pMoniker, const WCHAR* pszName, CLSID* pClsid)
{
    CInterfacePtr<IPropertyBag> pBag;
    if (FAILED(pMoniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, pBag.ReceiveVoid())))
        return false;
    bool bMatch = false;
    VARIANT name;
    VariantInit(&name);
    // The variant is a union, so its type is checked before bstrVal is read.
    if (SUCCEEDED(pBag->Read(OLESTR("FriendlyName"), &name, nullptr)) && name.vt == VT_BSTR &&
        SameText(name.bstrVal, pszName)) {
        VARIANT clsid;
        VariantInit(&clsid);
        bMatch = SUCCEEDED(pBag->Read(OLESTR("CLSID"), &clsid, nullptr)) && clsid.vt == VT_BSTR &&
                 SUCCEEDED(CLSIDFromString(clsid.bstrVal, pClsid));
        VariantClear(&clsid);
    }
    VariantClear(&name);
    return bMatch;
}

} // namespace

HRESULT FindRegisteredFilter(const WCHAR* pszName, CLSID* pClsid)
{
    CInterfacePtr<ICreateDevEnum> pDevices;
    HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                  pDevices.ReceiveVoid());
    if (FAILED(hr))
        return hr;
    CInterfacePtr<IEnumMoniker> pEnum;
    hr = pDevices->CreateClassEnumerator(CLSID_LegacyAmFilterCategory, pEnum.Receive(), 0);
    // S_FALSE is a success code that comes with no enumerator, so a FAILED test alone would let a
    // null pointer reach the loop.
    if (hr != S_OK)
        return FAILED(hr) ? hr : VFW_E_NOT_FOUND;  // S_FALSE: the category is empty
    IMoniker* pRaw = nullptr;
    while (pEnum->Next(1, &pRaw, nullptr) == S_OK) {
        CInterfacePtr<IMoniker> pMoniker;
        pMoniker.Attach(pRaw);
        if (MatchMoniker(pMoniker.Get(), pszName, pClsid))
            return S_OK;
    }
    return VFW_E_NOT_FOUND;
}
