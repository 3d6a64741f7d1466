// CoCreateInstance: the layer's built-in classes, then in-process servers
// found through HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/builtin_classes.h"
#include "platform/linux/test_hooks.h"
#include "platform/linux/com.h"
#include "platform/linux/com_state.h"
#include "platform/linux/registry.h"

namespace {

constexpr char kGetClassObjectExport[] = "DllGetClassObject";
constexpr size_t kGuidStringBuffer = 39;
constexpr DWORD kInprocContexts = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;

struct CBuiltinClass {
    CLSID m_clsid;
    ORVA_BUILTIN_CREATE m_pfnCreate;
};

struct CClassTables {
    std::mutex m_mutex;
    std::vector<CBuiltinClass> m_builtins;
    // Loading a module runs its initialisers, which may register built-in
    // classes or create objects: the servers have a lock of their own.
    std::recursive_mutex m_serversMutex;
    std::map<std::u16string, HMODULE> m_servers;  // loaded modules by path, kept loaded
};

// Function-local and never destroyed: classes register during static
// initialisation, and objects may be created while the process exits.
CClassTables& Tables()
{
    static CClassTables* s_pTables = new CClassTables;
    return *s_pTables;
}

ORVA_BUILTIN_CREATE FindBuiltin(REFCLSID rclsid)
{
    CClassTables& tables = Tables();
    std::lock_guard<std::mutex> lock(tables.m_mutex);
    for (const auto& entry : tables.m_builtins) {
        if (IsEqualCLSID(entry.m_clsid, rclsid))
            return entry.m_pfnCreate;
    }
    return nullptr;
}

// The default value of the class's InprocServer32 key, or an empty string.
std::u16string InprocServerPath(REFCLSID rclsid)
{
    OLECHAR clsid[kGuidStringBuffer];
    StringFromGUID2(rclsid, clsid, kGuidStringBuffer);
    const std::u16string keyPath = std::u16string(OLESTR("CLSID\\")) + clsid + OLESTR("\\InprocServer32");
    HKEY hKey;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, KEY_QUERY_VALUE, &hKey) != ERROR_SUCCESS)
        return std::u16string();
    std::u16string path;
    DWORD dwType = REG_NONE;
    DWORD cbData = 0;
    if (RegQueryValueExW(hKey, nullptr, nullptr, &dwType, nullptr, &cbData) == ERROR_SUCCESS &&
        (dwType == REG_SZ || dwType == REG_EXPAND_SZ) && cbData >= sizeof(WCHAR)) {
        std::vector<WCHAR> data(cbData / sizeof(WCHAR) + 1, 0);
        if (RegQueryValueExW(hKey, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()), &cbData) ==
            ERROR_SUCCESS)
            path = data.data();  // up to the first terminator, present or not
    }
    RegCloseKey(hKey);
    return path;
}

HRESULT GetServerEntry(const std::u16string& path, LPFNGETCLASSOBJECT& pfnGetClassObject)
{
    CClassTables& tables = Tables();
    std::lock_guard<std::recursive_mutex> lock(tables.m_serversMutex);
    HMODULE& hModule = tables.m_servers[path];
    if (!hModule)
        hModule = LoadLibraryW(path.c_str());
    if (!hModule) {
        tables.m_servers.erase(path);
        return CO_E_DLLNOTFOUND;
    }
    // The exported entry point goes through the generic function pointer type.
    FARPROC pfn = GetProcAddress(hModule, kGetClassObjectExport);
    if (!pfn)
        return CO_E_ERRORINDLL;
    pfnGetClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(reinterpret_cast<void (*)()>(pfn));
    return S_OK;
}

}  // namespace

HRESULT OrvaRegisterBuiltinClass(REFCLSID clsid, HRESULT (*create)(LPUNKNOWN outer, REFIID riid, void** ppv))
{
    if (!create)
        return E_POINTER;
    CClassTables& tables = Tables();
    std::lock_guard<std::mutex> lock(tables.m_mutex);
    // The first registration stays: a program registers its classes before
    // it loads a module whose own copy of the base classes would register
    // them again, and that module may be unloaded later.
    for (auto& entry : tables.m_builtins) {
        if (IsEqualCLSID(entry.m_clsid, clsid))
            return S_FALSE;
    }
    tables.m_builtins.push_back({clsid, create});
    return S_OK;
}

HRESULT OrvaTestReplaceBuiltinClass(REFCLSID clsid, HRESULT (*create)(LPUNKNOWN outer, REFIID riid, void** ppv))
{
    if (!create)
        return E_POINTER;
    CClassTables& tables = Tables();
    std::lock_guard<std::mutex> lock(tables.m_mutex);
    for (auto& entry : tables.m_builtins) {
        if (IsEqualCLSID(entry.m_clsid, clsid)) {
            entry.m_pfnCreate = create;
            return S_OK;
        }
    }
    tables.m_builtins.push_back({clsid, create});
    return S_OK;
}

STDAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (!OrvaComIsInitialized())
        return CO_E_NOTINITIALIZED;
    if (!(dwClsContext & kInprocContexts))
        return REGDB_E_CLASSNOTREG;

    if (ORVA_BUILTIN_CREATE pfnCreate = FindBuiltin(rclsid))
        return pfnCreate(pUnkOuter, riid, ppv);

    const std::u16string path = InprocServerPath(rclsid);
    if (path.empty())
        return REGDB_E_CLASSNOTREG;
    LPFNGETCLASSOBJECT pfnGetClassObject = nullptr;
    HRESULT hr = GetServerEntry(path, pfnGetClassObject);
    if (FAILED(hr))
        return hr;
    IClassFactory* pFactory = nullptr;
    hr = pfnGetClassObject(rclsid, IID_IClassFactory, reinterpret_cast<void**>(&pFactory));
    if (FAILED(hr))
        return hr;
    if (!pFactory)
        return E_UNEXPECTED;
    hr = pFactory->CreateInstance(pUnkOuter, riid, ppv);
    pFactory->Release();
    return hr;
}
