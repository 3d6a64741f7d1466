/*
 * Counts references for COM objects that may be part of an outer one, and counts the objects
 * alive. m_innerUnknown passes its calls to the non-delegating methods, which own the count and
 * the deletion, while m_pUnknown is the outer object when one is given and m_innerUnknown
 * otherwise.
 */
#include "platform/base/unknown.h"

std::atomic<LONG> CBaseObject::m_cObjects{0};

CBaseObject::CBaseObject(LPCWSTR)
{
    ++m_cObjects;
}

CBaseObject::~CBaseObject()
{
    --m_cObjects;
}

LONG CBaseObject::ObjectsActive()
{
    return m_cObjects.load();
}

// The count starts at zero, so the creator must take the first reference. pUnk is stored without
// AddRef: the outer object holds the inner one, and a reference back would form a cycle.
CUnknown::CUnknown(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT*)
    : CBaseObject(pName), m_cRef(0), m_innerUnknown(this),
      m_pUnknown(pUnk != nullptr ? pUnk : &m_innerUnknown)
{
}

CUnknown::~CUnknown() = default;

STDMETHODIMP CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (IsEqualIID(riid, IID_IUnknown))
        return GetInterface(&m_innerUnknown, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingAddRef()
{
    return static_cast<ULONG>(++m_cRef);
}

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingRelease()
{
    const LONG cRef = --m_cRef;
    if (cRef == 0) {
        // A destructor that takes and drops a reference of its own must not
        // delete the object a second time.
        m_cRef = 1;
        delete this;
        return 0;
    }
    return static_cast<ULONG>(cRef);
}

STDMETHODIMP CUnknown::CInnerUnknown::QueryInterface(REFIID riid, void** ppv)
{
    return m_pObject->NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CUnknown::CInnerUnknown::AddRef()
{
    return m_pObject->NonDelegatingAddRef();
}

STDMETHODIMP_(ULONG) CUnknown::CInnerUnknown::Release()
{
    return m_pObject->NonDelegatingRelease();
}

HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    *ppv = pUnk;
    pUnk->AddRef();
    return S_OK;
}
