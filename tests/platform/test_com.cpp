// The COM layer: initialisation, task memory, BSTRs, GUID strings and
// CoCreateInstance through built-in classes and through the registry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "platform/linux/builtin_classes.h"
#include "platform/linux/com.h"
#include "platform/linux/registry.h"
#include "platform/linux/test_hooks.h"
#include "tests/platform/com_module/test_com_module.h"

namespace {

// Checks each service by calling it directly, and injects allocation failures by count through the
// test hooks. The tests up to GUID parsing stand alone; those on object creation share the
// CoCreate fixture, which initialises COM on the thread and resets the registry on both sides of a
// test. Creation is followed along two paths: a built-in creator, which records its arguments in
// g_lastCreate for the test to read back, and a module path that RegisterServer writes under the
// class's key. The built-in registration happens once per process, before any test runs, so the
// toy class is there for each fixture test.
ORVA_DEFINE_GUID(kTestGuid, 0x0123ABCD, 0xEF01, 0x2345, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45);
constexpr WCHAR kTestGuidString[] = OLESTR("{0123ABCD-EF01-2345-6789-ABCDEF012345}");

// ---- initialisation -------------------------------------------------------------

TEST(ComInit, CountsPerThreadAndRefusesAModelChange)
{
    // Initialisation is counted per thread, so a fresh thread gives a count of zero whatever other
    // tests did. Two calls succeed and the refused model change adds nothing, so two
    // CoUninitialize calls bring the count back to zero; only then is the other model accepted.
    std::thread([] {
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
        CoUninitialize();
        CoUninitialize();
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        CoUninitialize();
        // The first parameter is reserved and must be null. The refused call takes no count, so no
        // CoUninitialize follows it.
        int reserved = 0;
        EXPECT_EQ(CoInitializeEx(&reserved, COINIT_MULTITHREADED), E_INVALIDARG);
    }).join();
}

TEST(ComInit, CreatingNeedsComOnTheThreadOrAMultithreadedApartment)
{
    std::thread([] {
        // Starting from a non-null value, its own address, makes the later null check prove that
        // the failing call cleared the output.
        void* pv = &pv;
        EXPECT_EQ(CoCreateInstance(kTestGuid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &pv),
                  CO_E_NOTINITIALIZED);
        EXPECT_EQ(pv, nullptr);
    }).join();

    // A thread in the multithreaded apartment makes COM usable everywhere.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    // This thread doesn't initialise COM itself. Getting REGDB_E_CLASSNOTREG instead of
    // CO_E_NOTINITIALIZED shows that the call passed the initialisation check and went on to look
    // for the class.
    std::thread([] {
        void* pv = nullptr;
        EXPECT_EQ(CoCreateInstance(kTestGuid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &pv),
                  REGDB_E_CLASSNOTREG);
    }).join();
    // This has to follow the join: the other thread relies on the apartment that this thread's
    // initialisation keeps alive.
    CoUninitialize();
}

// ---- task memory and BSTRs ------------------------------------------------------

TEST(TaskMemory, AllocReallocFreeAndInjectedFailures)
{
    auto* p = static_cast<char*>(CoTaskMemAlloc(4));
    ASSERT_NE(p, nullptr);
    // Four bytes take in the terminator, so the string comparisons after the reallocation are
    // valid.
    std::memcpy(p, "abc", 4);
    p = static_cast<char*>(CoTaskMemRealloc(p, 1000));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "abc");

    // The two failures are used up by the next two calls, one allocation and one reallocation; the
    // third call succeeds. The failed reallocation's result is not assigned to p, which still owns
    // the old block and is freed below.
    OrvaTestFailTaskMemAllocs(2);
    EXPECT_EQ(CoTaskMemAlloc(8), nullptr);
    EXPECT_EQ(CoTaskMemRealloc(p, 2000), nullptr);  // the old block stays valid
    EXPECT_STREQ(p, "abc");
    void* pNext = CoTaskMemAlloc(8);
    EXPECT_NE(pNext, nullptr);
    CoTaskMemFree(pNext);
    CoTaskMemFree(p);
    CoTaskMemFree(nullptr);
    // A request for zero bytes still yields a real block, which has to be freed like any other.
    void* pZero = CoTaskMemAlloc(0);
    EXPECT_NE(pZero, nullptr);
    CoTaskMemFree(pZero);
}

