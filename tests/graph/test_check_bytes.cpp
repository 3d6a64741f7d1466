// Check bytes, and the graph finding, creating and loading a source filter
// for a file through the registry (AddSourceFilter, RenderFile).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "graph_test_support.h"
#include "platform/graph/check_bytes.h"
#include "platform/graph/graph_codes.h"
#include "platform/linux/builtin_classes.h"
#include "platform/linux/test_hooks.h"

namespace {

typedef std::basic_string<WCHAR> WideString;
typedef std::vector<BYTE> Bytes;

// Widens one char at a time, which is right for ASCII only: a multi-byte UTF-8 character would
// come out as several WCHARs. The patterns, file names and /tmp paths used here are all ASCII.
WideString Widen(const std::string& text)
{
    return WideString(text.begin(), text.end());
}

// Builds a zero-filled buffer and copies each piece over it at its offset. Nothing checks the
// bounds, so offset plus piece size must not exceed cbTotal: a byte at 376 needs cbTotal to be at
// least 377.
Bytes BytesAt(size_t cbTotal, std::vector<std::pair<size_t, Bytes>> pieces)
{
    Bytes data(cbTotal, 0);
    for (const auto& piece : pieces)
        std::copy(piece.second.begin(), piece.second.end(), data.begin() + static_cast<long>(piece.first));
    return data;
}

// ---- matching ------------------------------------------------------------------------

struct CMatchCase {
    // Comma-separated groups of four fields: offset, length, mask, value, the last two in hex. An
    // empty mask compares every bit. All groups of one pattern must match.
    const char* m_pPattern;
    Bytes m_data;
    // Three outcomes are kept apart: S_OK for a match, S_FALSE for a well-formed pattern that the
    // data does not fit (data too short included), and E_INVALIDARG for text that is not a
    // pattern.
    HRESULT m_hrExpected;
};

TEST(CheckBytes, MatchesEveryGroupWithMasksAndOffsets)
{
    const Bytes ebml = {0x1A, 0x45, 0xDF, 0xA3, 0x01};
    const Bytes riffAvi = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '};
    const Bytes riffWave = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    const Bytes mpeg2Pack = {0x00, 0x00, 0x01, 0xBA, 0x44};
    const Bytes mpeg1Pack = {0x00, 0x00, 0x01, 0xBA, 0x21};
    // Three one-byte groups, 188 bytes apart. The last one reads offset 376, so 377 bytes are the
    // least that can match, and the 376-byte row below must give S_FALSE rather than an error.
    const char* const kTransport = "0,1,,47,188,1,,47,376,1,,47";
    // The mask applies before the comparison. With FFFFFFFFC0 the fifth byte 0x44 becomes 0x40 and
    // matches the value's 0x40, while 0x21 becomes 0x00 and does not. In the 12-byte pattern the
    // zero mask bytes let 1,2,3,4 stand where the value has 027fe370. A negative offset counts
    // from the end: in 4 bytes, -2 is offset 2 (CA FE), while -5 lies before the start and gives
    // S_FALSE.
    const CMatchCase cases[] = {
        {"0,4,,1A45DFA3", ebml, S_OK},
        {"0,4,,1a45dfa3", ebml, S_OK},
        {" 0 , 4 , , 1A45DFA3 ", ebml, S_OK},
        {"0,4,,1A45DFA4", ebml, S_FALSE},
        {"0,4,,52494646,8,4,,41564920", riffAvi, S_OK},
        {"0,4,,52494646,8,4,,41564920", riffWave, S_FALSE},
        {"0,5,FFFFFFFFC0,000001BA40", mpeg2Pack, S_OK},
        {"0,5,FFFFFFFFC0,000001BA40", mpeg1Pack, S_FALSE},
        {kTransport, BytesAt(377, {{0, {0x47}}, {188, {0x47}}, {376, {0x47}}}), S_OK},
        {kTransport, BytesAt(377, {{0, {0x47}}, {188, {0x47}}}), S_FALSE},
        {kTransport, BytesAt(376, {{0, {0x47}}, {188, {0x47}}}), S_FALSE},  // too short
        {"4,12,ffffffff00000000ffffffff,77696465027fe3706d646174",
         BytesAt(16, {{4, {'w', 'i', 'd', 'e', 1, 2, 3, 4, 'm', 'd', 'a', 't'}}}), S_OK},
        {"-2,2,,CAFE", {0x00, 0x01, 0xCA, 0xFE}, S_OK},  // from the end
        {"-5,2,,0001", {0x00, 0x01, 0xCA, 0xFE}, S_FALSE},
        // Not check bytes at all.
        {"", ebml, E_INVALIDARG},
        {"0,4,,1A45DF", ebml, E_INVALIDARG},
        {"0,4,1A45DFA3", ebml, E_INVALIDARG},
        {"0,4,FFFF,1A45DFA3", ebml, E_INVALIDARG},
        {"x,4,,1A45DFA3", ebml, E_INVALIDARG},
        {"0,0,,", ebml, E_INVALIDARG},
        {"0,4,,1A45DFZZ", ebml, E_INVALIDARG},
        {"0,4,,1A45DFA3,", ebml, E_INVALIDARG},
        {"99999999999999999999,1,,00", ebml, E_INVALIDARG},
        {"0,5000,,00", ebml, E_INVALIDARG},
    };
    for (const CMatchCase& test : cases) {
        SCOPED_TRACE(test.m_pPattern);
        CMemoryByteSource source(test.m_data.data(), test.m_data.size());
        // EXPECT rather than ASSERT, so a failing row does not hide the rows after it; the trace
        // above names the pattern.
        EXPECT_EQ(MatchCheckBytes(Widen(test.m_pPattern).c_str(), source), test.m_hrExpected);
    }
    // A null pattern is a pointer error, unlike the empty text in the table, which is
    // E_INVALIDARG.
    CMemoryByteSource empty(nullptr, 0);
    EXPECT_EQ(MatchCheckBytes(nullptr, empty), E_POINTER);
}

// ---- finding the source filter ---------------------------------------------------------

ORVA_DEFINE_GUID(kMatroskaSourceClsid, 0x2A7C51E0, 0x6D1B, 0x4F3A, 0x8C, 0x27, 0x93, 0x0E, 0x4B, 0x61, 0xD8, 0x11);
ORVA_DEFINE_GUID(kRiffSourceClsid, 0x2A7C51E0, 0x6D1B, 0x4F3A, 0x8C, 0x27, 0x93, 0x0E, 0x4B, 0x61, 0xD8, 0x12);
ORVA_DEFINE_GUID(kExtensionSourceClsid, 0x2A7C51E0, 0x6D1B, 0x4F3A, 0x8C, 0x27, 0x93, 0x0E, 0x4B, 0x61, 0xD8, 0x13);
// SetUp registers no class under this id, so an entry that leads here ends in REGDB_E_CLASSNOTREG.
// That makes it visible when an entry was followed that should have been skipped.
ORVA_DEFINE_GUID(kUnregisteredClsid, 0x2A7C51E0, 0x6D1B, 0x4F3A, 0x8C, 0x27, 0x93, 0x0E, 0x4B, 0x61, 0xD8, 0x14);
ORVA_DEFINE_GUID(kMatroskaSubtype, 0x2A7C51E0, 0x6D1B, 0x4F3A, 0x8C, 0x27, 0x93, 0x0E, 0x4B, 0x61, 0xD8, 0x21);
ORVA_DEFINE_GUID(kRiffSubtype, 0x2A7C51E0, 0x6D1B, 0x4F3A, 0x8C, 0x27, 0x93, 0x0E, 0x4B, 0x61, 0xD8, 0x22);
ORVA_DEFINE_GUID(kBrokenSubtype, 0x2A7C51E0, 0x6D1B, 0x4F3A, 0x8C, 0x27, 0x93, 0x0E, 0x4B, 0x61, 0xD8, 0x23);

// A toy source that is also a file source: it records what it loaded and
// fails to load a file whose name says so.
class CToyFileSource : public CToySource, public IFileSourceFilter
{
public:
    // The class id is set per object because one C++ class serves three registered classes; the
    // lookup test reads it back through GetClassID to see which was chosen. The two streams give
    // the source the two pins that the RenderFile test counts on.
    explicit CToyFileSource(REFCLSID clsid) : CToySource({VideoStream(2), AudioStream(2)}) { m_clsid = clsid; }

