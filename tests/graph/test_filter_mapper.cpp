// The filter mapper: entries written to and removed from the registry, the
// FilterData blob read back, bad registrations refused, and the base
// classes' registration going through it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/classfactory.h"
#include "platform/common/interface_ptr.h"
#include "platform/linux/filtermapper.h"
#include "platform/linux/test_hooks.h"

namespace {

// Comparing two of these compares their characters, where EXPECT_EQ on bare WCHAR pointers would
// compare addresses.
typedef std::basic_string<WCHAR> WideString;

// The three GUIDs differ just in their last byte. The text forms of the first two are spelled out
// in the key paths below (ending in 01 and 02), so a changed value must be changed there too.
ORVA_DEFINE_GUID(kFilterClsid, 0x5B3E9C20, 0x14A7, 0x4D6E, 0xA1, 0x5F, 0x0C, 0x88, 0x27, 0x3D, 0x64, 0x01);
ORVA_DEFINE_GUID(kCategory, 0x5B3E9C20, 0x14A7, 0x4D6E, 0xA1, 0x5F, 0x0C, 0x88, 0x27, 0x3D, 0x64, 0x02);
ORVA_DEFINE_GUID(kMedium, 0x5B3E9C20, 0x14A7, 0x4D6E, 0xA1, 0x5F, 0x0C, 0x88, 0x27, 0x3D, 0x64, 0x03);

const WCHAR kFilterName[] = OLESTR("Mapper Test Filter");
const REGPINTYPES kVideoTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_NULL}};
// The second entry has no subtype pointer at all, unlike kVideoTypes, which points at a null GUID.
// Both must read back as a null GUID.
const REGPINTYPES kAudioTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}, {&MEDIATYPE_Audio, nullptr}};
// Writable arrays, because REGFILTERPINS holds its pin name as a non-const pointer.
WCHAR g_videoPinName[] = OLESTR("Video Output");
WCHAR g_audioPinName[] = OLESTR("Audio Output");
// The four BOOLs are rendered, output, zero and many. The first pin sets output alone and the
// second sets all four, so the flags read back are one bit for the one and four bits for the
// other.
const REGFILTERPINS kVersion1Pins[] = {
    {g_videoPinName, FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kVideoTypes},
    {g_audioPinName, TRUE, TRUE, TRUE, TRUE, &CLSID_NULL, nullptr, 2, kAudioTypes},
};

// Returns a valid registration by value, so a test can spoil its copy without touching another.
// The pin array behind it is shared and constant, so a test that needs other pins must point
// rgPins elsewhere.
REGFILTER2 Version1(DWORD dwMerit)
{
    REGFILTER2 rf2 = {};
    rf2.dwVersion = 1;
    rf2.dwMerit = dwMerit;
    rf2.cPins = 2;
    rf2.rgPins = kVersion1Pins;
    return rf2;
}

// Opens the key instead of creating it, so that asking leaves the registry as it was. Any failure
// to open counts as absent.
bool KeyExists(const WideString& path)
{
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return false;
    RegCloseKey(hKey);
    return true;
}

// An empty result stands for a missing key, a missing value, a value of another type or one too
// long for the buffer, so compare it with a non-empty expected text.
WideString StringValue(const WideString& path, LPCWSTR pName)
{
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return WideString();
    WCHAR text[256] = {};
    // One character of the zeroed buffer is held back from the query. Registry strings may be
    // stored without a terminator, and this way at most 255 characters arrive and the last one
    // stays zero.
    DWORD cbText = sizeof(text) - sizeof(WCHAR);
    DWORD dwType = REG_NONE;
    const LONG lResult = RegQueryValueExW(hKey, pName, nullptr, &dwType, reinterpret_cast<BYTE*>(text), &cbText);
    RegCloseKey(hKey);
    return lResult == ERROR_SUCCESS && dwType == REG_SZ ? WideString(text) : WideString();
}

