// The COM object base and the module kit: aggregation through CUnknown, the
// class factory's creation rules, the unload test and registration.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/classfactory.h"
#include "platform/linux/builtin_classes.h"
#include "platform/linux/test_hooks.h"

namespace {

typedef std::basic_string<WCHAR> WideString;

ORVA_DEFINE_GUID(kToyClsid, 0x6F7A1C01, 0x5B2E, 0x4D3A, 0x9C, 0x11, 0x2E, 0x44, 0x51, 0x90, 0xA1, 0x01);
ORVA_DEFINE_GUID(kOtherClsid, 0x6F7A1C02, 0x5B2E, 0x4D3A, 0x9C, 0x11, 0x2E, 0x44, 0x51, 0x90, 0xA1, 0x02);

// A kit object with one interface of its own.
class CToyObject : public CUnknown, public IPersist
{
public:
    // Construction is counted, so a test can tell an object that was built and then dropped from
    // one that was never built.
    explicit CToyObject(LPUNKNOWN pUnk) : CUnknown(nullptr, pUnk) { g_cCreated++; }

    // Supplies the IUnknown methods that go to the owner: the outer object when there is one,
    // otherwise this object's own non-delegating set.
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        // GetInterface takes its reference through the IPersist pointer, so under aggregation the
        // outer object is the one counted. Requests for IUnknown and the rest are left to
        // CUnknown.
        if (IsEqualIID(riid, IID_IPersist))
            return GetInterface(static_cast<IPersist*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP GetClassID(CLSID* pClsID) override
    {
        *pClsID = kToyClsid;
        return S_OK;
    }

    static int g_cCreated;
    static HRESULT g_hrReported;  // what the creation function reports
    static bool g_bReturnNull;

    // The failure code and the null result are switched separately, so the factory can be handed
    // an object together with an error, a null with an error, or a null without one.
    static CUnknown* CALLBACK CreateInstance(LPUNKNOWN pUnk, HRESULT* phr)
    {
        // Only a failure is written. With S_OK the caller's value in *phr stays as it was, so a
        // null result then carries no reason.
        if (FAILED(g_hrReported))
            *phr = g_hrReported;
        return g_bReturnNull ? nullptr : new CToyObject(pUnk);
    }
};
int CToyObject::g_cCreated = 0;
HRESULT CToyObject::g_hrReported = S_OK;
bool CToyObject::g_bReturnNull = false;

// An aggregating object: it owns the inner object's non-delegating IUnknown.
struct COuter : IUnknown {
    // Answers IUnknown with itself, which gives the pair one COM identity, and passes other
    // requests to the inner object. m_pInner must be set before anything except IUnknown is asked
    // for.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (IsEqualIID(riid, IID_IUnknown)) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        return m_pInner->QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_cRef); }
    // Counts but does not delete, because the tests keep this object on the stack.
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--m_cRef); }
    // The initial 1 stands for the test that declares the object, so a value of 2 means one
    // interface pointer is held.
    std::atomic<LONG> m_cRef{1};
    // Filled by an aggregating CreateInstance call. Nothing here releases it, so the test has to.
    IUnknown* m_pInner = nullptr;
};

// The last entry is the filter setup data. It is null here because only the registration test
// needs it, and that test builds its own table.
const CFactoryTemplate kTemplates[] = {
    {OLESTR("Toy"), &kToyClsid, CToyObject::CreateInstance, nullptr, nullptr},
};

class BaseFactory : public ::testing::Test
{
protected:
    // The switches are static and outlive a test, so each test starts by putting them back to a
    // plain successful creation.
    void SetUp() override
    {
        CToyObject::g_cCreated = 0;
        CToyObject::g_hrReported = S_OK;
        CToyObject::g_bReturnNull = false;
        m_cObjectsBefore = CBaseObject::ObjectsActive();
    }
    // Compares with the count taken in SetUp, so an object or factory that a test leaves behind
    // fails that test.
    void TearDown() override { EXPECT_EQ(CBaseObject::ObjectsActive(), m_cObjectsBefore); }

    // The caller owns the returned reference and must release it. If the lookup fails the result
    // may be null, which is why callers assert on it before use.
    IClassFactory* GetFactory()
    {
        IClassFactory* pFactory = nullptr;
        EXPECT_EQ(KitGetClassObject(kTemplates, 1, kToyClsid, IID_IClassFactory,
                                    reinterpret_cast<void**>(&pFactory)),
                  S_OK);
        return pFactory;
    }

    LONG m_cObjectsBefore = 0;
};