    // IFileSourceFilter brings in a second set of IUnknown methods beside those of CToySource; the
    // macro defines them for the whole object.
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        // The cast selects the IFileSourceFilter part of the object, whose address and vtable
        // differ from those of the CToySource part. Other interfaces are left to the base class.
        if (IsEqualIID(riid, IID_IFileSourceFilter))
            return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
        return CToySource::NonDelegatingQueryInterface(riid, ppv);
    }

    STDMETHODIMP Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE*) override
    {
        // Stored before the outcome is decided, so a failed load leaves the name here too. The
        // search below covers the whole path, not just the file's own name.
        m_strFile = pszFileName;
        return m_strFile.find(OLESTR("unloadable")) == WideString::npos ? S_OK : E_FAIL;
    }
    STDMETHODIMP GetCurFile(LPOLESTR*, AM_MEDIA_TYPE*) override { return E_NOTIMPL; }

    WideString m_strFile;
};

// Taking the id as a template argument yields a plain function for each class, which fits
// ORVA_BUILTIN_CREATE although that signature has no room for the id.
template <const CLSID& clsid>
HRESULT CreateToyFileSource(LPUNKNOWN pUnkOuter, REFIID riid, void** ppv)
{
    if (pUnkOuter != nullptr)
        return CLASS_E_NOAGGREGATION;
    // This reference goes away on return. After a successful QueryInterface the caller's reference
    // keeps the object alive; after a failed one the object is destroyed here.
    CInterfacePtr<CToyFileSource> pSource(new CToyFileSource(clsid));
    return pSource->QueryInterface(riid, ppv);
}

