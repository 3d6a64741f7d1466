// The module kit: the setup data and factory template that a module defines,
// the class factory made from a template, and the table-driven entry points
// (the exported Dll* functions wrap these over the module's g_Templates).
#pragma once

#include <atomic>

#include "platform/base/unknown.h"

// Filter-mapper data of a filter, used only at registration.
typedef REGPINTYPES AMOVIESETUP_MEDIATYPE, *PAMOVIESETUP_MEDIATYPE, *LPAMOVIESETUP_MEDIATYPE;
typedef REGFILTERPINS AMOVIESETUP_PIN, *PAMOVIESETUP_PIN, *LPAMOVIESETUP_PIN;
typedef struct _AMOVIESETUP_FILTER {
    const CLSID* clsID;
    const WCHAR* strName;
    DWORD dwMerit;
    UINT nPins;
    const AMOVIESETUP_PIN* lpPin;
} AMOVIESETUP_FILTER, *PAMOVIESETUP_FILTER, *LPAMOVIESETUP_FILTER;

// Creation function of a class: given the outer IUnknown (or null) it returns
// a new object, or null, and may report a failure through phr.
typedef CUnknown*(CALLBACK* LPFNNewCOMObject)(LPUNKNOWN pUnkOuter, HRESULT* phr);
// Per-class routine called with TRUE at module load and FALSE at unload.
typedef void(CALLBACK* LPFNInitRoutine)(BOOL bLoading, const CLSID* rclsid);

// One class served by the module; an aggregate, so that modules can write
// their table as a constant initialiser.
class CFactoryTemplate
{
public:
    const WCHAR* m_Name;
    const CLSID* m_ClsID;
    LPFNNewCOMObject m_lpfnNew;
    LPFNInitRoutine m_lpfnInit;
    const AMOVIESETUP_FILTER* m_pAMovieSetup_Filter;

    BOOL IsClassID(REFCLSID rclsid) const;
    CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) const;
};

class CClassFactory : public IClassFactory, public CBaseObject
{
public:
    explicit CClassFactory(const CFactoryTemplate* pTemplate);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** pv) override;
    STDMETHODIMP LockServer(BOOL fLock) override;

    // TRUE while LockServer(TRUE) calls outnumber LockServer(FALSE) calls.
    static BOOL IsLocked();

private:
    const CFactoryTemplate* m_pTemplate;
    std::atomic<LONG> m_cRef;
    static std::atomic<LONG> m_cLocked;
};

// The module instance handle, recorded by DllEntryPoint; registration takes
// the module's path from it.
extern HINSTANCE g_hInst;

// The creation rules of the class factory: an outer IUnknown requires
// IID_IUnknown, a null object is E_OUTOFMEMORY unless the function reported a
// failure, an object with a failure code is destroyed.
HRESULT KitCreateObject(LPFNNewCOMObject lpfnNew, LPUNKNOWN pUnkOuter, REFIID riid, void** ppv);
// DllGetClassObject over a template table.
HRESULT KitGetClassObject(const CFactoryTemplate* pTemplates, int cTemplates, REFCLSID rClsID,
                          REFIID riid, void** pv);
// DllCanUnloadNow: S_FALSE while the server is locked or any kit object lives.
HRESULT KitCanUnloadNow();
// DllEntryPoint over a template table.
BOOL KitEntryPoint(const CFactoryTemplate* pTemplates, int cTemplates, HINSTANCE hInstance,
                   ULONG ulReason, LPVOID pv);
// AMovieDllRegisterServer2 over a template table: the class keys and the
// filter-mapper entries of every template.
HRESULT KitRegisterServer(const CFactoryTemplate* pTemplates, int cTemplates, BOOL bRegister);
// One filter's filter-mapper entry, registered anew or removed.
HRESULT KitRegisterFilter(REFCLSID clsid, LPCWSTR pName, const AMOVIESETUP_FILTER* pSetup,
                          BOOL bRegister);

// The module's own entry points over its g_Templates (dllentry.cpp).
EXTERN_C BOOL WINAPI DllEntryPoint(HINSTANCE hInstance, ULONG ulReason, LPVOID pv);
STDAPI AMovieDllRegisterServer2(BOOL bRegister);
