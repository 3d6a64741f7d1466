/*
 * Looks up a source filter's CLSID in the registry, first by the file's extension and then by its
 * contents. FindSourceFilter opens the file before either lookup, so a missing file fails even
 * when its extension is registered. The second lookup walks the stream entries, compares their
 * check-byte values with the file, and stops at the first match that also names a usable filter.
 */
#include "platform/graph/source_lookup.h"
#include "platform/common/wide_string.h"

#include <string>
#include <vector>

#include "platform/graph/check_bytes.h"
#include "platform/graph/graph_codes.h"

namespace {


// Registry key names are at most this long.
constexpr DWORD kMaxKeyNameChars = 256;
// A check-byte string or a value name longer than this is no entry of ours.
constexpr DWORD kMaxValueNameChars = 256;
constexpr DWORD kMaxValueBytes = 64 * 1024;

const WCHAR kMediaTypeKey[] = OLESTR("Media Type\\");
const WCHAR kExtensionsKey[] = OLESTR("Media Type\\Extensions\\");
const WCHAR kSourceFilterValue[] = OLESTR("Source Filter");


WString TextFromBytes(const std::vector<BYTE>& data, DWORD cbData)
{
    // An odd last byte is dropped (7 bytes give 3 characters). Registry strings may or may not
    // include their terminator, so the text is cut at the first null if there is one. cbData must
    // not exceed the size of data.
    WString text(cbData / sizeof(WCHAR), 0);
    std::memcpy(&text[0], data.data(), text.size() * sizeof(WCHAR));
    const size_t end = text.find(WCHAR(0));
    if (end != WString::npos)
        text.resize(end);
    return text;
}

// The "Source Filter" CLSID of an open key.
bool SourceFilterOf(HKEY hKey, CLSID* pclsid)
{
    std::vector<BYTE> data(kMaxValueBytes);
    DWORD dwType = REG_NONE;
    DWORD cbData = kMaxValueBytes;
    // A value over kMaxValueBytes makes the query fail and counts as absent, as does any type but
    // REG_SZ.
    if (RegQueryValueExW(hKey, kSourceFilterValue, nullptr, &dwType, data.data(), &cbData) != ERROR_SUCCESS ||
        dwType != REG_SZ)
        return false;
    return SUCCEEDED(CLSIDFromString(TextFromBytes(data, cbData).c_str(), pclsid));
}

bool ExtensionSourceFilter(LPCWSTR pszFile, CLSID* pclsid)
{
    const WString file(pszFile);
    const size_t dot = file.rfind(WCHAR('.'));
    const size_t separator = file.find_last_of(OLESTR("/\\"));
    // A dot before the last separator belongs to a directory: in C:\a.b\file the dot is at 4 and
    // the separator at 6, so there is no extension.
    if (dot == WString::npos || (separator != WString::npos && dot < separator))
        return false;
    // The dot stays in the key name, as in ".avi".
    const WString path = kExtensionsKey + file.substr(dot);
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, &hKey) != ERROR_SUCCESS)
        return false;
    const bool bFound = SourceFilterOf(hKey, pclsid);
    RegCloseKey(hKey);
    return bFound;
}

// Whether any check-byte value of the open entry key matches the source.
bool EntryMatches(HKEY hKey, CByteSource& source)
{
    std::vector<WCHAR> name(kMaxValueNameChars + 1);
    std::vector<BYTE> data(kMaxValueBytes);
    for (DWORD i = 0;; i++) {
        // Both sizes are in-out parameters that the call overwrites, so they are set again for
        // each value.
        DWORD cchName = kMaxValueNameChars + 1;
        DWORD cbData = kMaxValueBytes;
        DWORD dwType = REG_NONE;
        const LONG lResult = RegEnumValueW(hKey, i, name.data(), &cchName, nullptr, &dwType, data.data(), &cbData);
        // A value too long for a check-byte string is skipped.
        if (lResult == ERROR_MORE_DATA)
            continue;
        // The end of the values arrives here as ERROR_NO_MORE_ITEMS; other errors also mean no
        // match.
        if (lResult != ERROR_SUCCESS)
            return false;
        if (dwType != REG_SZ)
            continue;
        // Registry value names ignore case, so the comparison does too.
        if (lstrcmpiW(name.data(), kSourceFilterValue) == 0)
            continue;
        if (MatchCheckBytes(TextFromBytes(data, cbData).c_str(), source) == S_OK)
            return true;
    }
}

bool CheckBytesSourceFilter(CByteSource& source, CLSID* pclsid)
{
    const WString streamKey = kMediaTypeKey + GuidString(MEDIATYPE_Stream);
    HKEY hStream = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, streamKey.c_str(), 0, KEY_ENUMERATE_SUB_KEYS, &hStream) != ERROR_SUCCESS)
        return false;
    bool bFound = false;
    std::vector<WCHAR> name(kMaxKeyNameChars + 1);
    for (DWORD i = 0; !bFound; i++) {
        DWORD cchName = kMaxKeyNameChars + 1;
        const LONG lResult = RegEnumKeyExW(hStream, i, name.data(), &cchName, nullptr, nullptr, nullptr, nullptr);
        if (lResult == ERROR_MORE_DATA)
            continue;
        if (lResult != ERROR_SUCCESS)
            break;
        HKEY hEntry = nullptr;
        if (RegOpenKeyExW(hStream, name.data(), 0, KEY_QUERY_VALUE, &hEntry) != ERROR_SUCCESS)
            continue;
        // An entry that matches but has no readable "Source Filter" does not end the search; the
        // next key is tried.
        bFound = EntryMatches(hEntry, source) && SourceFilterOf(hEntry, pclsid);
        RegCloseKey(hEntry);
    }
    RegCloseKey(hStream);
    return bFound;
}

}  // namespace

HRESULT FindSourceFilter(LPCWSTR pszFile, CLSID* pclsid)
{
    if (pszFile == nullptr || pclsid == nullptr)
        return E_POINTER;
    CFileByteSource source;
    const HRESULT hr = source.Open(pszFile);
    if (FAILED(hr))
        return hr;
    // The extension wins, and the check bytes are compared only when it yields no CLSID.
    if (ExtensionSourceFilter(pszFile, pclsid) || CheckBytesSourceFilter(source, pclsid))
        return S_OK;
    return VFW_E_UNSUPPORTED_STREAM;
}