// Creates the key with any missing parents and overwrites a value of the same name. It returns
// void because the ASSERT macros need that; a failure leaves only this helper, and the caller
// carries on.
void SetString(const WideString& key, LPCWSTR pName, const WideString& data)
{
    HKEY hKey = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &hKey, nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and includes the terminator, as REG_SZ data should: a 38-character GUID
    // string is stored as 39 WCHARs.
    ASSERT_EQ(RegSetValueExW(hKey, pName, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                             static_cast<DWORD>((data.size() + 1) * sizeof(WCHAR))),
              ERROR_SUCCESS);
    RegCloseKey(hKey);
}

WideString GuidString(REFGUID guid)
{
    OLECHAR text[CHARS_IN_GUID] = {};
    StringFromGUID2(guid, text, CHARS_IN_GUID);
    return text;
}

// Writes the patterns as values named "0", "1" and so on, each an alternative to the others, and
// the class as "Source Filter". A second call for the same subtype overwrites only the values it
// names: registering one pattern over two replaces "0" and leaves the old "1" in place, now
// leading to the new class.
void RegisterSourceEntry(REFGUID subtype, REFCLSID clsid, const std::vector<const char*>& patterns)
{
    const WideString key = OLESTR("Media Type\\") + GuidString(MEDIATYPE_Stream) + OLESTR("\\") + GuidString(subtype);
    for (size_t i = 0; i < patterns.size(); i++)
        SetString(key, Widen(std::to_string(i)).c_str(), Widen(patterns[i]));
    SetString(key, OLESTR("Source Filter"), GuidString(clsid));
}