TEST(Bstr, LayoutLengthsAndFailures)
{
    BSTR bstr = SysAllocString(OLESTR("orva"));
    ASSERT_NE(bstr, nullptr);
    DWORD cbPrefix;
    // The byte count sits in the four bytes just before the text. For \"orva\" it is 4 characters
    // of 2 bytes, 8, without the terminator.
    std::memcpy(&cbPrefix, reinterpret_cast<BYTE*>(bstr) - sizeof(DWORD), sizeof(DWORD));
    EXPECT_EQ(cbPrefix, 8u);
    EXPECT_EQ(SysStringLen(bstr), 4u);
    EXPECT_EQ(SysStringByteLen(bstr), 8u);
    EXPECT_EQ(bstr[4], 0);
    EXPECT_EQ(std::u16string(bstr), OLESTR("orva"));
    SysFreeString(bstr);

    // Embedded zeros count; a null source gives zeroed text.
    bstr = SysAllocStringLen(OLESTR("a\0b"), 3);
    EXPECT_EQ(SysStringLen(bstr), 3u);
    // Both strings are built with an explicit length, since the plain constructor would stop at
    // the embedded zero after one character.
    EXPECT_EQ(std::u16string(bstr, 3), std::u16string(OLESTR("a\0b"), 3));
    SysFreeString(bstr);
    // A length of 2 gives characters 0 and 1, with the terminator at index 2, so index 2 is still
    // readable.
    bstr = SysAllocStringLen(nullptr, 2);
    EXPECT_EQ(bstr[0], 0);
    EXPECT_EQ(bstr[2], 0);
    SysFreeString(bstr);
    // An odd byte count is kept exactly, while the character count rounds down: 3 / 2 = 1.
    bstr = SysAllocStringByteLen("xyz", 3);
    EXPECT_EQ(SysStringByteLen(bstr), 3u);
    EXPECT_EQ(SysStringLen(bstr), 1u);
    SysFreeString(bstr);

    // A null BSTR counts as an empty string: its length is 0 and freeing it does nothing.
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);

    // Only the next allocation fails; the one after it must work again.
    OrvaTestFailBstrAllocs(1);
    EXPECT_EQ(SysAllocString(OLESTR("x")), nullptr);
    bstr = SysAllocString(OLESTR("x"));
    EXPECT_NE(bstr, nullptr);
    SysFreeString(bstr);
}

// ---- GUID strings ------------------------------------------------------------------

TEST(GuidString, FormatAndBufferSize)
{
    // A GUID's text is 32 hex digits, 4 hyphens and 2 braces, 38 characters, so 39 with the
    // terminator. A buffer of exactly 39 is enough, and one of 38 gives 0.
    OLECHAR buffer[64];
    EXPECT_EQ(StringFromGUID2(kTestGuid, buffer, 64), 39);
    EXPECT_EQ(std::u16string(buffer), kTestGuidString);
    EXPECT_EQ(StringFromGUID2(IID_IClassFactory, buffer, 39), 39);
    EXPECT_EQ(std::u16string(buffer), OLESTR("{00000001-0000-0000-C000-000000000046}"));
    EXPECT_EQ(StringFromGUID2(kTestGuid, buffer, 38), 0);
    EXPECT_EQ(StringFromGUID2(kTestGuid, nullptr, 64), 0);

    LPOLESTR psz = nullptr;
    ASSERT_EQ(StringFromCLSID(kTestGuid, &psz), S_OK);
    EXPECT_EQ(std::u16string(psz), kTestGuidString);
    CoTaskMemFree(psz);
    // The string from StringFromCLSID comes from task memory, which is why CoTaskMemFree releases
    // it above and why this hook makes the call fail.
    OrvaTestFailTaskMemAllocs(1);
    EXPECT_EQ(StringFromCLSID(kTestGuid, &psz), E_OUTOFMEMORY);
}

