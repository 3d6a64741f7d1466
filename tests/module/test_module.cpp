// The module as COM loads it: its exports, class factory, unload test,
// registration, and source-filter lookup by check bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "filter/orva_splitter.h"
#include "filter/stream_splitter.h"
#include "fixtures/fixture_path.h"
#include "module/registration.h"
#include "platform/graph/check_bytes.h"
#include "platform/graph/filter_graph.h"
#include "platform/common/interface_ptr.h"
#include "platform/graph/source_lookup.h"
#include "platform/linux/filtermapper.h"
#include "platform/linux/test_hooks.h"

namespace {

// Drives the built module through its exported functions and checks what a COM client would see.
// The ComModule fixture points ORVA_REGISTRY at a file of its own for the running test, loads the
// module and fetches its entry points. Tests then register, read the result back with KeyValues or
// OrvaReadRegisteredFilter, and unregister. The check-byte cases need no module and run on bytes
// in memory, while the playback tests start orva-play as a child process and compare its printed
// events per pin. The module's reference count outlives a test within one process, so a reference
// left behind shows up in later unload checks.
typedef HRESULT(STDAPICALLTYPE* GetClassObjectFn)(REFCLSID, REFIID, void**);
typedef HRESULT(STDAPICALLTYPE* NoArgumentFn)();

// ORVA_BINARY_DIR has to be a string literal from the build, since it is joined to the file name
// by literal concatenation.
const std::string kModulePath = ORVA_BINARY_DIR "/ORVASplitter.ax";

// Widens char by char without decoding, so it is right for ASCII text only; a multi-byte UTF-8
// character would come out as several wrong characters.
WString Wide(const std::string& text)
{
    return WString(text.begin(), text.end());
}


// The values of a key under HKEY_CLASSES_ROOT, by name; empty for a missing key.
std::map<WString, WString> KeyValues(const WString& path, bool* pbExists = nullptr)
{
    // An existing key without values and a missing key both give an empty map; pbExists is what
    // tells them apart.
    std::map<WString, WString> values;
    HKEY hKey = nullptr;
    const bool bExists = RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &hKey) == ERROR_SUCCESS;
    if (pbExists) {
        *pbExists = bExists;
    }
    if (!bExists) {
        return values;
    }
    // Enumerates by index until the call fails. Both lengths are set afresh in each round because
    // RegEnumValueW overwrites them with the sizes it returned. The buffers bound what can be
    // read: names up to 255 characters and data up to 2048 bytes.
    for (DWORD i = 0;; ++i) {
        WCHAR name[256];
        DWORD cchName = 256;
        BYTE data[2048];
        DWORD cbData = sizeof(data);
        DWORD type = 0;
        if (RegEnumValueW(hKey, i, name, &cchName, nullptr, &type, data, &cbData) != ERROR_SUCCESS) {
            break;
        }
        EXPECT_EQ(type, DWORD(REG_SZ)) << i;
        // The data is taken as a null-terminated string, hence the type check above it. A key's
        // default value has an empty name, so callers find it under OLESTR("").
        values[name] = reinterpret_cast<const WCHAR*>(data);
    }
    RegCloseKey(hKey);
    return values;
}

// Goes through KeyValues for its flag alone, so a key that exists but has no values still counts
// as existing.
bool KeyExists(const WString& path)
{
    bool bExists = false;
    KeyValues(path, &bExists);
    return bExists;
}