// Gives each test a fresh registry with three creatable classes, entries that lead to them by
// check bytes or by extension, and a temporary directory for the files to look up.
class GraphSourceLookup : public GraphTestBase
{
protected:
    void SetUp() override
    {
        GraphTestBase::SetUp();
        // Our own registry in memory, apart from any file of other tests.
        unsetenv("ORVA_REGISTRY");
        OrvaTestResetRegistry();
        const struct {
            const CLSID& m_clsid;
            ORVA_BUILTIN_CREATE m_pfnCreate;
        } classes[] = {
            {kMatroskaSourceClsid, CreateToyFileSource<kMatroskaSourceClsid>},
            {kRiffSourceClsid, CreateToyFileSource<kRiffSourceClsid>},
            {kExtensionSourceClsid, CreateToyFileSource<kExtensionSourceClsid>},
        };
        for (const auto& entry : classes)
            ASSERT_TRUE(SUCCEEDED(OrvaRegisterBuiltinClass(entry.m_clsid, entry.m_pfnCreate)));
        // A malformed entry matches nothing, not even the RIFF file it aims at.
        RegisterSourceEntry(kBrokenSubtype, kUnregisteredClsid, {"0,4,,1A45DF", "0,4,FF,52494646"});
        // Either value may match by itself. The second needs 0x47 at both 0 and 188, so the
        // 189-byte clip.ts is just long enough.
        RegisterSourceEntry(kMatroskaSubtype, kMatroskaSourceClsid, {"0,4,,1A45DFA3", "0,1,,47,188,1,,47"});
        RegisterSourceEntry(kRiffSubtype, kRiffSourceClsid, {"0,4,,52494646,8,4,,41564920"});
        // An extension entry has no pattern: the name alone decides.
        SetString(OLESTR("Media Type\\Extensions\\.toy"), OLESTR("Source Filter"), GuidString(kExtensionSourceClsid));

        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/orva-graph-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override
    {
        // The files go first, since rmdir removes only an empty directory.
        for (const std::string& file : m_files)
            std::remove(file.c_str());
        if (!m_dir.empty())
            rmdir(m_dir.c_str());
        OrvaTestResetRegistry();
        GraphTestBase::TearDown();
    }

    // The stream is a temporary, closed at the end of its statement, so the data is on file before
    // the graph opens it. The path is kept for TearDown.
    WideString WriteFile(const std::string& name, const Bytes& data)
    {
        const std::string path = m_dir + "/" + name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                     static_cast<std::streamsize>(data.size()));
        m_files.push_back(path);
        return Widen(path);
    }

    std::string m_dir;
    std::vector<std::string> m_files;
};

struct CLookupCase {
    const char* m_pName;
    Bytes m_data;
    const CLSID* m_pExpected;  // null: no source filter
};

TEST_F(GraphSourceLookup, AddSourceFilterPicksTheFilterByCheckBytesOrExtension)
{
    const Bytes riffAvi = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '};
    // clip.wav fits the first group of the RIFF pattern but has WAVE at offset 8, so one matching
    // group is not enough. The empty file must end as an unsupported stream too, not as a read
    // error.
    const CLookupCase cases[] = {
        {"clip.mkv", {0x1A, 0x45, 0xDF, 0xA3, 0x42}, &kMatroskaSourceClsid},
        {"clip.ts", BytesAt(189, {{0, {0x47}}, {188, {0x47}}}), &kMatroskaSourceClsid},  // the entry's second value
        {"clip.avi", riffAvi, &kRiffSourceClsid},
        {"clip.toy", riffAvi, &kExtensionSourceClsid},  // the extension comes first
        {"clip.wav", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, nullptr},
        {"empty.bin", {}, nullptr},
    };
    for (const CLookupCase& test : cases) {
        SCOPED_TRACE(test.m_pName);
        const WideString path = WriteFile(test.m_pName, test.m_data);
        CInterfacePtr<IBaseFilter> pFilter;
        const HRESULT hr = m_pGraph->AddSourceFilter(path.c_str(), OLESTR("Source"), pFilter.Receive());
        if (test.m_pExpected == nullptr) {
            EXPECT_EQ(hr, VFW_E_UNSUPPORTED_STREAM);
            EXPECT_FALSE(pFilter);
            continue;
        }
        ASSERT_EQ(hr, S_OK);
        CLSID clsid = GUID_NULL;
        EXPECT_EQ(pFilter->GetClassID(&clsid), S_OK);
        EXPECT_EQ(clsid, *test.m_pExpected);
        // The downcast is unchecked. It holds because every class registered in SetUp creates a
        // CToyFileSource.
        EXPECT_EQ(static_cast<CToyFileSource*>(static_cast<CToySource*>(pFilter.Get()))->m_strFile, path);
        CInterfacePtr<IBaseFilter> pFound;
        EXPECT_EQ(m_pGraph->FindFilterByName(OLESTR("Source"), pFound.Receive()), S_OK);
        EXPECT_EQ(pFound.Get(), pFilter.Get());
        // Frees the name "Source" for the next row. Otherwise the next filter would be added under
        // another name and the lookup by name would find this one.
        EXPECT_EQ(m_pGraph->RemoveFilter(pFilter.Get()), S_OK);
    }
}