TEST(GuidString, Parse)
{
    CLSID clsid;
    // Lower-case digits are accepted and give the same value as the upper-case text.
    ASSERT_EQ(CLSIDFromString(OLESTR("{0123abcd-ef01-2345-6789-abcdef012345}"), &clsid), NOERROR);
    EXPECT_EQ(clsid, kTestGuid);
    IID iid;
    ASSERT_EQ(IIDFromString(kTestGuidString, &iid), S_OK);
    EXPECT_EQ(iid, kTestGuid);

    // Among the faults are missing braces, one digit too few or too many, trailing text, a wrong
    // separator, a non-hex letter and a space in a digit's place. A parser that checks only the
    // length would let several of them through.
    LPCWSTR const bad[] = {
        OLESTR(""),
        OLESTR("0123ABCD-EF01-2345-6789-ABCDEF012345"),
        OLESTR("{0123ABCD-EF01-2345-6789-ABCDEF01234}"),
        OLESTR("{0123ABCD-EF01-2345-6789-ABCDEF0123456}"),
        OLESTR("{0123ABCD-EF01-2345-6789-ABCDEF012345}x"),
        OLESTR("{0123ABCD_EF01-2345-6789-ABCDEF012345}"),
        OLESTR("{0123ABCG-EF01-2345-6789-ABCDEF012345}"),
        OLESTR("{0123ABCD-EF01-2345-6789-ABCDEF01234 }"),
        OLESTR("CLSID_Something"),
    };
    for (LPCWSTR s : bad) {
        // Filled with a valid GUID on each pass, so that the reset to GUID_NULL is seen for every
        // bad string. The two parsers report the same fault with different codes.
        clsid = kTestGuid;
        EXPECT_EQ(CLSIDFromString(s, &clsid), CO_E_CLASSSTRING);
        EXPECT_EQ(clsid, GUID_NULL);
        EXPECT_EQ(IIDFromString(s, &iid), E_INVALIDARG);
    }
}

// ---- CoCreateInstance ------------------------------------------------------------------

ORVA_DEFINE_GUID(CLSID_BuiltinToy, 0x77A0B1C2, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66);
// No built-in creator is registered for this class, so it can be found only when a test writes a
// server path for it.
ORVA_DEFINE_GUID(CLSID_Unregistered, 0x77A0B1C2, 0x2222, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66);

// The arguments of the latest CreateToy call and the number of calls since the record was last
// reset.
struct CCreateCall {
    LPUNKNOWN m_pOuter = nullptr;
    IID m_iid = GUID_NULL;
    int m_cCalls = 0;
};
// Global because a creator is a plain function with no context argument; the test resets it before
// the call it wants to observe.
CCreateCall g_lastCreate;
// Has two uses: its address is the \"object\" that both creators return, and its value tells which
// ran last, 1 for CreateToy and 2 for CreateToyV2.
int g_nToyVersion = 0;

// Stores the outer pointer and interface id without using them, so callers may pass any
// recognisable address as outer.
HRESULT CreateToy(LPUNKNOWN outer, REFIID riid, void** ppv)
{
    g_lastCreate.m_pOuter = outer;
    g_lastCreate.m_iid = riid;
    ++g_lastCreate.m_cCalls;
    *ppv = &g_nToyVersion;  // stands for an object: the test only compares it
    g_nToyVersion = 1;
    return S_OK;
}

// Offered only as a second registration for the toy class. If it ever replaced CreateToy,
// g_nToyVersion would become 2.
HRESULT CreateToyV2(LPUNKNOWN, REFIID, void** ppv)
{
    *ppv = &g_nToyVersion;
    g_nToyVersion = 2;
    return S_OK;
}

// Registers a built-in class during static initialisation, as the layer's
// own classes do.
const HRESULT g_hrStaticRegistration = OrvaRegisterBuiltinClass(CLSID_BuiltinToy, CreateToy);

class CoCreate : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The variable goes first, so that the emptied registry is not tied to a file named by the
        // environment.
        unsetenv("ORVA_REGISTRY");
        OrvaTestResetRegistry();
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    }
    void TearDown() override
    {
        CoUninitialize();
        OrvaTestResetRegistry();
    }

    // Points the class's InprocServer32 default value at a module path.
    static void RegisterServer(REFCLSID clsid, const std::string& modulePath)
    {
        OLECHAR guid[39];
        StringFromGUID2(clsid, guid, 39);
        const std::u16string key = std::u16string(OLESTR("CLSID\\")) + guid + OLESTR("\\InprocServer32");
        // Widens each byte to one UTF-16 unit, which is right for ASCII paths only.
        std::u16string path(modulePath.begin(), modulePath.end());
        HKEY hKey;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, &hKey, nullptr),
                  ERROR_SUCCESS);
        // The null name selects the key's default value. The size counts the terminator, so even
        // an empty path stores 2 bytes.
        ASSERT_EQ(RegSetValueExW(hKey, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                 static_cast<DWORD>((path.size() + 1) * sizeof(WCHAR))),
                  ERROR_SUCCESS);
        RegCloseKey(hKey);
    }
};