TEST_F(BaseFactory, GetClassObjectFindsTheClassAndAnswersTwoInterfaces)
{
    struct Case {
        const CLSID* clsid;
        const IID* iid;
        HRESULT expected;
    };
    // The requested interface is one of the factory, not of the objects it makes: CToyObject has
    // IPersist, yet asking for it here gives E_NOINTERFACE.
    const Case cases[] = {
        {&kToyClsid, &IID_IClassFactory, S_OK},
        {&kToyClsid, &IID_IUnknown, S_OK},
        {&kOtherClsid, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        {&kToyClsid, &IID_IPersist, E_NOINTERFACE},
    };
    for (const Case& c : cases) {
        // Starts as a non-null value, so finding null after a failure proves that the call cleared
        // the output.
        void* pv = &pv;
        EXPECT_EQ(KitGetClassObject(kTemplates, 1, *c.clsid, *c.iid, &pv), c.expected);
        if (c.expected == S_OK) {
            ASSERT_NE(pv, nullptr);
            // A successful lookup hands out a reference; keeping it would leave the factory alive
            // and fail the check in TearDown.
            static_cast<IUnknown*>(pv)->Release();
        } else {
            EXPECT_EQ(pv, nullptr);
        }
    }
    EXPECT_EQ(KitGetClassObject(kTemplates, 1, kToyClsid, IID_IClassFactory, nullptr), E_POINTER);
}

TEST_F(BaseFactory, CreateInstanceRules)
{
    COuter outer;
    struct Case {
        const char* name;
        bool bOuter;
        const IID* iid;
        HRESULT hrReported;
        bool bReturnNull;
        HRESULT expected;
        // How many objects the factory built on the way to the result: 1 with a failure code means
        // built and then destroyed, 0 means that no object was constructed.
        int cCreated;
    };
    // With an outer object only IUnknown may be requested, so the IPersist case is refused before
    // anything is built. An unsupported interface is noticed only after construction, hence the
    // count of 1. A reported code wins over the object that came with it, and a null without a
    // code turns into E_OUTOFMEMORY.
    const Case cases[] = {
        {"plain", false, &IID_IPersist, S_OK, false, S_OK, 1},
        {"unknown interface", false, &IID_IClassFactory, S_OK, false, E_NOINTERFACE, 1},
        {"outer with IPersist", true, &IID_IPersist, S_OK, false, E_NOINTERFACE, 0},
        {"creation reports failure", false, &IID_IPersist, E_ACCESSDENIED, false, E_ACCESSDENIED, 1},
        {"null without a code", false, &IID_IPersist, S_OK, true, E_OUTOFMEMORY, 0},
        {"null with a code", false, &IID_IPersist, E_ACCESSDENIED, true, E_ACCESSDENIED, 0},
    };
    IClassFactory* pFactory = GetFactory();
    ASSERT_NE(pFactory, nullptr);
    for (const Case& c : cases) {
        // The counter is cleared for each case, so the expected numbers are per call and not
        // running totals.
        CToyObject::g_cCreated = 0;
        CToyObject::g_hrReported = c.hrReported;
        CToyObject::g_bReturnNull = c.bReturnNull;
        void* pv = &pv;
        EXPECT_EQ(pFactory->CreateInstance(c.bOuter ? &outer : nullptr, *c.iid, &pv), c.expected) << c.name;
        EXPECT_EQ(CToyObject::g_cCreated, c.cCreated) << c.name;
        if (c.expected == S_OK)
            static_cast<IUnknown*>(pv)->Release();
        else
            EXPECT_EQ(pv, nullptr) << c.name;
        // Every object that was not handed out is gone again.
        EXPECT_EQ(CBaseObject::ObjectsActive(), m_cObjectsBefore + 1) << c.name;
    }
    EXPECT_EQ(pFactory->CreateInstance(nullptr, IID_IPersist, nullptr), E_POINTER);
    pFactory->Release();
}

TEST_F(BaseFactory, AggregatedObjectForwardsToTheOuterUnknown)
{
    COuter outer;
    IClassFactory* pFactory = GetFactory();
    ASSERT_NE(pFactory, nullptr);
    // An aggregated object must be requested as IUnknown: the outer object needs the inner
    // non-delegating pointer to control its lifetime and to query it.
    ASSERT_EQ(pFactory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.m_pInner)), S_OK);
    // The created object does not depend on the factory, which can go at once.
    pFactory->Release();

    IPersist* pPersist = nullptr;
    // The outer object passes the request to the inner one, whose IPersist pointer then counts on
    // the outer: m_cRef goes from 1 to 2.
    ASSERT_EQ(outer.QueryInterface(IID_IPersist, reinterpret_cast<void**>(&pPersist)), S_OK);
    EXPECT_EQ(outer.m_cRef.load(), 2);  // the interface's reference is the outer's
    IUnknown* pUnknown = nullptr;
    // The query on the inner interface goes back to the outer object, which answers with its own
    // address. That keeps the identity the same from either side.
    ASSERT_EQ(pPersist->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pUnknown)), S_OK);
    EXPECT_EQ(pUnknown, static_cast<IUnknown*>(&outer));
    pUnknown->Release();
    CLSID clsid = GUID_NULL;
    EXPECT_EQ(pPersist->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, kToyClsid));
    pPersist->Release();
    EXPECT_EQ(outer.m_cRef.load(), 1);

    // The inner IUnknown is the non-delegating one: its count is the object's.
    EXPECT_EQ(outer.m_pInner->AddRef(), 2u);
    EXPECT_EQ(outer.m_pInner->Release(), 1u);
    // The count reaches zero and the inner object is destroyed, as TearDown confirms through the
    // count of active objects.
    EXPECT_EQ(outer.m_pInner->Release(), 0u);
}