// Gives each test a reset registry and a mapper made through COM, so entries left by one test
// don't decide the result of the next.
class FilterMapper : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        // Cleared before the first registry call, so that a value inherited from the environment
        // can't affect the reset or what follows it.
        unsetenv("ORVA_REGISTRY");
        OrvaTestResetRegistry();
        // Has to come after the reset and before CoCreateInstance, which needs the class to be
        // registered.
        ASSERT_TRUE(SUCCEEDED(OrvaRegisterBuiltinFilterMapper()));
        ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                   m_pMapper.ReceiveVoid()),
                  S_OK);
    }
    void TearDown() override
    {
        // The interface must be released while COM is still initialized on this thread, so this
        // comes before CoUninitialize.
        m_pMapper.Reset();
        OrvaTestResetRegistry();
        CoUninitialize();
    }

    CInterfacePtr<IFilterMapper2> m_pMapper;
};

// Takes one entry through its whole life with no category and no instance name. The entry is
// checked twice, as raw string values and as the decoded blob, so a mistake shared by the encoder
// and decoder can't hide the names.
TEST_F(FilterMapper, RegisterWritesTheLegacyEntryAndUnregisterRemovesIt)
{
    const REGFILTER2 rf2 = Version1(MERIT_NORMAL);
    ASSERT_EQ(m_pMapper->RegisterFilter(kFilterClsid, kFilterName, nullptr, nullptr, nullptr, &rf2), S_OK);

    // With both arguments null the path falls back to the legacy filter category, and the filter's
    // own CLSID serves as the instance name.
    const WideString path = OrvaFilterInstanceKey(nullptr, nullptr, kFilterClsid);
    EXPECT_EQ(path, WideString(OLESTR("CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\"
                                      "{5B3E9C20-14A7-4D6E-A15F-0C88273D6401}")));
    EXPECT_EQ(StringValue(path, OLESTR("FriendlyName")), WideString(kFilterName));
    EXPECT_EQ(StringValue(path, OLESTR("CLSID")), WideString(OLESTR("{5B3E9C20-14A7-4D6E-A15F-0C88273D6401}")));

    WideString name;
    CFilterData data;
    ASSERT_EQ(OrvaReadRegisteredFilter(nullptr, nullptr, kFilterClsid, &name, &data), S_OK);
    EXPECT_EQ(name, WideString(kFilterName));
    EXPECT_EQ(data.m_dwMerit, static_cast<DWORD>(MERIT_NORMAL));
    ASSERT_EQ(data.m_pins.size(), 2u);
    EXPECT_EQ(data.m_pins[0].m_dwFlags, static_cast<DWORD>(REG_PINFLAG_B_OUTPUT));
    EXPECT_EQ(data.m_pins[0].m_strName, WideString(g_videoPinName));
    ASSERT_EQ(data.m_pins[0].m_types.size(), 1u);
    EXPECT_EQ(data.m_pins[0].m_types[0].m_clsMajorType, MEDIATYPE_Video);
    EXPECT_EQ(data.m_pins[0].m_types[0].m_clsMinorType, MEDIASUBTYPE_NULL);
    EXPECT_EQ(data.m_pins[1].m_dwFlags, static_cast<DWORD>(REG_PINFLAG_B_OUTPUT | REG_PINFLAG_B_RENDERER |
                                                           REG_PINFLAG_B_ZERO | REG_PINFLAG_B_MANY));
    ASSERT_EQ(data.m_pins[1].m_types.size(), 2u);
    EXPECT_EQ(data.m_pins[1].m_types[0].m_clsMinorType, MEDIASUBTYPE_PCM);
    EXPECT_EQ(data.m_pins[1].m_types[1].m_clsMinorType, GUID_NULL);  // a null type pointer
    // REGFILTERPINS has no field for a pin category, so a version 1 pin must read back without
    // one.
    EXPECT_FALSE(data.m_pins[1].m_bHasCategory);

    // Registering again replaces the entry.
    const REGFILTER2 rf2Again = Version1(MERIT_UNLIKELY);
    ASSERT_EQ(m_pMapper->RegisterFilter(kFilterClsid, kFilterName, nullptr, nullptr, nullptr, &rf2Again), S_OK);
    // The name pointer may be null when just the data is wanted. The same data object is filled
    // again, so the changed merit shows that the new blob was read.
    ASSERT_EQ(OrvaReadRegisteredFilter(nullptr, nullptr, kFilterClsid, nullptr, &data), S_OK);
    EXPECT_EQ(data.m_dwMerit, static_cast<DWORD>(MERIT_UNLIKELY));

    EXPECT_EQ(m_pMapper->UnregisterFilter(nullptr, nullptr, kFilterClsid), S_OK);
    EXPECT_FALSE(KeyExists(path));
    // Unregistering removes the filter's own key and leaves the Instance key that holds a
    // category's entries.
    EXPECT_TRUE(KeyExists(OLESTR("CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance")));
    const HRESULT hrMissing = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(OrvaReadRegisteredFilter(nullptr, nullptr, kFilterClsid, &name, &data), hrMissing);
    EXPECT_EQ(m_pMapper->UnregisterFilter(nullptr, nullptr, kFilterClsid), hrMissing);
}