class ComModule : public ::testing::Test {
protected:
    // The steps depend on each other: the registry file is chosen and cleared before anything can
    // register, and the module is loaded after that. A failed ASSERT here skips the test body, but
    // TearDown still runs.
    void SetUp() override
    {
        // SUCCEEDED also accepts S_FALSE, which CoInitializeEx returns when the thread is already
        // initialised; that result needs its CoUninitialize as well.
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        // The test's name is part of the file name, so tests of this fixture running side by side
        // in separate processes don't share a registry.
        m_registry = ::testing::TempDir() + "orva-module-registry-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::remove(m_registry.c_str());
        // The variable has to be set before the reset and before any registry call. Child
        // processes inherit it too, which is how orva-play sees the same registry in the playback
        // test.
        setenv("ORVA_REGISTRY", m_registry.c_str(), 1);
        OrvaTestResetRegistry();
        OrvaRegisterBuiltinFilterGraph();
        m_hModule = LoadLibraryW(Wide(kModulePath).c_str());
        ASSERT_NE(m_hModule, nullptr) << kModulePath;
        // The cast goes by way of void* because GetProcAddress returns a generic function pointer
        // whose type doesn't match the real signature.
        m_getClassObject = reinterpret_cast<GetClassObjectFn>(
            reinterpret_cast<void*>(GetProcAddress(m_hModule, "DllGetClassObject")));
        m_canUnloadNow =
            reinterpret_cast<NoArgumentFn>(reinterpret_cast<void*>(GetProcAddress(m_hModule, "DllCanUnloadNow")));
        m_register =
            reinterpret_cast<NoArgumentFn>(reinterpret_cast<void*>(GetProcAddress(m_hModule, "DllRegisterServer")));
        m_unregister =
            reinterpret_cast<NoArgumentFn>(reinterpret_cast<void*>(GetProcAddress(m_hModule, "DllUnregisterServer")));
        ASSERT_TRUE(m_getClassObject && m_canUnloadNow && m_register && m_unregister);
    }

    void TearDown() override
    {
        // The module stays loaded: COM keeps the modules it has loaded too.
        unsetenv("ORVA_REGISTRY");
        OrvaTestResetRegistry();
        std::remove(m_registry.c_str());
        std::remove((m_registry + ".lock").c_str());
        CoUninitialize();
    }

    // The key in which registration keeps the check bytes and the source filter's class: Media
    // Type, then the major type, then the subtype.
    WString SourceFilterKey() const
    {
        return OLESTR("Media Type\\") + GuidString(MEDIATYPE_Stream) + OLESTR("\\") +
               GuidString(MEDIASUBTYPE_ORVASource);
    }
    WString ClassKey() const { return OLESTR("CLSID\\") + GuidString(CLSID_ORVASplitter); }

    std::string m_registry;
    HMODULE m_hModule = nullptr;
    GetClassObjectFn m_getClassObject = nullptr;
    NoArgumentFn m_canUnloadNow = nullptr;
    NoArgumentFn m_register = nullptr;
    NoArgumentFn m_unregister = nullptr;
};

// The presence of the four entry points is asserted in SetUp, so the body only has to show that
// other names can't be found.
TEST_F(ComModule, ExportsExactlyTheFourEntryPoints)
{
    // The version script leaves nothing else visible, not even the filter class.
    EXPECT_EQ(GetProcAddress(m_hModule, "DllEntryPoint"), nullptr);
    EXPECT_EQ(GetProcAddress(m_hModule, "AMovieDllRegisterServer2"), nullptr);
    EXPECT_EQ(GetProcAddress(m_hModule, "g_Templates"), nullptr);
}

TEST_F(ComModule, ClassObjectForTheFilterOnly)
{
    const CLSID foreign = {0x12345678, 0x1111, 0x2222, {0, 1, 2, 3, 4, 5, 6, 7}};
    // Starting from a non-null pointer makes the null check meaningful: it passes only if the
    // failing call cleared the output itself. The same trick returns before the later calls that
    // must fail.
    void* pv = &pv;
    EXPECT_EQ(m_getClassObject(foreign, IID_IClassFactory, &pv), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(pv, nullptr);
    pv = &pv;
    // A known class with an interface its factory lacks is a different error from an unknown
    // class.
    EXPECT_EQ(m_getClassObject(CLSID_ORVASplitter, IID_IBaseFilter, &pv), E_NOINTERFACE);
    EXPECT_EQ(pv, nullptr);

    IClassFactory* pFactory = nullptr;
    ASSERT_EQ(m_getClassObject(CLSID_ORVASplitter, IID_IClassFactory, reinterpret_cast<void**>(&pFactory)), S_OK);
    ASSERT_NE(pFactory, nullptr);
    EXPECT_EQ(m_canUnloadNow(), S_FALSE); // the factory is still held

    // Aggregation asks for IUnknown; anything else creates nothing.
    IUnknown* pOuter = pFactory; // any IUnknown stands for an outer object here
    pv = &pv;
    EXPECT_EQ(pFactory->CreateInstance(pOuter, IID_IBaseFilter, &pv), E_NOINTERFACE);
    EXPECT_EQ(pv, nullptr);

    IBaseFilter* pFilter = nullptr;
    ASSERT_EQ(pFactory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&pFilter)), S_OK);
    CLSID clsid = GUID_NULL;
    EXPECT_EQ(pFilter->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_ORVASplitter);
    // With the filter gone the factory alone must still hold the module; S_OK may come only after
    // the factory's release too.
    pFilter->Release();
    EXPECT_EQ(m_canUnloadNow(), S_FALSE);

    pFactory->Release();
    EXPECT_EQ(m_canUnloadNow(), S_OK);
}