TEST_F(CoCreate, BuiltinClassGetsOuterAndInterface)
{
    EXPECT_EQ(g_hrStaticRegistration, S_OK);
    int outer = 0;
    void* pv = nullptr;
    // Cleared here so that a call count of 1 belongs to the creation below.
    g_lastCreate = CCreateCall();
    ASSERT_EQ(CoCreateInstance(CLSID_BuiltinToy, reinterpret_cast<LPUNKNOWN>(&outer), CLSCTX_INPROC_SERVER,
                               IID_IClassFactory, &pv),
              S_OK);
    EXPECT_EQ(pv, &g_nToyVersion);
    EXPECT_EQ(g_lastCreate.m_cCalls, 1);
    EXPECT_EQ(g_lastCreate.m_pOuter, reinterpret_cast<LPUNKNOWN>(&outer));
    EXPECT_EQ(g_lastCreate.m_iid, IID_IClassFactory);

    // A second registration leaves the first in place.
    EXPECT_EQ(OrvaRegisterBuiltinClass(CLSID_BuiltinToy, CreateToyV2), S_FALSE);
    ASSERT_EQ(CoCreateInstance(CLSID_BuiltinToy, nullptr, CLSCTX_ALL, IID_IUnknown, &pv), S_OK);
    EXPECT_EQ(g_nToyVersion, 1);
    EXPECT_EQ(OrvaRegisterBuiltinClass(CLSID_BuiltinToy, CreateToy), S_FALSE);
    EXPECT_EQ(OrvaRegisterBuiltinClass(CLSID_BuiltinToy, nullptr), E_POINTER);
}

TEST_F(CoCreate, UnregisteredAndBadArguments)
{
    void* pv = &pv;
    EXPECT_EQ(CoCreateInstance(CLSID_Unregistered, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &pv),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(pv, nullptr);
    // The class is built in, but the context asks for a local server alone, so the in-process
    // creator must not be used.
    EXPECT_EQ(CoCreateInstance(CLSID_BuiltinToy, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, &pv),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoCreateInstance(CLSID_BuiltinToy, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr), E_POINTER);

    // A class key without a server path is not a registration either.
    RegisterServer(CLSID_Unregistered, "");
    EXPECT_EQ(CoCreateInstance(CLSID_Unregistered, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &pv),
              REGDB_E_CLASSNOTREG);
}

TEST_F(CoCreate, ModulesThatCannotServe)
{
    void* pv = nullptr;
    // Each RegisterServer call overwrites the path before it, so one class id serves both cases: a
    // library that can't be loaded and one that loads without the needed entry point.
    RegisterServer(CLSID_Unregistered, "/nonexistent/orva-module.so");
    EXPECT_EQ(CoCreateInstance(CLSID_Unregistered, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &pv),
              CO_E_DLLNOTFOUND);
    // A library that loads but exports no DllGetClassObject.
    RegisterServer(CLSID_Unregistered, "libm.so.6");
    EXPECT_EQ(CoCreateInstance(CLSID_Unregistered, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &pv),
              CO_E_ERRORINDLL);
}

TEST_F(CoCreate, ThroughTheRegistryAndTheModulesClassFactory)
{
#ifndef ORVA_TEST_COM_MODULE
    GTEST_SKIP() << "built without the test module";
#else
    // Creation now goes from the registry's path to the module's DllGetClassObject, and from there
    // to its class factory.
    RegisterServer(CLSID_OrvaTestObject, ORVA_TEST_COM_MODULE);
    IOrvaTestValue* pValue = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_OrvaTestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IOrvaTestValue,
                               reinterpret_cast<void**>(&pValue)),
              S_OK);
    ASSERT_NE(pValue, nullptr);
    EXPECT_EQ(pValue->GetValue(), kOrvaTestObjectValue);
    // A count of 0 shows that the caller held the only reference, so nothing along the creation
    // path kept one.
    EXPECT_EQ(pValue->Release(), 0u);

    // The factory's own answers come through unchanged.
    void* pv = &pv;
    EXPECT_EQ(CoCreateInstance(CLSID_OrvaTestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IClassFactory, &pv),
              E_NOINTERFACE);
    EXPECT_EQ(pv, nullptr);
    int outer = 0;
    EXPECT_EQ(CoCreateInstance(CLSID_OrvaTestObject, reinterpret_cast<LPUNKNOWN>(&outer), CLSCTX_INPROC_SERVER,
                               IID_IUnknown, &pv),
              CLASS_E_NOAGGREGATION);
    // The module serves one class only.
    RegisterServer(CLSID_Unregistered, ORVA_TEST_COM_MODULE);
    // The module loads and has its entry point, so the refusal is its own answer and differs from
    // REGDB_E_CLASSNOTREG.
    EXPECT_EQ(CoCreateInstance(CLSID_Unregistered, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &pv),
              CLASS_E_CLASSNOTAVAILABLE);
#endif
}

}  // namespace
