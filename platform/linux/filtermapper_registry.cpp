// Where the filter mapper keeps an entry, and reading an entry back.
#include <vector>

#include "platform/linux/dsuuids.h"
#include "platform/common/wide_string.h"
#include "platform/linux/filtermapper.h"

namespace {


const WCHAR kClassKeyPrefix[] = OLESTR("CLSID\\");
const WCHAR kInstanceKey[] = OLESTR("\\Instance\\");
const WCHAR kFriendlyNameValue[] = OLESTR("FriendlyName");
const WCHAR kFilterDataValue[] = OLESTR("FilterData");


// The value's bytes, or an error code: ERROR_FILE_NOT_FOUND for a missing
// value, ERROR_INVALID_PARAMETER for one of another type.
LONG QueryValue(HKEY hKey, LPCWSTR pName, DWORD dwWantedType, std::vector<BYTE>& data)
{
    DWORD dwType = REG_NONE;
    DWORD cbData = 0;
    // The first call passes no buffer and so reports only the type and the size in bytes.
    LONG lResult = RegQueryValueExW(hKey, pName, nullptr, &dwType, nullptr, &cbData);
    if (lResult != ERROR_SUCCESS)
        return lResult;
    if (dwType != dwWantedType)
        return ERROR_INVALID_PARAMETER;
    data.assign(cbData, 0);
    lResult = RegQueryValueExW(hKey, pName, nullptr, nullptr, data.data(), &cbData);
    // The value can be replaced between the two calls. A shorter one is trimmed to its size here;
    // a longer one gives ERROR_MORE_DATA, and then data must not be used.
    data.resize(cbData);
    return lResult;
}

WString StringFromBytes(const std::vector<BYTE>& data)
{
    // Only whole characters are taken, so an odd last byte is dropped: 7 bytes give 3 characters.
    WString text(data.size() / sizeof(WCHAR), 0);
    std::memcpy(&text[0], data.data(), text.size() * sizeof(WCHAR));
    // Up to the first terminator, present or not.
    const size_t end = text.find(WCHAR(0));
    if (end != WString::npos)
        text.resize(end);
    return text;
}

}  // namespace

WString OrvaFilterInstanceKey(const CLSID* pclsidCategory, LPCOLESTR szInstance, REFCLSID clsidFilter)
{
    const CLSID& category = pclsidCategory != nullptr ? *pclsidCategory : CLSID_LegacyAmFilterCategory;
    // The name is used as it is given. RegisterFilter and UnregisterFilter check it before they
    // build the path.
    const WString instance = szInstance != nullptr ? WString(szInstance) : GuidString(clsidFilter);
    return kClassKeyPrefix + GuidString(category) + kInstanceKey + instance;
}

HRESULT OrvaReadRegisteredFilter(const CLSID* pclsidCategory, LPCOLESTR szInstance, REFCLSID clsidFilter,
                                 WString* pName, CFilterData* pData)
{
    const WString path = OrvaFilterInstanceKey(pclsidCategory, szInstance, clsidFilter);
    HKEY hKey = nullptr;
    // Only values are read, so KEY_QUERY_VALUE is enough; a missing entry ends here with
    // ERROR_FILE_NOT_FOUND.
    LONG lResult = RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, &hKey);
    if (lResult != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(lResult);
    HRESULT hr = S_OK;
    std::vector<BYTE> data;
    // The name is handed out before FilterData is read, so *pName can be set even though the call
    // fails afterwards.
    if (pName != nullptr) {
        lResult = QueryValue(hKey, kFriendlyNameValue, REG_SZ, data);
        if (lResult == ERROR_SUCCESS)
            *pName = StringFromBytes(data);
        else
            hr = HRESULT_FROM_WIN32(lResult);
    }
    if (SUCCEEDED(hr) && pData != nullptr) {
        lResult = QueryValue(hKey, kFilterDataValue, REG_BINARY, data);
        if (lResult == ERROR_SUCCESS)
            hr = OrvaDecodeFilterData(data.data(), static_cast<DWORD>(data.size()), *pData);
        else
            hr = HRESULT_FROM_WIN32(lResult);
    }
    // Errors after the open are carried in hr instead of being returned at once, so that the key
    // is closed on each path.
    RegCloseKey(hKey);
    return hr;
}