// The second class: the splitter, with its input pin alone until a source
// connects to it.
TEST_F(ComModule, ClassObjectForTheSplitter)
{
    IClassFactory* pFactory = nullptr;
    ASSERT_EQ(m_getClassObject(CLSID_ORVAStreamSplitter, IID_IClassFactory, reinterpret_cast<void**>(&pFactory)),
              S_OK);
    IBaseFilter* pFilter = nullptr;
    ASSERT_EQ(pFactory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&pFilter)), S_OK);
    CLSID clsid = GUID_NULL;
    EXPECT_EQ(pFilter->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_ORVAStreamSplitter);
    void* pv = &pv;
    // This class takes its data through the input pin, so unlike a source filter it must not offer
    // to open a file.
    EXPECT_EQ(pFilter->QueryInterface(IID_IFileSourceFilter, &pv), E_NOINTERFACE);
    IPin* pInput = nullptr;
    EXPECT_EQ(pFilter->FindPin(OLESTR("Input"), &pInput), S_OK);
    // Starts at the opposite direction, so that a missing pin also fails the direction check
    // below.
    PIN_DIRECTION dir = PINDIR_OUTPUT;
    if (pInput) {
        EXPECT_EQ(pInput->QueryDirection(&dir), S_OK);
        pInput->Release();
    }
    EXPECT_EQ(dir, PINDIR_INPUT);
    pFilter->Release();
    pFactory->Release();
    EXPECT_EQ(m_canUnloadNow(), S_OK);
}

TEST_F(ComModule, LockServerHoldsTheModule)
{
    IClassFactory* pFactory = nullptr;
    ASSERT_EQ(m_getClassObject(CLSID_ORVASplitter, IID_IUnknown, reinterpret_cast<void**>(&pFactory)), S_OK);
    EXPECT_EQ(pFactory->LockServer(TRUE), S_OK);
    // Releasing the factory leaves the server lock as the only thing that can keep the module in
    // use.
    pFactory->Release();
    EXPECT_EQ(m_canUnloadNow(), S_FALSE);
    // The unlock goes through a newly fetched factory: the lock belongs to the module, not to the
    // factory pointer that took it.
    ASSERT_EQ(m_getClassObject(CLSID_ORVASplitter, IID_IClassFactory, reinterpret_cast<void**>(&pFactory)), S_OK);
    EXPECT_EQ(pFactory->LockServer(FALSE), S_OK);
    pFactory->Release();
    EXPECT_EQ(m_canUnloadNow(), S_OK);
}

