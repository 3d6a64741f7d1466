// Registration of a module's classes: the COM class key of every template and
// its filter-mapper entry.
#include <string>

#include "platform/base/classfactory.h"
#include "platform/common/wide_string.h"

namespace {


// Braces, 32 hexadecimal digits, four hyphens and the terminator.
// The longest module path asked of the system (the Windows long-path limit).
constexpr DWORD kMaxModulePath = 32768;

const WCHAR kClassKeyPrefix[] = OLESTR("CLSID\\");
const WCHAR kInprocServerKey[] = OLESTR("InprocServer32");
const WCHAR kThreadingModelValue[] = OLESTR("ThreadingModel");
// "Both" lets COM create the object directly in a single-threaded or a multi-threaded apartment,
// without a proxy.
const WCHAR kThreadingModel[] = OLESTR("Both");


// Doubles the buffer until the path fits. The sizes tried run 260, 520 and so on up to 33280, the
// first at or above kMaxModulePath; if that is still too small the result is
// ERROR_INSUFFICIENT_BUFFER.
HRESULT ModulePath(WString& path)
{
    // For a null handle GetModuleFileNameW would give the path of the process's executable, not of
    // this module.
    HMODULE hModule = g_hInst;
#ifndef _WIN32
    // Our layer names a module by any address inside it, so a module whose
    // entry point was never called still finds its own path.
    static const char kAddressInModule = 0;
    if (hModule == nullptr)
        hModule = reinterpret_cast<HMODULE>(const_cast<char*>(&kAddressInModule));
#endif
    path.assign(MAX_PATH, 0);
    for (;;) {
        const DWORD cch = GetModuleFileNameW(hModule, &path[0], static_cast<DWORD>(path.size()));
        if (cch == 0) {
            const DWORD dwError = GetLastError();
            // HRESULT_FROM_WIN32(0) is S_OK, so a failure without an error code has to become
            // E_FAIL.
            return dwError != 0 ? HRESULT_FROM_WIN32(dwError) : E_FAIL;
        }
        // A truncated path returns the full buffer size, a complete one its length without the
        // terminator. Only a strictly smaller count therefore means success.
        if (cch < path.size()) {
            path.resize(cch);
            return S_OK;
        }
        if (path.size() >= kMaxModulePath)
            return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
        path.assign(path.size() * 2, 0);
    }
}

// Sets the REG_SZ value pName (null: the default value) of HKEY_CLASSES_ROOT\key.
HRESULT SetStringValue(const WString& key, LPCWSTR pName, const WString& data)
{
    HKEY hKey = nullptr;
    LONG lResult = RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_ALL_ACCESS, nullptr, &hKey, nullptr);
    if (lResult != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(lResult);
    // REG_SZ data is counted in bytes with its terminator: "Both" takes (4 + 1) * 2 = 10 bytes.
    const DWORD cbData = static_cast<DWORD>((data.size() + 1) * sizeof(WCHAR));
    lResult = RegSetValueExW(hKey, pName, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()), cbData);
    RegCloseKey(hKey);
    return lResult == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(lResult);
}

// Writes three values: the name as default of the class key, the module path as default of its
// InprocServer32 subkey, and the threading model beside that path. It stops at the first failure
// and leaves the undoing to KitRegisterServer.
HRESULT RegisterClassKey(const CFactoryTemplate& factoryTemplate, const WString& modulePath)
{
    const WString classKey = kClassKeyPrefix + GuidString(*factoryTemplate.m_ClsID);
    // A string cannot be built from a null pointer, so a template without a name registers an
    // empty one.
    const WString name = factoryTemplate.m_Name != nullptr ? factoryTemplate.m_Name : OLESTR("");
    HRESULT hr = SetStringValue(classKey, nullptr, name);
    if (FAILED(hr))
        return hr;
    const WString serverKey = classKey + OLESTR("\\") + kInprocServerKey;
    hr = SetStringValue(serverKey, nullptr, modulePath);
    if (FAILED(hr))
        return hr;
    return SetStringValue(serverKey, kThreadingModelValue, kThreadingModel);
}

HRESULT UnregisterClassKey(const CFactoryTemplate& factoryTemplate)
{
    const WString classKey = kClassKeyPrefix + GuidString(*factoryTemplate.m_ClsID);
    // The whole tree goes, because the class key has the InprocServer32 subkey beneath it.
    const LONG lResult = RegDeleteTreeW(HKEY_CLASSES_ROOT, classKey.c_str());
    // A key that is already absent counts as removed, so unregistering twice succeeds, as does
    // undoing a registration that stopped early.
    if (lResult == ERROR_SUCCESS || lResult == ERROR_FILE_NOT_FOUND)
        return S_OK;
    return HRESULT_FROM_WIN32(lResult);
}

