// IFilterMapper2 over our registry, registered as the built-in class
// CLSID_FilterMapper2.
#include <atomic>
#include <new>
#include <vector>

#include "platform/linux/builtin_classes.h"
#include "platform/common/wide_string.h"
#include "platform/linux/dsuuids.h"
#include "platform/linux/filtermapper.h"

namespace {


// The category of categories: CreateCategory records a category below it.
ORVA_DEFINE_GUID(kActiveMovieCategories, 0xDA4E3DA0, 0xD07D, 0x11D0, 0xBD, 0x50, 0x00, 0xA0, 0xC9, 0x11, 0xCE,
                 0x86);

const WCHAR kFriendlyNameValue[] = OLESTR("FriendlyName");
const WCHAR kClsidValue[] = OLESTR("CLSID");
const WCHAR kFilterDataValue[] = OLESTR("FilterData");
const WCHAR kMeritValue[] = OLESTR("Merit");


// An instance name becomes one key name: not empty, no path separator.
bool IsValidInstance(LPCOLESTR szInstance)
{
    // A null name is valid because OrvaFilterInstanceKey then uses the filter's CLSID as the key
    // name.
    if (szInstance == nullptr)
        return true;
    const WString instance(szInstance);
    // An empty name would leave the path ending after "\Instance\", and a backslash would split
    // the name over several keys. Either way an entry would not be written to, or deleted from,
    // one key directly below Instance.
    return !instance.empty() && instance.find(WCHAR('\\')) == WString::npos;
}

// One key with its values, written whole: a key that this call created is
// removed again when a value cannot be written.
struct CRegValue {
    // Both pointers are borrowed: the name and the data must stay alive until WriteKey returns.
    LPCWSTR m_pName;
    DWORD m_dwType;
    const BYTE* m_pData;
    DWORD m_cbData;
};

// Opens or creates the key, sets the values in order and stops at the first failure. In a key that
// existed before, values set up to that point stay replaced; only a new key is rolled back.
HRESULT WriteKey(const WString& path, const std::vector<CRegValue>& values)
{
    HKEY hKey = nullptr;
    DWORD dwDisposition = 0;
    LONG lResult = RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_SET_VALUE, nullptr, &hKey, &dwDisposition);
    if (lResult != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(lResult);
    for (const CRegValue& value : values) {
        lResult = RegSetValueExW(hKey, value.m_pName, 0, value.m_dwType, value.m_pData, value.m_cbData);
        if (lResult != ERROR_SUCCESS)
            break;
    }
    RegCloseKey(hKey);
    // REG_CREATED_NEW_KEY means that the last key of the path is new, since a missing parent
    // implies a missing child. The removal goes through HKEY_CLASSES_ROOT because hKey was opened
    // with KEY_SET_VALUE alone.
    if (lResult != ERROR_SUCCESS && dwDisposition == REG_CREATED_NEW_KEY)
        RegDeleteTreeW(HKEY_CLASSES_ROOT, path.c_str());
    return lResult == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(lResult);
}

CRegValue StringValue(LPCWSTR pName, const WString& text)
{
    // The size is in bytes and counts the terminator: "Tee" gives (3 + 1) * 2 = 8. The result
    // points into text, so text must outlive its use.
    return {pName, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
            static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR))};
}