TEST_F(ComModule, RegistrationWritesTheSourceFilterAndClassKeys)
{
    // An entry for our subtype under the null major type, and the system's
    // mapping of .mkv, are removed by registration.
    const WString nullEntry = OLESTR("Media Type\\") + GuidString(GUID_NULL) + OLESTR("\\") +
                              GuidString(MEDIASUBTYPE_ORVASource);
    const WString mkvEntry = OLESTR("Media Type\\Extensions\\.mkv");
    // Both entries are created first, so that their absence after registration proves a removal
    // and not merely that they never existed.
    for (const WString& path : {nullEntry, mkvEntry}) {
        HKEY hKey = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, &hKey, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(hKey);
    }

    ASSERT_EQ(m_register(), S_OK);
    std::map<WString, WString> expected;
    const std::vector<WString> patterns = CheckBytePatterns();
    ASSERT_EQ(patterns.size(), 16u);
    // The values are named by their index, "0" to "15". With "Source Filter" that makes 17, and
    // comparing whole maps also catches a value too many.
    for (size_t i = 0; i < patterns.size(); ++i) {
        expected[Wide(std::to_string(i))] = patterns[i];
    }
    expected[OLESTR("Source Filter")] = GuidString(CLSID_ORVASplitter);
    EXPECT_EQ(KeyValues(SourceFilterKey()), expected);
    // A pattern reads offset, length, mask, value: here four bytes at offset 0, an empty mask, and
    // the bytes 1A 45 DF A3. The order of the patterns matters, as other tests refer to them by
    // index.
    EXPECT_EQ(patterns[0], WString(OLESTR("0,4,,1A45DFA3")));
    EXPECT_EQ(patterns[15], WString(OLESTR("0,4,,464C5601")));

    const std::map<WString, WString> classValues = KeyValues(ClassKey());
    EXPECT_EQ(classValues.at(OLESTR("")), WString(kFilterName));
    const std::map<WString, WString> server = KeyValues(ClassKey() + OLESTR("\\InprocServer32"));
    EXPECT_EQ(server.size(), 2u);
    EXPECT_EQ(server.at(OLESTR("ThreadingModel")), WString(OLESTR("Both")));
    // The registered path is compared with symbolic links and relative parts resolved, so the
    // build directory may be reached through a link.
    char resolved[PATH_MAX];
    ASSERT_NE(realpath(kModulePath.c_str(), resolved), nullptr);
    EXPECT_EQ(server.at(OLESTR("")), Wide(resolved));
    EXPECT_FALSE(KeyExists(nullEntry));
    EXPECT_FALSE(KeyExists(mkvEntry));

    // Registering again changes nothing.
    std::ifstream first(m_registry);
    std::stringstream before;
    before << first.rdbuf();
    ASSERT_EQ(m_register(), S_OK);
    std::ifstream second(m_registry);
    std::stringstream after;
    after << second.rdbuf();
    EXPECT_EQ(before.str(), after.str());

    // Unregistering removes the module's own keys but must keep the shared parents, under which
    // other filters have their entries.
    ASSERT_EQ(m_unregister(), S_OK);
    EXPECT_FALSE(KeyExists(SourceFilterKey()));
    EXPECT_FALSE(KeyExists(ClassKey()));
    EXPECT_TRUE(KeyExists(OLESTR("Media Type\\") + GuidString(MEDIATYPE_Stream)));
    EXPECT_TRUE(KeyExists(OLESTR("CLSID")));
}

