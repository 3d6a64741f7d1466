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

bool SetRegValue(const WString& key, const WString& subkey, const WString& name, const WString& data)
{
    HKEY hKey = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, Join(key, subkey).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &hKey, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    LONG result = ERROR_SUCCESS;
    if (!data.empty()) {
        result = RegSetValueExW(hKey, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                                DWORD((data.size() + 1) * sizeof(WCHAR)));
    }
    RegCloseKey(hKey);
    return result == ERROR_SUCCESS;
}

void DeleteRegSubkey(const WString& key, const WString& subkey)
{
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_ALL_ACCESS, &hKey) != ERROR_SUCCESS) {
        return; // a missing key is nothing to remove
    }
    if (!subkey.empty()) {
        RegDeleteKeyW(hKey, subkey.c_str());
    }
    RegCloseKey(hKey);
}

WString SourceFilterParentKey()
{
    return Join(kMediaTypeKey, GuidString(MEDIATYPE_Stream));
}

} // namespace

STDAPI DllRegisterServer()
{
    const WString parent = SourceFilterParentKey();
    const WString subtype = GuidString(MEDIASUBTYPE_ORVASource);
    const std::vector<WString> patterns = CheckBytePatterns();
    for (size_t i = 0; i < patterns.size(); ++i) {
        const std::string number = std::to_string(i);
        SetRegValue(parent, subtype, WString(number.begin(), number.end()), patterns[i]);
    }
    SetRegValue(parent, subtype, kSourceFilterValue, GuidString(CLSID_ORVASplitter));
    // An entry for the same subtype under a null major type would shadow ours.
    DeleteRegSubkey(Join(kMediaTypeKey, GuidString(GUID_NULL)), subtype);
    DeleteRegSubkey(kExtensionsKey, kExtensions[0]);
    return AMovieDllRegisterServer2(TRUE);
}

STDAPI DllUnregisterServer()
{
    DeleteRegSubkey(SourceFilterParentKey(), GuidString(MEDIASUBTYPE_ORVASource));
    return AMovieDllRegisterServer2(FALSE);
}
