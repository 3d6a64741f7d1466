// The filter mapper that our layer stands in for (CLSID_FilterMapper2). Its
// IFilterMapper2 keeps each entry under HKEY_CLASSES_ROOT as the system does:
// CLSID\{category}\Instance\{instance} with the values FriendlyName, CLSID and
// FilterData, where the category is the legacy filter category unless the
// caller names another and the instance is the filter's CLSID unless the
// caller names one. FilterData is a blob of our own format (merit and pins),
// which the functions below write and read back.
#pragma once

#include <string>
#include <vector>

#include "platform/linux/com.h"
#include "platform/linux/dsstructs.h"
#include "platform/linux/registry.h"
#include "platform/linux/strmif.h"

// Makes the mapper reachable through CoCreateInstance(CLSID_FilterMapper2), as
// on Windows. The layer does this itself when it is loaded; calling it again
// changes nothing.
HRESULT OrvaRegisterBuiltinFilterMapper();

// What a FilterData blob holds, in the form of a version 2 registration.
struct CFilterDataType {
    GUID m_clsMajorType;
    GUID m_clsMinorType;
};

struct CFilterDataPin {
    DWORD m_dwFlags;                     // REG_PINFLAG_B_*
    UINT m_cInstances;
    std::basic_string<WCHAR> m_strName;  // from version 1 registrations; empty otherwise
    std::vector<CFilterDataType> m_types;
    std::vector<REGPINMEDIUM> m_mediums;
    bool m_bHasCategory;
    GUID m_clsPinCategory;
};

struct CFilterData {
    DWORD m_dwMerit;
    std::vector<CFilterDataPin> m_pins;
};

// The blob of a registration (REGFILTER2 version 1 or 2). Null pointers with
// non-zero counts: E_POINTER; another version or a count above the limits:
// E_INVALIDARG. A null major or minor type is stored as GUID_NULL.
HRESULT OrvaEncodeFilterData(const REGFILTER2* prf2, std::vector<BYTE>& blob);
// Reads a blob back; E_INVALIDARG for anything that is not a whole blob of
// this format.
HRESULT OrvaDecodeFilterData(const BYTE* pData, DWORD cbData, CFilterData& data);

// The key path of an entry below HKEY_CLASSES_ROOT, as RegisterFilter writes
// it (null category: the legacy filter category; null instance: the CLSID).
std::basic_string<WCHAR> OrvaFilterInstanceKey(const CLSID* pclsidCategory, LPCOLESTR szInstance,
                                               REFCLSID clsidFilter);
// Reads an entry back: its FriendlyName and decoded FilterData (either
// pointer may be null). HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when there
// is no such entry.
HRESULT OrvaReadRegisteredFilter(const CLSID* pclsidCategory, LPCOLESTR szInstance, REFCLSID clsidFilter,
                                 std::basic_string<WCHAR>* pName, CFilterData* pData);
