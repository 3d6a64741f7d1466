/*
 * Creates COM objects from a table of templates and decides when the module may be unloaded.
 * KitGetClassObject finds the entry for a class id and wraps it in a CClassFactory, whose
 * CreateInstance passes the entry's function to KitCreateObject. The table must outlive the
 * factories, which keep a pointer into it. Server locks and live objects both hold the module in
 * memory.
 */
#include "platform/base/classfactory.h"

#include <new>

HINSTANCE g_hInst = nullptr;

std::atomic<LONG> CClassFactory::m_cLocked{0};

BOOL CFactoryTemplate::IsClassID(REFCLSID rclsid) const
{
    // An entry without a class id cannot be created by a client, yet KitEntryPoint still runs its
    // m_lpfnInit.
    return m_ClsID != nullptr && IsEqualCLSID(*m_ClsID, rclsid);
}

CUnknown* CFactoryTemplate::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) const
{
    if (m_lpfnNew == nullptr) {
        if (phr != nullptr)
            *phr = E_UNEXPECTED;
        return nullptr;
    }
    return m_lpfnNew(pUnk, phr);
}

CClassFactory::CClassFactory(const CFactoryTemplate* pTemplate)
    : CBaseObject(nullptr), m_pTemplate(pTemplate), m_cRef(0)
{
}

STDMETHODIMP CClassFactory::QueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CClassFactory::AddRef()
{
    return static_cast<ULONG>(++m_cRef);
}

STDMETHODIMP_(ULONG) CClassFactory::Release()
{
    // The count is kept in a local because the member is gone after delete.
    const LONG cRef = --m_cRef;
    if (cRef == 0)
        delete this;
    return static_cast<ULONG>(cRef);
}

STDMETHODIMP CClassFactory::CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** pv)
{
    return KitCreateObject(m_pTemplate->m_lpfnNew, pUnkOuter, riid, pv);
}

STDMETHODIMP CClassFactory::LockServer(BOOL fLock)
{
    if (fLock)
        ++m_cLocked;
    else
        --m_cLocked;
    return S_OK;
}

BOOL CClassFactory::IsLocked()
{
    return m_cLocked.load() > 0;
}

HRESULT KitCreateObject(LPFNNewCOMObject lpfnNew, LPUNKNOWN pUnkOuter, REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    *ppv = nullptr;
    // An aggregating outer object must first ask for IUnknown, since it needs the inner object's
    // own, non-delegating one to control its lifetime.
    if (pUnkOuter != nullptr && !IsEqualIID(riid, IID_IUnknown))
        return E_NOINTERFACE;
    if (lpfnNew == nullptr)
        return E_UNEXPECTED;
    HRESULT hr = S_OK;
    CUnknown* pObject = lpfnNew(pUnkOuter, &hr);
    if (pObject == nullptr)
        return FAILED(hr) ? hr : E_OUTOFMEMORY;
    if (FAILED(hr)) {
        // No reference has been taken yet, so the half-built object is deleted directly.
        delete pObject;
        return hr;
    }
    // The reference taken around the query keeps an object whose query fails
    // from leaking, and deletes it then.
    pObject->NonDelegatingAddRef();
    hr = pObject->NonDelegatingQueryInterface(riid, ppv);
    pObject->NonDelegatingRelease();
    return hr;
}

HRESULT KitGetClassObject(const CFactoryTemplate* pTemplates, int cTemplates, REFCLSID rClsID,
                          REFIID riid, void** pv)
{
    CheckPointer(pv, E_POINTER);
    *pv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory))
        return E_NOINTERFACE;
    for (int i = 0; pTemplates != nullptr && i < cTemplates; i++) {
        if (!pTemplates[i].IsClassID(rClsID))
            continue;
        auto* pFactory = new (std::nothrow) CClassFactory(&pTemplates[i]);
        if (pFactory == nullptr)
            return E_OUTOFMEMORY;
        // The factory starts with a count of 0; this gives the caller the first reference, whose
        // release deletes it.
        pFactory->AddRef();
        *pv = static_cast<IClassFactory*>(pFactory);
        return S_OK;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT KitCanUnloadNow()
{
    return CClassFactory::IsLocked() || CBaseObject::ObjectsActive() != 0 ? S_FALSE : S_OK;
}

BOOL KitEntryPoint(const CFactoryTemplate* pTemplates, int cTemplates, HINSTANCE hInstance,
                   ULONG ulReason, LPVOID)
{
    BOOL bLoading = FALSE;
    switch (ulReason) {
    case DLL_PROCESS_ATTACH:
        DisableThreadLibraryCalls(hInstance);
        g_hInst = hInstance;
        bLoading = TRUE;
        break;
    case DLL_PROCESS_DETACH:
        // Detaching leaves bLoading FALSE and goes on to the loop, so the init functions can undo
        // their set-up.
        break;
    default:
        // Thread notifications must not reach the loop, or the init functions would run again.
        return TRUE;
    }
    for (int i = 0; pTemplates != nullptr && i < cTemplates; i++) {
        if (pTemplates[i].m_lpfnInit != nullptr)
            pTemplates[i].m_lpfnInit(bLoading, pTemplates[i].m_ClsID);
    }
    return TRUE;
}