// Covers what version 1 can't express: instance counts, mediums and pin categories, stored under a
// category and instance name given by the caller.
TEST_F(FilterMapper, Version2PinsWithCategoryInstanceAndMediums)
{
    const REGPINMEDIUM mediums[] = {{kMedium, 7, 9}};
    // The second pin is all zeros. Null arrays are fine there because their counts are 0, whereas
    // a count of 1 with a null array is refused in the next test.
    const REGFILTERPINS2 pins[] = {
        {REG_PINFLAG_B_OUTPUT, 2, 1, kVideoTypes, 1, mediums, &kCategory},
        {0, 0, 0, nullptr, 0, nullptr, nullptr},
    };
    REGFILTER2 rf2 = {};
    rf2.dwVersion = 2;
    rf2.dwMerit = MERIT_PREFERRED;
    rf2.cPins2 = 2;
    rf2.rgPins2 = pins;
    ASSERT_EQ(m_pMapper->RegisterFilter(kFilterClsid, kFilterName, nullptr, &kCategory, OLESTR("Second"), &rf2), S_OK);
    EXPECT_TRUE(KeyExists(OLESTR("CLSID\\{5B3E9C20-14A7-4D6E-A15F-0C88273D6402}\\Instance\\Second")));
    // The entry must be found under its own category alone and not in the legacy one as well. Both
    // output pointers may be null when just the existence matters.
    EXPECT_EQ(OrvaReadRegisteredFilter(nullptr, nullptr, kFilterClsid, nullptr, nullptr),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));

    CFilterData data;
    ASSERT_EQ(OrvaReadRegisteredFilter(&kCategory, OLESTR("Second"), kFilterClsid, nullptr, &data), S_OK);
    EXPECT_EQ(data.m_dwMerit, static_cast<DWORD>(MERIT_PREFERRED));
    ASSERT_EQ(data.m_pins.size(), 2u);
    const CFilterDataPin& pin = data.m_pins[0];
    EXPECT_EQ(pin.m_dwFlags, static_cast<DWORD>(REG_PINFLAG_B_OUTPUT));
    EXPECT_EQ(pin.m_cInstances, 2u);
    // REGFILTERPINS2 carries no pin name, so the decoded name is empty.
    EXPECT_TRUE(pin.m_strName.empty());
    ASSERT_EQ(pin.m_mediums.size(), 1u);
    EXPECT_EQ(pin.m_mediums[0].clsMedium, kMedium);
    EXPECT_EQ(pin.m_mediums[0].dw1, 7u);
    EXPECT_EQ(pin.m_mediums[0].dw2, 9u);
    EXPECT_TRUE(pin.m_bHasCategory);
    EXPECT_EQ(pin.m_clsPinCategory, kCategory);
    EXPECT_TRUE(data.m_pins[1].m_types.empty());

    EXPECT_EQ(m_pMapper->UnregisterFilter(&kCategory, OLESTR("Second"), kFilterClsid), S_OK);
    EXPECT_FALSE(KeyExists(OLESTR("CLSID\\{5B3E9C20-14A7-4D6E-A15F-0C88273D6402}\\Instance\\Second")));

    ASSERT_EQ(m_pMapper->CreateCategory(kCategory, MERIT_NORMAL, OLESTR("Test Category")), S_OK);
    // A category is itself an entry, filed under the category of categories with its GUID as the
    // instance name.
    const WideString categoryKey =
        OLESTR("CLSID\\{DA4E3DA0-D07D-11D0-BD50-00A0C911CE86}\\Instance\\{5B3E9C20-14A7-4D6E-A15F-0C88273D6402}");
    EXPECT_EQ(StringValue(categoryKey, OLESTR("FriendlyName")), WideString(OLESTR("Test Category")));
    EXPECT_EQ(m_pMapper->CreateCategory(kCategory, MERIT_NORMAL, nullptr), E_POINTER);
}

