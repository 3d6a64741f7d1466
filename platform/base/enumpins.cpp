/*
 * Walks a filter's pins by index and hands each out with a reference of its own. The enumerator
 * keeps the filter alive and remembers the pin version it started from. Next, Skip and Clone fail
 * once the filter's version differs, until Reset takes the current version and returns to the
 * first pin.
 */
#include "platform/base/enumpins.h"

#include <new>

#include "platform/base/basefilter.h"
#include "platform/base/basepin.h"

// The reference count starts at 0 and the creator takes the first reference, as Clone does. A copy
// continues at the position and version of its source.
CEnumPins::CEnumPins(CBaseFilter* pFilter, const CEnumPins* pEnumPins)
    : CBaseObject(nullptr), m_pFilter(pFilter), m_Position(pEnumPins != nullptr ? pEnumPins->m_Position : 0),
      m_Version(pEnumPins != nullptr ? pEnumPins->m_Version : pFilter->GetPinVersion()), m_cRef(0)
{
    m_pFilter->AddRef();
}

CEnumPins::~CEnumPins()
{
    m_pFilter->Release();
}

STDMETHODIMP CEnumPins::QueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (IsEqualIID(riid, IID_IEnumPins) || IsEqualIID(riid, IID_IUnknown))
        return GetInterface(static_cast<IEnumPins*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEnumPins::AddRef()
{
    return static_cast<ULONG>(++m_cRef);
}

STDMETHODIMP_(ULONG) CEnumPins::Release()
{
    const LONG cRef = --m_cRef;
    if (cRef == 0)
        delete this;
    return static_cast<ULONG>(cRef);
}

bool CEnumPins::IsOutOfSync() const
{
    return m_Version != m_pFilter->GetPinVersion();
}

STDMETHODIMP CEnumPins::Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched)
{
    CheckPointer(ppPins, E_POINTER);
    if (pcFetched == nullptr && cPins != 1)
        return E_INVALIDARG;
    if (pcFetched != nullptr)
        *pcFetched = 0;
    if (IsOutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;

    ULONG cFetched = 0;
    while (cFetched < cPins && m_Position < m_pFilter->GetPinCount()) {
        // The position moves on even if the pin is null, so the next call starts behind it.
        CBasePin* pPin = m_pFilter->GetPin(m_Position++);
        if (pPin == nullptr)
            break;
        // This reference belongs to the caller, who must release the pin.
        pPin->AddRef();
        ppPins[cFetched++] = pPin;
    }
    if (pcFetched != nullptr)
        *pcFetched = cFetched;
    // A request for zero pins is S_OK; one that runs out of pins is S_FALSE, with those found
    // already handed out.
    return cFetched == cPins ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumPins::Skip(ULONG cPins)
{
    if (IsOutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    // With five pins and position 3, two are left: Skip(2) moves to 5 and returns S_OK, while
    // Skip(3) also moves to 5 but returns S_FALSE.
    const int cLeft = m_pFilter->GetPinCount() - m_Position;
    // The negative case is tested first, because the cast to ULONG would turn it into a huge
    // count.
    if (cLeft < 0 || cPins > static_cast<ULONG>(cLeft)) {
        m_Position += cLeft > 0 ? cLeft : 0;
        return S_FALSE;
    }
    m_Position += static_cast<int>(cPins);
    return S_OK;
}

STDMETHODIMP CEnumPins::Reset()
{
    m_Version = m_pFilter->GetPinVersion();
    m_Position = 0;
    return S_OK;
}

STDMETHODIMP CEnumPins::Clone(IEnumPins** ppEnum)
{
    CheckPointer(ppEnum, E_POINTER);
    *ppEnum = nullptr;
    if (IsOutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    auto* pEnum = new (std::nothrow) CEnumPins(m_pFilter, this);
    if (pEnum == nullptr)
        return E_OUTOFMEMORY;
    pEnum->AddRef();
    *ppEnum = pEnum;
    return S_OK;
}
