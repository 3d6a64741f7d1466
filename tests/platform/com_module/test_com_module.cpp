// A minimal in-process COM server: one class, CLSID_OrvaTestObject, whose
// object answers IOrvaTestValue. It uses no function of the layer, only its
// declarations, so the module loads into any test program.
#include "tests/platform/com_module/test_com_module.h"

#include <new>

namespace {

// Starts with a count of 1 that belongs to its creator, so it has to live on the heap and end
// through Release.
class CTestObject final : public IOrvaTestValue {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOrvaTestValue)) {
            *ppv = static_cast<IOrvaTestValue*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override
    {
        return static_cast<ULONG>(__atomic_add_fetch(&m_cRef, 1, __ATOMIC_SEQ_CST));
    }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The new count is kept in a local, because m_cRef is gone once the object has deleted
        // itself.
        const LONG cRef = __atomic_sub_fetch(&m_cRef, 1, __ATOMIC_SEQ_CST);
        if (cRef == 0)
            delete this;
        return static_cast<ULONG>(cRef);
    }
    STDMETHODIMP_(LONG) GetValue() override { return kOrvaTestObjectValue; }

private:
    LONG m_cRef = 1;
};

// Lives as long as the module: nothing to free.
class CTestFactory final : public IClassFactory {
public:
    // Hands out the pointer without counting, which is right only because the factory is a static
    // object.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *ppv = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed answers: nothing is counted, and Release never reports 0, so a caller cannot take the
    // factory for destroyed.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (pUnkOuter)
            return CLASS_E_NOAGGREGATION;
        CTestObject* pObject = new (std::nothrow) CTestObject;
        if (!pObject)
            return E_OUTOFMEMORY;
        // The object starts at 1. If the interface is found, the count goes to 2 and the Release
        // below leaves the caller's 1; if not, that Release takes it to 0 and deletes the object.
        const HRESULT hr = pObject->QueryInterface(riid, ppv);
        pObject->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

CTestFactory g_factory;

}  // namespace

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualCLSID(rclsid, CLSID_OrvaTestObject))
        return CLASS_E_CLASSNOTAVAILABLE;
    // The factory answers for the interface itself, so an unsupported riid gives E_NOINTERFACE and
    // a null pointer.
    return g_factory.QueryInterface(riid, ppv);
}