TEST_F(BaseFactory, CanUnloadOnlyWithoutLocksAndLiveObjects)
{
    // Presumes that no earlier test in this process has left an object or a lock behind.
    ASSERT_EQ(KitCanUnloadNow(), S_OK);
    IClassFactory* pFactory = GetFactory();
    ASSERT_NE(pFactory, nullptr);
    EXPECT_EQ(KitCanUnloadNow(), S_FALSE);  // a factory is alive
    EXPECT_EQ(pFactory->LockServer(TRUE), S_OK);
    // The lock must outlive the factory it was taken through; otherwise the module could be
    // unloaded between two uses.
    pFactory->Release();
    EXPECT_EQ(KitCanUnloadNow(), S_FALSE);  // no object, but locked

    pFactory = GetFactory();
    ASSERT_NE(pFactory, nullptr);
    // A different factory object undoes the lock, so the lock count belongs to the module and not
    // to one factory.
    EXPECT_EQ(pFactory->LockServer(FALSE), S_OK);
    pFactory->Release();
    EXPECT_EQ(KitCanUnloadNow(), S_OK);
}

// ---- registration -----------------------------------------------------------------

// Records what registration asks of the filter mapper.
struct CRecordingMapper : IFilterMapper2 {
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IFilterMapper2)) {
            *ppv = static_cast<IFilterMapper2*>(this);
            // No reference is counted: the one instance is a global that outlives its users, and
            // AddRef and Release return fixed values.
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateCategory(REFCLSID, DWORD, LPCWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP UnregisterFilter(const CLSID* pCategory, LPCOLESTR szInstance, REFCLSID filter) override
    {
        m_calls.push_back("unregister");
        EXPECT_EQ(pCategory, nullptr);
        EXPECT_EQ(szInstance, nullptr);
        EXPECT_TRUE(IsEqualCLSID(filter, kToyClsid));
        // Reports "not found" until RegisterFilter has been called, so the first registration must
        // get past a failed removal. The flag is not cleared here; the test does that itself.
        return m_bRegistered ? S_OK : HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    STDMETHODIMP RegisterFilter(REFCLSID filter, LPCWSTR name, IMoniker** ppMoniker, const CLSID* pCategory,
                                LPCOLESTR szInstance, const REGFILTER2* prf2) override
    {
        m_calls.push_back("register");
        EXPECT_TRUE(IsEqualCLSID(filter, kToyClsid));
        EXPECT_EQ(WideString(name), WideString(OLESTR("Toy filter")));
        EXPECT_EQ(ppMoniker, nullptr);
        EXPECT_EQ(pCategory, nullptr);
        EXPECT_EQ(szInstance, nullptr);
        // A shallow copy: rgPins still points at the caller's array, so the test can compare
        // addresses, and the array must outlive the check.
        m_rf2 = *prf2;
        m_bRegistered = true;
        return S_OK;
    }
    STDMETHODIMP EnumMatchingFilters(IEnumMoniker**, DWORD, BOOL, DWORD, BOOL, DWORD, const GUID*,
                                     const REGPINMEDIUM*, const CLSID*, BOOL, BOOL, DWORD, const GUID*,
                                     const REGPINMEDIUM*, const CLSID*) override
    {
        return E_NOTIMPL;
    }

    // Kept in call order, because the removal has to come before the new entry.
    std::vector<std::string> m_calls;
    REGFILTER2 m_rf2 = {};
    bool m_bRegistered = false;
};

// A global, since the creation function below receives no context through which it could reach an
// instance.
CRecordingMapper g_mapper;

HRESULT CreateRecordingMapper(LPUNKNOWN, REFIID riid, void** ppv)
{
    return g_mapper.QueryInterface(riid, ppv);
}

// Returns false when the key cannot be opened, leaving value untouched, and also when the value is
// missing or is not a REG_SZ. A null pName reads the key's default value.
bool ReadString(const WideString& key, LPCWSTR pName, WideString& value)
{
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return false;
    WCHAR data[512] = {};
    // One character less than the zeroed buffer is offered, so text stored without a terminator
    // still ends in a zero. Up to 511 characters fit.
    DWORD cbData = sizeof(data) - sizeof(WCHAR);
    DWORD dwType = 0;
    const LONG lResult = RegQueryValueExW(hKey, pName, nullptr, &dwType, reinterpret_cast<BYTE*>(data), &cbData);
    RegCloseKey(hKey);
    value = data;
    return lResult == ERROR_SUCCESS && dwType == REG_SZ;
}

bool KeyExists(const WideString& key)
{
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return false;
    RegCloseKey(hKey);
    return true;
}

TEST(BaseRegistration, WritesTheClassKeyAndTheMapperEntryAndRemovesThem)
{
    // An in-memory registry of our own and a mapper that records.
    const char* pRegistryFile = std::getenv("ORVA_REGISTRY");
    // Copied before unsetenv, because the pointer from getenv need not stay valid once the
    // environment changes.
    const std::string savedRegistryFile = pRegistryFile != nullptr ? pRegistryFile : "";
    unsetenv("ORVA_REGISTRY");
    OrvaTestResetRegistry();
    ASSERT_TRUE(SUCCEEDED(OrvaTestReplaceBuiltinClass(CLSID_FilterMapper2, CreateRecordingMapper)));

    static const AMOVIESETUP_MEDIATYPE kPinTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_NULL}};
    static WCHAR kPinName[] = OLESTR("Video Output");
    // Static, so that the setup data and the pointer the mapper records stay valid through the
    // whole test.
    static const AMOVIESETUP_PIN kPins[] = {
        {kPinName, FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kPinTypes},
    };
    static const AMOVIESETUP_FILTER kSetup = {&kToyClsid, OLESTR("Toy filter"), MERIT_NORMAL, 1, kPins};
    const CFactoryTemplate templates[] = {{OLESTR("Toy"), &kToyClsid, CToyObject::CreateInstance, nullptr, &kSetup}};
    // The key is the text form of kToyClsid: the bytes 0x9C, 0x11 make the fourth group 9C11, and
    // the remaining six make 2E445190A101.
    const WideString classKey = WideString(OLESTR("CLSID\\")) + OLESTR("{6F7A1C01-5B2E-4D3A-9C11-2E445190A101}");

    ASSERT_EQ(KitRegisterServer(templates, 1, TRUE), S_OK);
    WideString value;
    EXPECT_TRUE(ReadString(classKey, nullptr, value));
    EXPECT_EQ(value, WideString(OLESTR("Toy")));
    EXPECT_TRUE(ReadString(classKey + OLESTR("\\InprocServer32"), nullptr, value));
    EXPECT_FALSE(value.empty());  // this program's path
    EXPECT_TRUE(ReadString(classKey + OLESTR("\\InprocServer32"), OLESTR("ThreadingModel"), value));
    EXPECT_EQ(value, WideString(OLESTR("Both")));
    // The removal comes first and here returns "file not found", yet the registration as a whole
    // succeeded.
    EXPECT_EQ(g_mapper.m_calls, (std::vector<std::string>{"unregister", "register"}));
    EXPECT_EQ(g_mapper.m_rf2.dwVersion, 1u);
    EXPECT_EQ(g_mapper.m_rf2.dwMerit, static_cast<DWORD>(MERIT_NORMAL));
    EXPECT_EQ(g_mapper.m_rf2.cPins, 1u);
    // The same address, not just equal contents: the pin array is handed to the mapper as it
    // stands in the setup data.
    EXPECT_EQ(g_mapper.m_rf2.rgPins, kPins);

    g_mapper.m_calls.clear();
    ASSERT_EQ(KitRegisterServer(templates, 1, FALSE), S_OK);
    EXPECT_EQ(g_mapper.m_calls, (std::vector<std::string>{"unregister"}));
    EXPECT_FALSE(KeyExists(classKey));
    // Removal takes the class's own key and what is under it, but must leave the parent that other
    // classes share.
    EXPECT_TRUE(KeyExists(OLESTR("CLSID")));

    // Unregistering what is not registered is no error.
    g_mapper.m_bRegistered = false;
    EXPECT_EQ(KitRegisterServer(templates, 1, FALSE), S_OK);

    OrvaTestResetRegistry();
    // An unset variable was saved as an empty string, so in that case it simply stays unset.
    if (!savedRegistryFile.empty())
        setenv("ORVA_REGISTRY", savedRegistryFile.c_str(), 1);
}

}  // namespace
