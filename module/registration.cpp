// Self-registration: the source-filter entry with its check-byte patterns,
// then the class key and the filter-mapper entry from the factory template.
#include <string>
#include <vector>

#include "filter/orva_splitter.h"
#include "platform/common/wide_string.h"
#include "module/registration.h"
#include "platform/base/classfactory.h"

namespace {

const WCHAR kMediaTypeKey[] = OLESTR("Media Type");
const WCHAR kExtensionsKey[] = OLESTR("Media Type\\Extensions");
const WCHAR kSourceFilterValue[] = OLESTR("Source Filter");

// The file extensions registration is handed; only the first is acted on.
const WCHAR* const kExtensions[] = {
    OLESTR(".mkv"), OLESTR(".mka"), OLESTR(".mks"), OLESTR(".avi"),  OLESTR(".divx"), OLESTR(".ts"),
    OLESTR(".m2ts"), OLESTR(".mpg"), OLESTR(".mp4"), OLESTR(".mov"), OLESTR(".flv"),  OLESTR(".webm"),
};


WString Join(const WString& key, const WString& subkey)
{
    return subkey.empty() ? key : key + OLESTR("\\") + subkey;
}

HRESULT FromRegResult(LONG result)
{
    return result == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(result);
}

HRESULT SetRegValue(const WString& key, const WString& subkey, const WString& name, const WString& data)
{
    HKEY hKey = nullptr;
    LONG result = RegCreateKeyExW(HKEY_CLASSES_ROOT, Join(key, subkey).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, &hKey, nullptr);
    if (result != ERROR_SUCCESS) {
        return FromRegResult(result);
    }
    if (!data.empty()) {
        result = RegSetValueExW(hKey, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                                DWORD((data.size() + 1) * sizeof(WCHAR)));
    }
    RegCloseKey(hKey);
    return FromRegResult(result);
}

// A key's values, kept so that a key deleted by a registration that fails
// later can be written back.
struct CSavedKey {
    struct CValue {
        WString name;
        DWORD type;
        std::vector<BYTE> data;
    };
    WString path;
    std::vector<CValue> values;
};

// The values of an open key; false when they cannot all be read.
bool SaveValues(HKEY hKey, CSavedKey* pSaved)
{
    DWORD cValues = 0, cchMaxName = 0, cbMaxData = 0;
    if (RegQueryInfoKeyW(hKey, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &cValues, &cchMaxName,
                         &cbMaxData, nullptr, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    for (DWORD i = 0; i < cValues; ++i) {
        CSavedKey::CValue value;
        value.name.assign(cchMaxName + 1, 0);
        value.data.assign(cbMaxData, 0);
        DWORD cchName = cchMaxName + 1;
        DWORD cbData = cbMaxData;
        if (RegEnumValueW(hKey, i, &value.name[0], &cchName, nullptr, &value.type, value.data.data(), &cbData) !=
            ERROR_SUCCESS) {
            return false;
        }
        value.name.resize(cchName);
        value.data.resize(cbData);
        pSaved->values.push_back(std::move(value));
    }
    return true;
}

// Deletes HKEY_CLASSES_ROOT\key\subkey (which has no subkeys) and keeps its
// values in *pSaved; a missing key is nothing to remove.
HRESULT DeleteRegSubkey(const WString& key, const WString& subkey, std::vector<CSavedKey>* pSaved = nullptr)
{
    const WString path = Join(key, subkey);
    HKEY hKey = nullptr;
    LONG result = RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &hKey);
    if (result == ERROR_FILE_NOT_FOUND) {
        return S_OK;
    }
    if (result != ERROR_SUCCESS) {
        return FromRegResult(result);
    }
    CSavedKey saved;
    saved.path = path;
    const bool bSaved = !pSaved || SaveValues(hKey, &saved);
    RegCloseKey(hKey);
    if (!bSaved) {
        return E_FAIL;
    }
    result = RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_ALL_ACCESS, &hKey);
    if (result == ERROR_SUCCESS) {
        result = RegDeleteKeyW(hKey, subkey.c_str());
        RegCloseKey(hKey);
    }
    if (result == ERROR_FILE_NOT_FOUND) {
        return S_OK;
    }
    if (result == ERROR_SUCCESS && pSaved) {
        pSaved->push_back(std::move(saved));
    }
    return FromRegResult(result);
}

void RestoreKeys(const std::vector<CSavedKey>& keys)
{
    for (const CSavedKey& key : keys) {
        HKEY hKey = nullptr;
        if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &hKey, nullptr) != ERROR_SUCCESS) {
            continue;
        }
        for (const CSavedKey::CValue& value : key.values) {
            RegSetValueExW(hKey, value.name.c_str(), 0, value.type, value.data.data(), DWORD(value.data.size()));
        }
        RegCloseKey(hKey);
    }
}

WString SourceFilterParentKey()
{
    return Join(kMediaTypeKey, GuidString(MEDIATYPE_Stream));
}

// The check bytes and the source filter under MEDIATYPE_Stream; the first
// failure of a write.
HRESULT WriteSourceFilterEntry()
{
    const WString parent = SourceFilterParentKey();
    const WString subtype = GuidString(MEDIASUBTYPE_ORVASource);
    const std::vector<WString> patterns = CheckBytePatterns();
    for (size_t i = 0; i < patterns.size(); ++i) {
        const std::string number = std::to_string(i);
        const HRESULT hr = SetRegValue(parent, subtype, WString(number.begin(), number.end()), patterns[i]);
        if (FAILED(hr)) {
            return hr;
        }
    }
    return SetRegValue(parent, subtype, kSourceFilterValue, GuidString(CLSID_ORVASplitter));
}

HRESULT RemoveSourceFilterEntry()
{
    return DeleteRegSubkey(SourceFilterParentKey(), GuidString(MEDIASUBTYPE_ORVASource));
}

// Entries that would take files away from ours: one for the same subtype
// under a null major type, and the system's mapping of the first extension.
HRESULT RemoveShadowingEntries(std::vector<CSavedKey>* pSaved)
{
    const HRESULT hr = DeleteRegSubkey(Join(kMediaTypeKey, GuidString(GUID_NULL)),
                                       GuidString(MEDIASUBTYPE_ORVASource), pSaved);
    return FAILED(hr) ? hr : DeleteRegSubkey(kExtensionsKey, kExtensions[0], pSaved);
}

} // namespace

// Registration is whole or nothing: the first write that fails is returned,
// and what was written is removed again and what was deleted written back,
// so that a failed registration leaves the module unregistered (an earlier
// registration included) and every other entry as it was.
STDAPI DllRegisterServer()
{
    HRESULT hr = WriteSourceFilterEntry();
    std::vector<CSavedKey> removed;
    if (SUCCEEDED(hr)) {
        // Undoes its own part when it fails.
        hr = AMovieDllRegisterServer2(TRUE);
        if (SUCCEEDED(hr)) {
            hr = RemoveShadowingEntries(&removed);
            if (FAILED(hr)) {
                AMovieDllRegisterServer2(FALSE);
            }
        }
    }
    if (FAILED(hr)) {
        RemoveSourceFilterEntry();
        RestoreKeys(removed);
    }
    return hr;
}

STDAPI DllUnregisterServer()
{
    RemoveSourceFilterEntry();
    return AMovieDllRegisterServer2(FALSE);
}