class CFilterMapper : public IFilterMapper2
{
public:
    // The count starts at zero; CreateFilterMapper takes the first reference itself.
    CFilterMapper() : m_cRef(0) {}
    virtual ~CFilterMapper() = default;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == nullptr)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IFilterMapper2)) {
            *ppv = static_cast<IFilterMapper2*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_cRef); }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The new count is kept in a local because m_cRef is gone once the object has deleted
        // itself. The atomic decrement lets just one of several releasing threads see zero.
        const LONG cRef = --m_cRef;
        if (cRef == 0)
            delete this;
        return static_cast<ULONG>(cRef);
    }

    STDMETHODIMP CreateCategory(REFCLSID clsidCategory, DWORD dwCategoryMerit, LPCWSTR Description) override
    {
        if (Description == nullptr)
            return E_POINTER;
        // With a null instance the category's own CLSID becomes the key name below the category of
        // categories.
        const WString path = OrvaFilterInstanceKey(&kActiveMovieCategories, nullptr, clsidCategory);
        const WString name(Description);
        const WString clsid = GuidString(clsidCategory);
        return WriteKey(path, {StringValue(kFriendlyNameValue, name), StringValue(kClsidValue, clsid),
                               {kMeritValue, REG_DWORD, reinterpret_cast<const BYTE*>(&dwCategoryMerit),
                                sizeof(dwCategoryMerit)}});
    }

    STDMETHODIMP UnregisterFilter(const CLSID* pclsidCategory, LPCOLESTR szInstance, REFCLSID Filter) override
    {
        if (!IsValidInstance(szInstance))
            return E_INVALIDARG;
        const WString path = OrvaFilterInstanceKey(pclsidCategory, szInstance, Filter);
        // Removes the entry's key with everything below it, while the category key stays. An entry
        // that does not exist gives HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND).
        const LONG lResult = RegDeleteTreeW(HKEY_CLASSES_ROOT, path.c_str());
        return lResult == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(lResult);
    }

    STDMETHODIMP RegisterFilter(REFCLSID clsidFilter, LPCWSTR Name, IMoniker** ppMoniker,
                                const CLSID* pclsidCategory, LPCOLESTR szInstance, const REGFILTER2* prf2) override
    {
        if (Name == nullptr || prf2 == nullptr)
            return E_POINTER;
        // There are no monikers here: one handed in cannot be used, and none
        // is handed out.
        if (ppMoniker != nullptr && *ppMoniker != nullptr)
            return E_NOTIMPL;
        if (!IsValidInstance(szInstance))
            return E_INVALIDARG;
        std::vector<BYTE> blob;
        // Encoding comes before the first registry call, so a registration with bad counts or null
        // arrays leaves no key behind.
        const HRESULT hr = OrvaEncodeFilterData(prf2, blob);
        if (FAILED(hr))
            return hr;
        const WString path = OrvaFilterInstanceKey(pclsidCategory, szInstance, clsidFilter);
        const WString name(Name);
        const WString clsid = GuidString(clsidFilter);
        // Registering the same filter again opens the existing key and replaces its three values.
        return WriteKey(path, {StringValue(kFriendlyNameValue, name), StringValue(kClsidValue, clsid),
                               {kFilterDataValue, REG_BINARY, blob.data(), static_cast<DWORD>(blob.size())}});
    }

    STDMETHODIMP EnumMatchingFilters(IEnumMoniker** ppEnum, DWORD, BOOL, DWORD, BOOL, DWORD, const GUID*,
                                     const REGPINMEDIUM*, const CLSID*, BOOL, BOOL, DWORD, const GUID*,
                                     const REGPINMEDIUM*, const CLSID*) override
    {
        // Cleared before failing, so that the caller is not left with an uninitialised pointer to
        // release.
        if (ppEnum != nullptr)
            *ppEnum = nullptr;
        return E_NOTIMPL;
    }

private:
    std::atomic<LONG> m_cRef;
};

HRESULT CreateFilterMapper(LPUNKNOWN pUnkOuter, REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    if (pUnkOuter != nullptr)
        return CLASS_E_NOAGGREGATION;
    auto* pMapper = new (std::nothrow) CFilterMapper;
    if (pMapper == nullptr)
        return E_OUTOFMEMORY;
    // This reference keeps the object alive during QueryInterface. On success the count goes 1, 2,
    // 1 and the caller owns the last one; for an unknown interface it goes 1, 0 and Release
    // deletes the object.
    pMapper->AddRef();
    const HRESULT hr = pMapper->QueryInterface(riid, ppv);
    pMapper->Release();
    return hr;
}

// Registered at start-up in every program that links this file.
[[maybe_unused]] const HRESULT g_hrMapperRegistered = OrvaRegisterBuiltinFilterMapper();

}  // namespace

HRESULT OrvaRegisterBuiltinFilterMapper()
{
    // The static local runs the registration once, whether the initializer above or an outside
    // caller gets here first. Later calls return the stored result.
    static const HRESULT hr = OrvaRegisterBuiltinClass(CLSID_FilterMapper2, CreateFilterMapper);
    return hr;
}