// Each bad registration is a copy of the good one with one thing spoiled, so the expected code can
// be traced to that one fault.
TEST_F(FilterMapper, BadRegistrationsAreRefusedAndWriteNothing)
{
    const REGFILTERPINS noTypes[] = {{g_videoPinName, FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, nullptr}};
    REGFILTER2 version3 = Version1(MERIT_NORMAL);
    version3.dwVersion = 3;
    REGFILTER2 nullPins = Version1(MERIT_NORMAL);
    nullPins.rgPins = nullptr;
    REGFILTER2 nullTypes = Version1(MERIT_NORMAL);
    nullTypes.cPins = 1;
    nullTypes.rgPins = noTypes;
    REGFILTER2 tooManyPins = Version1(MERIT_NORMAL);
    // The array still holds two pins, so the refusal must come from the count, before the mapper
    // walks past the array's end.
    tooManyPins.cPins = 100000;
    const REGFILTER2 good = Version1(MERIT_NORMAL);
    // Merely a non-null address, not a moniker. The mapper has to refuse it without calling
    // through it.
    IMoniker* pGivenMoniker = reinterpret_cast<IMoniker*>(&version3);
    // A null instance means the default name, but an empty one is refused, and so is one with a
    // backslash, which would split into two nested keys.
    const struct {
        const char* m_pName;
        LPCWSTR m_pFilterName;
        IMoniker** m_ppMoniker;
        LPCOLESTR m_pInstance;
        const REGFILTER2* m_prf2;
        HRESULT m_hrExpected;
    } cases[] = {
        {"no registration", kFilterName, nullptr, nullptr, nullptr, E_POINTER},
        {"no name", nullptr, nullptr, nullptr, &good, E_POINTER},
        {"version 3", kFilterName, nullptr, nullptr, &version3, E_INVALIDARG},
        {"null pins", kFilterName, nullptr, nullptr, &nullPins, E_POINTER},
        {"null types", kFilterName, nullptr, nullptr, &nullTypes, E_POINTER},
        {"too many pins", kFilterName, nullptr, nullptr, &tooManyPins, E_INVALIDARG},
        {"instance with a separator", kFilterName, nullptr, OLESTR("a\\b"), &good, E_INVALIDARG},
        {"empty instance", kFilterName, nullptr, OLESTR(""), &good, E_INVALIDARG},
        {"a moniker handed in", kFilterName, &pGivenMoniker, nullptr, &good, E_NOTIMPL},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.m_pName);
        EXPECT_EQ(m_pMapper->RegisterFilter(kFilterClsid, test.m_pFilterName, test.m_ppMoniker, nullptr,
                                            test.m_pInstance, test.m_prf2),
                  test.m_hrExpected);
        // Looks at the category's key, above Instance, so that even a half-made path fails the
        // test. It also relies on the earlier cases having written nothing.
        EXPECT_FALSE(KeyExists(OLESTR("CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}")));
    }
    EXPECT_EQ(m_pMapper->UnregisterFilter(nullptr, OLESTR("a\\b"), kFilterClsid), E_INVALIDARG);
    // Starts out non-null, so the check for null below proves that the call cleared it even though
    // it failed.
    IEnumMoniker* pEnum = reinterpret_cast<IEnumMoniker*>(&version3);
    EXPECT_EQ(m_pMapper->EnumMatchingFilters(&pEnum, 0, FALSE, 0, FALSE, 0, nullptr, nullptr, nullptr, FALSE, FALSE,
                                             0, nullptr, nullptr, nullptr),
              E_NOTIMPL);
    EXPECT_EQ(pEnum, nullptr);
}