// The splitter's entry: its class, and a filter-mapper entry for byte
// streams in at MERIT_UNLIKELY, so that the system's own splitters come
// first; unregistration takes both away again.
TEST_F(ComModule, RegistrationWritesTheSplitterForByteStreamsAtUnlikelyMerit)
{
    ASSERT_EQ(m_register(), S_OK);
    const WString classKey = OLESTR("CLSID\\") + GuidString(CLSID_ORVAStreamSplitter);
    EXPECT_EQ(KeyValues(classKey).at(OLESTR("")), WString(kSplitterName));
    EXPECT_EQ(KeyValues(classKey + OLESTR("\\InprocServer32")).at(OLESTR("ThreadingModel")), WString(OLESTR("Both")));
    std::basic_string<WCHAR> name;
    CFilterData data;
    ASSERT_EQ(OrvaReadRegisteredFilter(nullptr, nullptr, CLSID_ORVAStreamSplitter, &name, &data), S_OK);
    EXPECT_EQ(name, WString(kSplitterName));
    EXPECT_EQ(data.m_dwMerit, DWORD(MERIT_UNLIKELY));
    // Has to be an ASSERT, since the next line takes the first pin; the same goes for the type
    // count below.
    ASSERT_FALSE(data.m_pins.empty());
    const CFilterDataPin& input = data.m_pins[0];
    // A pin without the output flag is an input pin.
    EXPECT_EQ(input.m_dwFlags & REG_PINFLAG_B_OUTPUT, 0u);
    ASSERT_EQ(input.m_types.size(), 1u);
    EXPECT_EQ(input.m_types[0].m_clsMajorType, MEDIATYPE_Stream);
    // A null subtype stands for any subtype, so the entry covers every kind of byte stream.
    EXPECT_EQ(input.m_types[0].m_clsMinorType, MEDIASUBTYPE_NULL);
    // The source filter keeps its own entry at its own merit.
    ASSERT_EQ(OrvaReadRegisteredFilter(nullptr, nullptr, CLSID_ORVASplitter, nullptr, &data), S_OK);
    EXPECT_EQ(data.m_dwMerit, DWORD(MERIT_NORMAL));

    ASSERT_EQ(m_unregister(), S_OK);
    EXPECT_FALSE(KeyExists(classKey));
    EXPECT_EQ(OrvaReadRegisteredFilter(nullptr, nullptr, CLSID_ORVAStreamSplitter, nullptr, nullptr),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

// A file that can't be opened gives an empty string, which is why the caller asserts that its
// starting text isn't empty.
std::string FileText(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// An empty value creates the key alone; otherwise the text is stored under the name "Source
// Filter". The function returns void because ASSERT needs that, and a failed ASSERT leaves only
// this function, not the calling test.
void CreateKeyWithValue(const WString& path, const WString& value)
{
    HKEY hKey = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &hKey, nullptr),
              ERROR_SUCCESS);
    if (!value.empty()) {
        // The byte count includes the terminating null: a braced GUID of 38 characters is stored
        // as 39 wide characters.
        ASSERT_EQ(RegSetValueExW(hKey, OLESTR("Source Filter"), 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(value.c_str()),
                                 DWORD((value.size() + 1) * sizeof(WCHAR))),
                  ERROR_SUCCESS);
    }
    RegCloseKey(hKey);
}

// Registration without the right to write one of its keys (any one of them,
// in turn) returns that failure and leaves the registry as it found it:
// nothing of the module half written, the entries that it would have removed
// still there with their values. The parent keys exist, as on any system.
TEST_F(ComModule, RegistrationThatCannotWriteAKeyLeavesTheRegistryAsItWas)
{
    const WString nullEntry = OLESTR("Media Type\\") + GuidString(GUID_NULL) + OLESTR("\\") +
                              GuidString(MEDIASUBTYPE_ORVASource);
    CreateKeyWithValue(OLESTR("Media Type\\") + GuidString(MEDIATYPE_Stream), OLESTR(""));
    CreateKeyWithValue(OLESTR("CLSID\\") + GuidString(CLSID_LegacyAmFilterCategory) + OLESTR("\\Instance"),
                       OLESTR(""));
    CreateKeyWithValue(nullEntry, OLESTR("{00000000-1111-2222-3333-444444444444}"));
    CreateKeyWithValue(OLESTR("Media Type\\Extensions\\.mkv"), OLESTR("{55555555-6666-7777-8888-999999999999}"));
    const std::string before = FileText(m_registry);
    ASSERT_FALSE(before.empty());
    // The temporary stream closes at the end of its statement, so the old text is in the file
    // before the registry is reset. In the other order the reset could precede the content it is
    // meant to pick up.
    const auto restore = [&]() {
        std::ofstream(m_registry, std::ios::trunc) << before;
        OrvaTestResetRegistry();
    };

    // A successful run first measures how many changes registration makes. The counter keeps
    // running, so the difference is what counts.
    const ULONG cFirst = OrvaTestRegistryChangeCount();
    ASSERT_EQ(m_register(), S_OK);
    const ULONG cChanges = OrvaTestRegistryChangeCount() - cFirst;
    ASSERT_GT(cChanges, 17u); // the check bytes and the source filter at least

    // Change numbers start at 1, and running up to cChanges makes each write of the successful run
    // fail once. A step added to registration is thus covered without touching this test.
    for (ULONG n = 1; n <= cChanges; ++n) {
        SCOPED_TRACE("change " + std::to_string(n) + " of " + std::to_string(cChanges) + " fails");
        restore();
        OrvaTestFailRegistryChange(n);
        EXPECT_EQ(m_register(), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
        // Zero switches the failure off again, so that it can't hit the next restore or the whole
        // registration at the end.
        OrvaTestFailRegistryChange(0);
        // Comparing the file's full text finds any leftover, including an empty key that a check
        // of single values would miss.
        EXPECT_EQ(FileText(m_registry), before);
    }
    // And the registration after them is whole.
    restore();
    ASSERT_EQ(m_register(), S_OK);
    EXPECT_EQ(KeyValues(SourceFilterKey()).size(), 17u);
    EXPECT_TRUE(KeyExists(ClassKey() + OLESTR("\\InprocServer32")));
    EXPECT_FALSE(KeyExists(nullEntry));
}

// Which of the sixteen check-byte values a file's first bytes match.
std::vector<int> MatchingValues(const std::vector<BYTE>& bytes)
{
    std::vector<int> matches;
    const std::vector<WString> patterns = CheckBytePatterns();
    for (size_t i = 0; i < patterns.size(); ++i) {
        // Each pattern gets a fresh source over the same bytes, so no match can depend on a
        // position left by the one before.
        CMemoryByteSource source(bytes.data(), bytes.size());
        // Compared with S_OK and not tested with SUCCEEDED, because S_FALSE is a success code as
        // well and would pass for a match.
        if (MatchCheckBytes(patterns[i].c_str(), source) == S_OK) {
            matches.push_back(int(i));
        }
    }
    return matches;
}

// Builds a buffer of filler bytes and writes each piece at its offset. A piece must fit within
// size, as the copy doesn't check, and must contain no null byte, where the conversion from a
// literal would stop.
std::vector<BYTE> Bytes(std::initializer_list<std::pair<size_t, std::string>> pieces, size_t size)
{
    std::vector<BYTE> bytes(size, 0x11);
    for (const auto& piece : pieces) {
        std::copy(piece.second.begin(), piece.second.end(), bytes.begin() + long(piece.first));
    }
    return bytes;
}

TEST(CheckBytes, FileSignaturesMatchTheirValue)
{
    struct Case {
        const char* name;
        std::vector<BYTE> bytes;
        std::vector<int> values;
    };
    // Values lists every index expected to match, so an extra match fails too. The transport
    // stream has its sync byte at 0, 188 and 376, in 3 x 188 = 564 bytes; the short one ends at
    // 300, before the third. RIFF alone isn't enough either: AVI and WAVE differ from offset 8 on.
    const Case cases[] = {
        {"EBML header", Bytes({{0, "\x1A\x45\xDF\xA3"}}, 64), {0}},
        {"transport stream", Bytes({{0, "\x47"}, {188, "\x47"}, {376, "\x47"}}, 564), {4}},
        {"RIFF AVI", Bytes({{0, "RIFF"}, {8, "AVI "}}, 64), {7}},
        {"RIFF WAVE", Bytes({{0, "RIFF"}, {8, "WAVE"}}, 64), {}},
        {"MP4 ftyp", Bytes({{4, "ftyp"}}, 64), {9}},
        {"FLV", Bytes({{0, "FLV\x01"}}, 64), {15}},
        {"too short for a transport stream", Bytes({{0, "\x47"}, {188, "\x47"}}, 300), {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MatchingValues(c.bytes), c.values) << c.name;
    }
}

TEST_F(ComModule, RegisteredGraphFindsTheFilterByCheckBytes)
{
    ASSERT_EQ(m_register(), S_OK);
    for (const char* name : {"h264_aac.mkv", "h264_mp2.ts", "mpeg4_mp3.avi", "h264_aac.mp4"}) {
        const WString path = Wide(FixturePath(name));
        // Set back to null for each file, so that a result from the previous file can't pass for
        // this one.
        CLSID clsid = GUID_NULL;
        EXPECT_EQ(FindSourceFilter(path.c_str(), &clsid), S_OK) << name;
        EXPECT_EQ(clsid, CLSID_ORVASplitter) << name;

        CInterfacePtr<IGraphBuilder> graph;
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   graph.ReceiveVoid()),
                  S_OK);
        CInterfacePtr<IBaseFilter> source;
        // Takes the whole path a player would: the graph picks the class by the file's bytes,
        // creates it and loads the file, after which the Video pin can be found.
        ASSERT_EQ(graph->AddSourceFilter(path.c_str(), OLESTR("source"), source.Receive()), S_OK) << name;
        clsid = GUID_NULL;
        source->GetClassID(&clsid);
        EXPECT_EQ(clsid, CLSID_ORVASplitter);
        CInterfacePtr<IPin> pin;
        EXPECT_EQ(source->FindPin(OLESTR("Video"), pin.Receive()), S_OK) << name;
    }
    ASSERT_EQ(m_unregister(), S_OK);
}

// orva-play's JSON lines of one run, grouped by pin in their order.
std::map<std::string, std::vector<std::string>> PlayTrace(const std::string& arguments)
{
    std::map<std::string, std::vector<std::string>> byPin;
    // The arguments go through the shell, so callers put paths in single quotes.
    const std::string command = ORVA_BINARY_DIR "/orva-play --json " + arguments;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return byPin;
    }
    char line[65536];
    while (std::fgets(line, sizeof(line), pipe)) {
        const std::string text = line;
        const size_t at = text.find("\"pin\":\"");
        // The 7 is the length of the searched text, from the quote before pin to the quote that
        // opens the value. With a match at 10, the name Video starts at 17 and its closing quote
        // is at 22, giving 22 - 10 - 7 = 5 characters. Lines that name no pin are grouped under
        // the empty string.
        const std::string pin = at == std::string::npos ? "" : text.substr(at + 7, text.find('"', at + 7) - at - 7);
        byPin[pin].push_back(text);
    }
    // A failed run is reported here, but the lines read so far are still returned.
    EXPECT_EQ(pclose(pipe), 0) << command;
    return byPin;
}

