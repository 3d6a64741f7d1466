/*
 * Walks a pin's media types by index, asking the pin for each one as it is needed and keeping no
 * list. The enumerator holds a reference on the pin, a position and the pin's type version at the
 * time it started. Next, Skip and Clone first compare that version with the pin's current one and
 * refuse to go on if it differs; Reset takes the new version and starts again.
 */
#include "platform/base/enummediatypes.h"

#include <climits>
#include <new>

#include "platform/base/basepin.h"

// The count starts at 0, so the creator must call AddRef, as Clone does. A copy takes the version
// of its source and not the pin's current one, so it cannot appear in sync when its source is not.
CEnumMediaTypes::CEnumMediaTypes(CBasePin* pPin, const CEnumMediaTypes* pEnumMediaTypes)
    : CBaseObject(nullptr), m_pPin(pPin),
      m_Position(pEnumMediaTypes != nullptr ? pEnumMediaTypes->m_Position : 0),
      m_Version(pEnumMediaTypes != nullptr ? pEnumMediaTypes->m_Version : pPin->GetMediaTypeVersion()),
      m_cRef(0)
{
    m_pPin->AddRef();
}

CEnumMediaTypes::~CEnumMediaTypes()
{
    m_pPin->Release();
}

STDMETHODIMP CEnumMediaTypes::QueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (IsEqualIID(riid, IID_IEnumMediaTypes) || IsEqualIID(riid, IID_IUnknown))
        return GetInterface(static_cast<IEnumMediaTypes*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEnumMediaTypes::AddRef()
{
    return static_cast<ULONG>(++m_cRef);
}

STDMETHODIMP_(ULONG) CEnumMediaTypes::Release()
{
    // The count is kept in a local because the object may be gone when it is returned.
    const LONG cRef = --m_cRef;
    if (cRef == 0)
        delete this;
    return static_cast<ULONG>(cRef);
}

bool CEnumMediaTypes::IsOutOfSync() const
{
    return m_Version != m_pPin->GetMediaTypeVersion();
}

STDMETHODIMP CEnumMediaTypes::Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched)
{
    CheckPointer(ppMediaTypes, E_POINTER);
    // Without pcFetched the caller could not learn of a partial result, so null is accepted only
    // for a request of one.
    if (pcFetched == nullptr && cMediaTypes != 1)
        return E_INVALIDARG;
    if (pcFetched != nullptr)
        *pcFetched = 0;
    if (IsOutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;

    ULONG cFetched = 0;
    // The INT_MAX bound keeps m_Position from overflowing.
    while (cFetched < cMediaTypes && m_Position < INT_MAX) {
        CMediaType mt;
        if (m_pPin->GetMediaType(m_Position, &mt) != S_OK)
            break;
        auto* pmt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
        // The position has not moved yet, so this type is offered again by the next call, and mt
        // frees its own copy.
        if (pmt == nullptr)
            break;
        // Hand over the pin's copy: its format block and pUnk go with it.
        *pmt = mt;
        mt.cbFormat = 0;
        mt.pbFormat = nullptr;
        mt.pUnk = nullptr;
        ppMediaTypes[cFetched++] = pmt;
        m_Position++;
    }
    if (pcFetched != nullptr)
        *pcFetched = cFetched;
    // With three types left, a request for five hands out three and returns S_FALSE.
    return cFetched == cMediaTypes ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumMediaTypes::Skip(ULONG cMediaTypes)
{
    if (IsOutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    // The pin is not asked for a count, so each skipped type is fetched and dropped. On S_FALSE
    // the position stays after the last type found.
    for (ULONG i = 0; i < cMediaTypes; i++) {
        CMediaType mt;
        if (m_Position == INT_MAX || m_pPin->GetMediaType(m_Position, &mt) != S_OK)
            return S_FALSE;
        m_Position++;
    }
    return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Reset()
{
    m_Version = m_pPin->GetMediaTypeVersion();
    m_Position = 0;
    return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Clone(IEnumMediaTypes** ppEnum)
{
    CheckPointer(ppEnum, E_POINTER);
    *ppEnum = nullptr;
    if (IsOutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    auto* pEnum = new (std::nothrow) CEnumMediaTypes(m_pPin, this);
    if (pEnum == nullptr)
        return E_OUTOFMEMORY;
    pEnum->AddRef();
    *ppEnum = pEnum;
    return S_OK;
}