HRESULT MapFilter(IFilterMapper2* pMapper, REFCLSID clsid, LPCWSTR pName, const AMOVIESETUP_FILTER* pSetup,
                  BOOL bRegister)
{
    // Registering replaces what an earlier registration left; a filter that
    // was never registered is no error, an entry that stays is.
    HRESULT hr = pMapper->UnregisterFilter(nullptr, nullptr, clsid);
    if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
        hr = S_OK;
    if (!bRegister || FAILED(hr))
        return hr;
    REGFILTER2 rf2 = {};
    // Version 1 selects the cPins and rgPins members of the structure's union, which match the
    // AMOVIESETUP_PIN array.
    rf2.dwVersion = 1;
    rf2.dwMerit = pSetup->dwMerit;
    rf2.cPins = pSetup->nPins;
    rf2.rgPins = pSetup->lpPin;
    // The null category means the default one, the same that UnregisterFilter was given above, so
    // the next registration finds and replaces this entry.
    return pMapper->RegisterFilter(clsid, pName, nullptr, nullptr, nullptr, &rf2);
}

}  // namespace

HRESULT KitRegisterFilter(REFCLSID clsid, LPCWSTR pName, const AMOVIESETUP_FILTER* pSetup, BOOL bRegister)
{
    CheckPointer(pSetup, E_POINTER);
    // Success, including S_FALSE for a thread already initialised, must be balanced by
    // CoUninitialize. A failure such as RPC_E_CHANGED_MODE must not be, and the work still goes
    // on, since COM is then already running on the thread.
    const HRESULT hrCoInit = CoInitialize(nullptr);
    IFilterMapper2* pMapper = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                  reinterpret_cast<void**>(&pMapper));
    if (SUCCEEDED(hr)) {
        hr = MapFilter(pMapper, clsid, pName, pSetup, bRegister);
        // The mapper has to be released while COM is still initialised.
        pMapper->Release();
    }
    if (SUCCEEDED(hrCoInit))
        CoUninitialize();
    return hr;
}

namespace {

// Later steps dereference m_ClsID without a check, so a null one rejects the whole table. An empty
// table is valid even with a null pointer.
bool IsValidTable(const CFactoryTemplate* pTemplates, int cTemplates)
{
    if (cTemplates < 0 || (cTemplates > 0 && pTemplates == nullptr))
        return false;
    for (int i = 0; i < cTemplates; i++) {
        if (pTemplates[i].m_ClsID == nullptr)
            return false;
    }
    return true;
}

// Registering writes the class keys before the filter-mapper entries; unregistering runs the other
// way round. A mapper entry is thus added after, and removed before, the class key it refers to.
HRESULT RegisterOrUnregister(const CFactoryTemplate* pTemplates, int cTemplates, BOOL bRegister)
{
    if (bRegister) {
        WString modulePath;
        HRESULT hr = ModulePath(modulePath);
        if (FAILED(hr))
            return hr;
        for (int i = 0; i < cTemplates; i++) {
            hr = RegisterClassKey(pTemplates[i], modulePath);
            if (FAILED(hr))
                return hr;
        }
    }

    for (int i = 0; i < cTemplates; i++) {
        const CFactoryTemplate& factoryTemplate = pTemplates[i];
        const AMOVIESETUP_FILTER* pSetup = factoryTemplate.m_pAMovieSetup_Filter;
        // A template without filter setup gets its class key but no filter-mapper entry.
        if (pSetup == nullptr)
            continue;
        // The setup's own CLSID and name take precedence over those of the template.
        const CLSID& clsid = pSetup->clsID != nullptr ? *pSetup->clsID : *factoryTemplate.m_ClsID;
        LPCWSTR pName = pSetup->strName != nullptr ? pSetup->strName : factoryTemplate.m_Name;
        const HRESULT hr = KitRegisterFilter(clsid, pName, pSetup, bRegister);
        if (FAILED(hr))
            return hr;
    }

    if (!bRegister) {
        for (int i = 0; i < cTemplates; i++) {
            const HRESULT hr = UnregisterClassKey(pTemplates[i]);
            if (FAILED(hr))
                return hr;
        }
    }
    return S_OK;
}

}  // namespace

HRESULT KitRegisterServer(const CFactoryTemplate* pTemplates, int cTemplates, BOOL bRegister)
{
    if (!IsValidTable(pTemplates, cTemplates))
        return E_INVALIDARG;
    // The table has been checked by now, so a bad one is refused before anything is written.
    const HRESULT hr = RegisterOrUnregister(pTemplates, cTemplates, bRegister);
    // A registration that fails part-way is taken back whole: the classes
    // are left unregistered, not half written.
    if (bRegister && FAILED(hr))
        RegisterOrUnregister(pTemplates, cTemplates, FALSE);
    // The caller gets the error of the registration itself; the result of the undo is dropped.
    return hr;
}