TEST_F(ComModule, RegisteredPlaybackGivesTheSameTrace)
{
    ASSERT_EQ(m_register(), S_OK);
    const std::string file = FixturePath("h264_aac.mkv");
    const auto direct = PlayTrace("'" + file + "'");
    const auto registered = PlayTrace("--registered '" + file + "'");
    // Two runs without output would compare equal, so an empty trace has to fail first.
    ASSERT_FALSE(direct.empty());
    EXPECT_GT(direct.at("Video").size(), 10u);
    // Order is compared within each pin only; how the lines of different pins interleave may vary
    // between runs.
    EXPECT_EQ(direct, registered);
    ASSERT_EQ(m_unregister(), S_OK);
}

// orva-play --seek: the seek lands while every pin still plays, so each pin
// ends once, after the segment from the seek's position.
TEST(OrvaPlay, SeekLandsBeforeAnyPinEnds)
{
    const auto trace = PlayTrace("--seek 1 '" + FixturePath("h264_aac.mkv") + "'");
    for (const char* name : {"Video", "Audio"}) {
        ASSERT_TRUE(trace.count(name)) << name;
        std::vector<std::string> segments;
        size_t cEnds = 0;
        // Two segments are expected, the one playback starts with and the one after the seek. An
        // end seen with only one segment before it means the pin finished too early.
        for (const std::string& line : trace.at(name)) {
            if (line.find("\"event\":\"segment\"") != std::string::npos) {
                segments.push_back(line);
            } else if (line.find("\"event\":\"eos\"") != std::string::npos) {
                ++cEnds;
                EXPECT_EQ(segments.size(), 2u) << name << " ended before the seek";
            }
        }
        ASSERT_EQ(segments.size(), 2u) << name;
        // Times are in units of 100 ns, so a seek to 1 second is 10000000. The comma in the
        // searched text keeps a longer number, such as 100000000, from matching.
        EXPECT_NE(segments[1].find("\"start\":10000000,"), std::string::npos) << segments[1];
        EXPECT_EQ(cEnds, 1u) << name;
    }
}

} // namespace