// Uses no fixture, since encoding and decoding work on plain memory. The undamaged blob is decoded
// first, so the refusals below can be put down to the damage.
TEST(FilterData, DamagedBlobsAreRefused)
{
    const REGFILTER2 rf2 = Version1(MERIT_NORMAL);
    std::vector<BYTE> blob;
    ASSERT_EQ(OrvaEncodeFilterData(&rf2, blob), S_OK);
    CFilterData data;
    ASSERT_EQ(OrvaDecodeFilterData(blob.data(), static_cast<DWORD>(blob.size()), data), S_OK);
    // Tries each shorter length from 0 to one byte less than the whole, so a cut inside any field
    // must be noticed.
    for (size_t cb = 0; cb < blob.size(); cb++) {
        SCOPED_TRACE(cb);
        EXPECT_EQ(OrvaDecodeFilterData(blob.data(), static_cast<DWORD>(cb), data), E_INVALIDARG);
    }
    std::vector<BYTE> longer = blob;
    // Spare bytes at the end are refused too: the blob's size has to match its contents exactly.
    longer.push_back(0);
    EXPECT_EQ(OrvaDecodeFilterData(longer.data(), static_cast<DWORD>(longer.size()), data), E_INVALIDARG);
    std::vector<BYTE> wrongMagic = blob;
    wrongMagic[0] ^= 0xFF;
    EXPECT_EQ(OrvaDecodeFilterData(wrongMagic.data(), static_cast<DWORD>(wrongMagic.size()), data), E_INVALIDARG);
    // A pin count far beyond the blob must not be believed.
    std::vector<BYTE> hugeCount = blob;
    // Bytes 12 to 15 hold the pin count. With all four at 0xFF it reads as 4294967295 in either
    // byte order, and reserving room for that many pins before checking would exhaust memory.
    hugeCount[12] = hugeCount[13] = hugeCount[14] = hugeCount[15] = 0xFF;
    EXPECT_EQ(OrvaDecodeFilterData(hugeCount.data(), static_cast<DWORD>(hugeCount.size()), data), E_INVALIDARG);
}

// The base classes register a module's filters through CLSID_FilterMapper2.
TEST_F(FilterMapper, TheBaseClassesRegisterThroughIt)
{
    // Uses the same pin table as the direct registrations, so two pins are expected back.
    const AMOVIESETUP_FILTER setup = {&kFilterClsid, kFilterName, MERIT_NORMAL, 2, kVersion1Pins};
    ASSERT_EQ(KitRegisterFilter(kFilterClsid, kFilterName, &setup, TRUE), S_OK);
    CFilterData data;
    ASSERT_EQ(OrvaReadRegisteredFilter(nullptr, nullptr, kFilterClsid, nullptr, &data), S_OK);
    EXPECT_EQ(data.m_dwMerit, static_cast<DWORD>(MERIT_NORMAL));
    EXPECT_EQ(data.m_pins.size(), 2u);

    // FALSE removes the entry. The mapper itself answers file not found for a second removal,
    // which this helper must turn into success.
    EXPECT_EQ(KitRegisterFilter(kFilterClsid, kFilterName, &setup, FALSE), S_OK);
    EXPECT_EQ(OrvaReadRegisteredFilter(nullptr, nullptr, kFilterClsid, nullptr, nullptr),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    // Removing a registration that is already gone is no error.
    EXPECT_EQ(KitRegisterFilter(kFilterClsid, kFilterName, &setup, FALSE), S_OK);
}

}  // namespace