TEST_F(GraphSourceLookup, FailuresLeaveNoFilterInTheGraph)
{
    const Bytes ebml = {0x1A, 0x45, 0xDF, 0xA3};
    CInterfacePtr<IBaseFilter> pFilter;
    // No entry exists for the .mkv extension, so the graph has to open the file, and the caller
    // gets the reason the open failed.
    const WideString missing = Widen(m_dir + "/missing.mkv");
    EXPECT_EQ(m_pGraph->AddSourceFilter(missing.c_str(), nullptr, pFilter.Receive()),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    const WideString unloadable = WriteFile("unloadable.mkv", ebml);
    // Here the check bytes match and the filter is created; it is the E_FAIL from Load that must
    // come back unchanged.
    EXPECT_EQ(m_pGraph->AddSourceFilter(unloadable.c_str(), nullptr, pFilter.Receive()), E_FAIL);
    // The registry names a class that nobody serves.
    RegisterSourceEntry(kMatroskaSubtype, kUnregisteredClsid, {"0,4,,1A45DFA3"});
    const WideString orphan = WriteFile("orphan.mkv", ebml);
    EXPECT_EQ(m_pGraph->AddSourceFilter(orphan.c_str(), nullptr, pFilter.Receive()), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(m_pGraph->AddSourceFilter(nullptr, nullptr, pFilter.Receive()), E_POINTER);
    EXPECT_FALSE(pFilter);
    CInterfacePtr<IEnumFilters> pEnum;
    ASSERT_EQ(m_pGraph->EnumFilters(pEnum.Receive()), S_OK);
    // Skip(1) gives S_FALSE when fewer than one filter is left, which shows the graph is empty
    // after all the failures above.
    EXPECT_EQ(pEnum->Skip(1), S_FALSE);
}

TEST_F(GraphSourceLookup, RenderFileRendersEveryPinOfTheSource)
{
    const WideString path = WriteFile("clip.avi", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '});
    ASSERT_EQ(m_pGraph->RenderFile(path.c_str(), nullptr), S_OK);
    CInterfacePtr<IBaseFilter> pSource;
    // RenderFile takes no filter name, so the source is found under the full path.
    ASSERT_EQ(m_pGraph->FindFilterByName(path.c_str(), pSource.Receive()), S_OK);
    const std::vector<CInterfacePtr<CRecordingSink>> sinks = m_pGraph->GetSinks();
    ASSERT_EQ(sinks.size(), 2u);
    EXPECT_EQ(sinks[0]->Kind(), SinkKind::kRenderer);
    EXPECT_EQ(sinks[1]->Kind(), SinkKind::kDecoderStandIn);
    EXPECT_TRUE(sinks[0]->IsInputConnected() && sinks[1]->IsInputConnected());
    // Rendering again finds nothing left to render.
    EXPECT_EQ(m_pGraph->Render(static_cast<CToySource*>(pSource.Get())->Pin(0)), VFW_E_ALREADY_CONNECTED);
}

}  // namespace
