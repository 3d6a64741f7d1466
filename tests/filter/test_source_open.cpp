// Opening a file through IFileSourceFilter::Load: the stream lists, the pins,
// the program choice, the positions, bad names and the state after each.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "filter/orva_splitter.h"
#include "fixtures/fixture_path.h"
#include "pins/output_pin.h"
#include "platform/linux/test_hooks.h"

namespace {

namespace fs = std::filesystem;

// UTF-8 to UTF-16, for names that the tests build as narrow text.
WString Utf16(const std::string& utf8)
{
    WString out;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char b = static_cast<unsigned char>(utf8[i]);
        const size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        uint32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        for (size_t k = 1; k < n; ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        if (cp >= 0x10000) {
            out.push_back(WCHAR(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(WCHAR(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(WCHAR(cp));
        }
        i += n;
    }
    return out;
}

std::vector<int> Indexes(const CStreamList& list)
{
    std::vector<int> out;
    for (const StreamEntry& e : list) {
        out.push_back(e.streamIndex);
    }
    return out;
}

AVMediaType CodecTypeOfList(int type)
{
    return type == kStreamVideo ? AVMEDIA_TYPE_VIDEO
         : type == kStreamAudio ? AVMEDIA_TYPE_AUDIO
                                : AVMEDIA_TYPE_SUBTITLE;
}

// Parameterised cases over fixtures are named by their file.
template <typename Case>
std::string FileCaseName(const ::testing::TestParamInfo<Case>& info)
{
    std::string name = info.param.file;
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) {
            ch = '_';
        }
    }
    return name;
}

// A scratch folder of its own for each test, removed afterwards.
class ScratchDir {
public:
    ScratchDir()
    {
        std::string templ = (fs::temp_directory_path() / "orva_open_XXXXXX").string();
        if (mkdtemp(templ.data())) {
            m_path = templ;
        }
    }
    ~ScratchDir()
    {
        std::error_code ec;
        if (!m_path.empty()) {
            fs::remove_all(m_path, ec);
        }
    }
    const std::string& Path() const { return m_path; }

    // A name under this folder that opens as the given fixture.
    std::string Link(const std::string& relName, const std::string& fixture) const
    {
        const fs::path name = fs::path(m_path) / relName;
        fs::create_directories(name.parent_path());
        fs::create_symlink(FixturePath(fixture), name);
        return m_path + "/" + relName;
    }

private:
    std::string m_path;
};

// What CurFile gives for a null name.
const WString kNullName = OLESTR("<null>");

class SourceOpen : public ::testing::Test {
protected:
    void SetUp() override
    {
        HRESULT hr = E_FAIL;
        CUnknown* unk = CORVASplitter::CreateInstance(nullptr, &hr);
        ASSERT_NE(unk, nullptr);
        ASSERT_EQ(hr, S_OK);
        unk->NonDelegatingAddRef();
        m_pFilter = static_cast<CORVASplitter*>(unk);
    }
    void TearDown() override
    {
        if (m_pFilter) {
            m_pFilter->NonDelegatingRelease();
        }
    }
    // A filter takes one file: each case of a table gets a new one.
    void NewFilter()
    {
        TearDown();
        m_pFilter = nullptr;
        SetUp();
    }

    HRESULT LoadWide(const WString& name) { return m_pFilter->Load(name.c_str(), nullptr); }
    HRESULT Load(const std::string& utf8) { return LoadWide(Utf16(utf8)); }
    HRESULT LoadFixture(const std::string& fixture) { return Load(FixturePath(fixture)); }

    WString CurFile()
    {
        LPOLESTR p = nullptr;
        EXPECT_EQ(m_pFilter->GetCurFile(&p, nullptr), S_OK);
        WString name = p ? WString(p) : WString(OLESTR("<null>"));
        CoTaskMemFree(p);
        return name;
    }

    const CStreamList& List(int type) const { return m_pFilter->Streams(type); }

    // The state of a filter without a file.
    void ExpectNoFile()
    {
        EXPECT_EQ(m_pFilter->FormatContext(), nullptr);
        EXPECT_EQ(m_pFilter->GetPinCount(), 0);
        EXPECT_EQ(m_pFilter->GetPin(0), nullptr);
        for (int t = 0; t < kStreamTypeCount; ++t) {
            EXPECT_TRUE(List(t).Empty()) << "list " << t;
        }
        EXPECT_EQ(CurFile(), kNullName);
    }

    // The lists of h264_aac.mkv, the file most tests start from.
    void ExpectH264AacLists()
    {
        EXPECT_EQ(Indexes(List(kStreamVideo)), std::vector<int>{0});
        EXPECT_EQ(Indexes(List(kStreamAudio)), std::vector<int>{1});
        EXPECT_TRUE(List(kStreamSubtitle).Empty());
        EXPECT_EQ(m_pFilter->GetPinCount(), 2);
    }

    CORVASplitter* m_pFilter = nullptr;
};

// ---- stream lists and pins -----------------------------------------------------

struct ListCase {
    const char* file;
    std::vector<int> video, audio, subtitle; // container stream indexes, in list order
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.file; }

class StreamLists : public SourceOpen, public ::testing::WithParamInterface<ListCase> {};

TEST_P(StreamLists, ListsAndPinsFollowTheStreams)
{
    const ListCase& c = GetParam();
    ASSERT_EQ(LoadFixture(c.file), S_OK);
    const std::vector<int>* want[kStreamTypeCount] = {&c.video, &c.audio, &c.subtitle};

    AVFormatContext* ctx = m_pFilter->FormatContext();
    ASSERT_NE(ctx, nullptr);
    size_t pinPos = 0;
    const auto& pins = m_pFilter->Pins();
    for (int t = 0; t < kStreamTypeCount; ++t) {
        SCOPED_TRACE(t);
        const CStreamList& list = List(t);
        EXPECT_EQ(Indexes(list), *want[t]);
        for (const StreamEntry& e : list) {
            ASSERT_NE(e.pStreamInfo, nullptr);
            if (e.streamIndex == kNoSubtitlesIndex) {
                EXPECT_TRUE(e.pStreamInfo->containerFormat.empty());
                continue;
            }
            EXPECT_EQ(e.pStreamInfo->containerFormat, ctx->iformat->name);
            EXPECT_EQ(ctx->streams[e.streamIndex]->codecpar->codec_type, CodecTypeOfList(t));
        }
        if (list.Empty()) {
            continue;
        }
        // One pin per non-empty list, in type order, on the list's first entry.
        ASSERT_LT(pinPos, pins.size());
        CORVAOutputPin* pin = pins[pinPos];
        EXPECT_EQ(m_pFilter->GetPin(int(pinPos)), pin);
        EXPECT_EQ(WString(pin->Name()), WString(GetStreamTypeName(t)));
        EXPECT_EQ(pin->m_streamType, t);
        EXPECT_EQ(pin->m_streamIndex.load(), list.At(0).streamIndex);
        EXPECT_EQ(m_pFilter->GetPinForStream(list.At(0).streamIndex), pin);
        // The stream's preferred type first, then any older ones, each also accepted.
        const std::vector<CMediaType> types = list.At(0).pStreamInfo->OfferedTypes();
        ASSERT_FALSE(types.empty());
        EXPECT_TRUE(types[0] == list.At(0).pStreamInfo->mtype);
        CMediaType offered;
        for (size_t i = 0; i < types.size(); ++i) {
            EXPECT_EQ(pin->GetMediaType(int(i), &offered), S_OK);
            EXPECT_TRUE(offered == types[i]);
            EXPECT_EQ(offered.FormatLength(), types[i].FormatLength());
            EXPECT_EQ(pin->CheckMediaType(&types[i]), S_OK);
        }
        EXPECT_EQ(pin->GetMediaType(int(types.size()), &offered), VFW_S_NO_MORE_ITEMS);
        ++pinPos;
    }
    EXPECT_EQ(pins.size(), pinPos);
    EXPECT_EQ(m_pFilter->GetPinCount(), int(pinPos));
    EXPECT_EQ(m_pFilter->GetPin(int(pinPos)), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, StreamLists,
    ::testing::Values(
        // One video, two audio, two subtitle streams: the no-subtitles entry heads its list.
        ListCase{"multi.mkv", {0}, {1, 2}, {-1, 3, 4}},
        // No subtitle stream, so no no-subtitles entry either.
        ListCase{"h264_aac.mkv", {0}, {1}, {}},
        ListCase{"h264_aac.mp4", {0}, {1}, {}},
        ListCase{"h264_mp2.ts", {0}, {1}, {}},
        // Audio comes first in the container; the pins still go video, audio.
        ListCase{"flv1_mp3.flv", {1}, {0}, {}},
        ListCase{"aac_only.m4a", {}, {0}, {}},
        ListCase{"subs_only.mkv", {}, {}, {-1, 0}},
        ListCase{"subs_movtext.mp4", {0}, {}, {-1, 1}},
        // The DVB subtitle stream is offered, the teletext stream is not.
        ListCase{"ts_subtitles.ts", {0}, {}, {-1, 1}},
        // Attachments and data streams are no streams to play: S_OK without pins.
        ListCase{"attachment_only.mkv", {}, {}, {}},
        ListCase{"data_only.ts", {}, {}, {}},
        // Only the chosen program's streams, in its own order.
        ListCase{"programs_empty0.ts", {0}, {1}, {}},
        ListCase{"programs_order.ts", {}, {3, 1}, {}},
        ListCase{"programs_all_empty.ts", {}, {}, {}},
        // The header is whole; only reading fails later.
        ListCase{"truncated.mkv", {0}, {1}, {}}),
    FileCaseName<ListCase>);

TEST_F(SourceOpen, NoSubtitlesEntryIsAnEmptySubtitleType)
{
    ASSERT_EQ(LoadFixture("multi.mkv"), S_OK);
    const StreamEntry& e = List(kStreamSubtitle).At(0);
    ASSERT_EQ(e.streamIndex, kNoSubtitlesIndex);
    const CMediaType& mt = e.pStreamInfo->mtype;
    EXPECT_TRUE(mt.majortype == MEDIATYPE_Subtitle);
    EXPECT_TRUE(mt.subtype == MEDIASUBTYPE_NULL);
    EXPECT_TRUE(mt.formattype == FORMAT_SubtitleInfo);
    EXPECT_TRUE(mt.bFixedSizeSamples);
    EXPECT_FALSE(mt.bTemporalCompression);
    EXPECT_EQ(mt.lSampleSize, 1u);
    EXPECT_EQ(mt.pUnk, nullptr);

    std::vector<BYTE> want(520, 0);
    std::memcpy(want.data() + 4, "---", 4);
    ASSERT_EQ(mt.cbFormat, 520u);
    ASSERT_NE(mt.pbFormat, nullptr);
    EXPECT_EQ(std::vector<BYTE>(mt.pbFormat, mt.pbFormat + mt.cbFormat), want);
}

// Text-like subtitle streams read as plain text after the open, while their
// media type keeps the codec they came with.
TEST_F(SourceOpen, SubtitleStreamsAreRelabelledAfterTheirTypeIsBuilt)
{
    struct Case {
        const char* file;
        int stream;
        size_t listPos;
        AVCodecID idAfterOpen; // AV_CODEC_ID_NONE: either name of plain text
        GUID subtype;
    };
    const Case cases[] = {
        {"multi.mkv", 3, 1, AV_CODEC_ID_NONE, MEDIASUBTYPE_UTF8}, // SubRip
        {"multi.mkv", 4, 2, AV_CODEC_ID_TEXT, MEDIASUBTYPE_SSA},       // ASS
        {"ts_subtitles.ts", 1, 1, AV_CODEC_ID_DVB_SUBTITLE, MEDIASUBTYPE_DVB_SUBTITLES}, // bitmaps, untouched
        {"ts_subtitles.ts", 2, 0, AV_CODEC_ID_DVB_TELETEXT, GUID_NULL}, // dropped, untouched
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " stream " + std::to_string(c.stream));
        NewFilter();
        ASSERT_EQ(LoadFixture(c.file), S_OK);
        AVFormatContext* ctx = m_pFilter->FormatContext();
        const AVCodecID id = ctx->streams[c.stream]->codecpar->codec_id;
        if (c.idAfterOpen == AV_CODEC_ID_NONE) {
            EXPECT_TRUE(id == AV_CODEC_ID_SUBRIP || id == AV_CODEC_ID_TEXT) << avcodec_get_name(id);
        } else {
            EXPECT_EQ(id, c.idAfterOpen);
        }
        if (c.idAfterOpen == AV_CODEC_ID_DVB_TELETEXT) {
            for (const StreamEntry& e : List(kStreamSubtitle)) {
                EXPECT_NE(e.streamIndex, c.stream);
            }
            continue;
        }
        const StreamEntry& e = List(kStreamSubtitle).At(c.listPos);
        EXPECT_EQ(e.streamIndex, c.stream);
        EXPECT_TRUE(e.pStreamInfo->mtype.subtype == c.subtype);
    }
}

// ---- program choice --------------------------------------------------------------

struct ProgramCase {
    const char* file;
    int program;
    std::vector<bool> discarded; // per program: AVDISCARD_ALL after the open
};

void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.file; }

class ProgramChoice : public SourceOpen, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(ProgramChoice, FirstProgramWithStreamsPlaysAndTheRestAreDiscarded)
{
    const ProgramCase& c = GetParam();
    ASSERT_EQ(LoadFixture(c.file), S_OK);
    AVFormatContext* ctx = m_pFilter->FormatContext();
    ASSERT_EQ(ctx->nb_programs, c.discarded.size());
    EXPECT_EQ(m_pFilter->Demuxer().Program(), c.program);
    for (unsigned i = 0; i < ctx->nb_programs; ++i) {
        // The chosen program keeps what the demuxer gave it.
        EXPECT_EQ(ctx->programs[i]->discard == AVDISCARD_ALL, c.discarded[i]) << "program " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ProgramChoice,
    ::testing::Values(
        ProgramCase{"h264_mp2.ts", 0, {false}},
        // The empty program before the chosen one is discarded too.
        ProgramCase{"programs_empty0.ts", 1, {true, false}},
        ProgramCase{"programs_order.ts", 1, {true, false, true}},
        // No program lists a stream: all are discarded and program 0 stands chosen.
        ProgramCase{"programs_all_empty.ts", 0, {true, true}}),
    FileCaseName<ProgramCase>);

// ---- container flags and positions ---------------------------------------------------

struct ContainerCase {
    const char* file;
    REFERENCE_TIME duration;
    bool bMatroska;
    bool bAVI;
};

void PrintTo(const ContainerCase& c, std::ostream* os) { *os << c.file; }

class OpenedContainer : public SourceOpen, public ::testing::WithParamInterface<ContainerCase> {};

TEST_P(OpenedContainer, FlagsAndPositionsComeFromTheContainer)
{
    const ContainerCase& c = GetParam();
    ASSERT_EQ(LoadFixture(c.file), S_OK);
    EXPECT_EQ(m_pFilter->Demuxer().IsMatroska(), c.bMatroska);
    EXPECT_EQ(m_pFilter->Demuxer().IsAVI(), c.bAVI);
    AVFormatContext* ctx = m_pFilter->FormatContext();
    // Reads that find nothing ready come back to be tried again.
    EXPECT_NE(ctx->flags & AVFMT_FLAG_NONBLOCK, 0);
    // A local file, and nothing that it refers to may reach another protocol.
    EXPECT_EQ(std::string(ctx->url), "file:" + FixturePath(c.file));
    ASSERT_NE(ctx->protocol_whitelist, nullptr);
    EXPECT_STREQ(ctx->protocol_whitelist, "file");

    EXPECT_EQ(m_pFilter->Seeking().Duration(), c.duration);
    EXPECT_EQ(m_pFilter->Seeking().SegmentStop(), c.duration);
    EXPECT_EQ(m_pFilter->Seeking().NextStop(), c.duration);
    EXPECT_EQ(m_pFilter->Seeking().SegmentStart(), 0);
    EXPECT_EQ(m_pFilter->Seeking().NextStart(), 0);
    EXPECT_EQ(m_pFilter->Seeking().Current(), 0);
    EXPECT_EQ(m_pFilter->Seeking().Rate(), 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, OpenedContainer,
    ::testing::Values(
        // Durations in microseconds times ten.
        ContainerCase{"h264_aac.mkv", 20210000, true, false},
        // Today's Matroska demuxer is "matroska,webm": one element matches.
        ContainerCase{"vp9_opus.webm", 20080000, true, false},
        ContainerCase{"mpeg4_mp3.avi", 20400000, false, true},
        // "mov,mp4,m4a,3gp,3g2,mj2" holds neither name.
        ContainerCase{"h264_aac.mp4", 20000000, false, false},
        ContainerCase{"h264_mp2.ts", 20100220, false, false},
        ContainerCase{"pcm_s16.wav", 10000000, false, false},
        // No duration at all gives 0.
        ContainerCase{"attachment_only.mkv", 0, true, false}),
    FileCaseName<ContainerCase>);

// ---- Load and GetCurFile --------------------------------------------------------------

TEST_F(SourceOpen, NewFilterHasNoFile)
{
    ExpectNoFile();
    EXPECT_EQ(m_pFilter->Seeking().Duration(), 0);
    EXPECT_EQ(m_pFilter->Seeking().Rate(), 1.0);
}

TEST_F(SourceOpen, GetCurFileCopiesTheNameIntoTaskMemory)
{
    EXPECT_EQ(m_pFilter->GetCurFile(nullptr, nullptr), E_POINTER);

    const std::string path = FixturePath("h264_aac.mkv");
    ASSERT_EQ(Load(path), S_OK);
    EXPECT_EQ(CurFile(), Utf16(path));
    EXPECT_EQ(m_pFilter->Demuxer().FileName(), Utf16(path));

    LPOLESTR p = reinterpret_cast<LPOLESTR>(&p); // anything but null
    OrvaTestFailTaskMemAllocs(1);
    EXPECT_EQ(m_pFilter->GetCurFile(&p, nullptr), E_OUTOFMEMORY);
    OrvaTestFailTaskMemAllocs(0);
    EXPECT_EQ(p, nullptr);
    // The file stays open and named.
    EXPECT_EQ(CurFile(), Utf16(path));
}

// The media type, when asked for, is the file as a byte stream: major type
// MEDIATYPE_Stream and the subtype of the filter's source entry, no format
// block. Before any Load the name is null and the type empty.
TEST_F(SourceOpen, GetCurFileWritesTheMediaTypeAndANullNameWithoutAFile)
{
    AM_MEDIA_TYPE mt;
    std::memset(&mt, 0xCD, sizeof mt);
    LPOLESTR p = reinterpret_cast<LPOLESTR>(&p);
    ASSERT_EQ(m_pFilter->GetCurFile(&p, &mt), S_OK);
    EXPECT_EQ(p, nullptr);
    const AM_MEDIA_TYPE empty{};
    EXPECT_EQ(std::memcmp(&mt, &empty, sizeof mt), 0);
    FreeMediaType(mt);

    const std::string path = FixturePath("h264_aac.mkv");
    ASSERT_EQ(Load(path), S_OK);
    std::memset(&mt, 0xCD, sizeof mt);
    ASSERT_EQ(m_pFilter->GetCurFile(&p, &mt), S_OK);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(WString(p), Utf16(path));
    CoTaskMemFree(p);
    EXPECT_EQ(mt.majortype, MEDIATYPE_Stream);
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_ORVASource);
    EXPECT_EQ(mt.formattype, GUID_NULL);
    EXPECT_EQ(mt.cbFormat, 0u);
    EXPECT_EQ(mt.pbFormat, nullptr);
    EXPECT_EQ(mt.pUnk, nullptr);
    EXPECT_EQ(mt.bFixedSizeSamples, TRUE);
    EXPECT_EQ(mt.bTemporalCompression, FALSE);
    EXPECT_EQ(mt.lSampleSize, 1u);
    FreeMediaType(mt);

    // The type is optional.
    EXPECT_EQ(CurFile(), Utf16(path));
}

TEST_F(SourceOpen, NullNameChangesNothing)
{
    const std::string path = FixturePath("h264_aac.mkv");
    ASSERT_EQ(Load(path), S_OK);
    AVFormatContext* ctx = m_pFilter->FormatContext();
    const std::vector<CORVAOutputPin*> pins = m_pFilter->Pins();

    EXPECT_EQ(m_pFilter->Load(nullptr, nullptr), E_POINTER);
    EXPECT_EQ(CurFile(), Utf16(path));
    EXPECT_EQ(m_pFilter->FormatContext(), ctx);
    EXPECT_EQ(m_pFilter->Pins(), pins);
    ExpectH264AacLists();
}

// A caller may hold the pins of the open file (their reference counts are
// the filter's): a second Load fails and the file, its lists, its pins and
// its name stay, stopped, paused or with a name that does not open.
TEST_F(SourceOpen, SecondLoadFailsAndChangesNothing)
{
    const std::string path = FixturePath("h264_aac.mkv");
    ASSERT_EQ(Load(path), S_OK);
    AVFormatContext* ctx = m_pFilter->FormatContext();
    const std::vector<CORVAOutputPin*> pins = m_pFilter->Pins();
    IPin* pHeld = m_pFilter->GetPin(0);
    ASSERT_NE(pHeld, nullptr);
    pHeld->AddRef();

    const auto expectUnchanged = [&]() {
        EXPECT_EQ(CurFile(), Utf16(path));
        EXPECT_EQ(m_pFilter->FormatContext(), ctx);
        EXPECT_EQ(m_pFilter->Pins(), pins);
        ExpectH264AacLists();
        // The held pin still answers.
        PIN_INFO info{};
        ASSERT_EQ(pHeld->QueryPinInfo(&info), S_OK);
        EXPECT_EQ(WString(info.achName), WString(OLESTR("Video")));
        info.pFilter->Release();
    };
    EXPECT_EQ(LoadFixture("multi.mkv"), E_FAIL);
    expectUnchanged();
    EXPECT_EQ(Load(path), E_FAIL);
    expectUnchanged();
    EXPECT_EQ(Load(FixturePath("no_such_file.mkv")), E_FAIL);
    expectUnchanged();

    ASSERT_EQ(m_pFilter->Pause(), S_OK);
    EXPECT_EQ(LoadFixture("multi.mkv"), E_FAIL);
    EXPECT_EQ(m_pFilter->Stop(), S_OK);
    expectUnchanged();
    pHeld->Release();
}

// Without a file a filter that is not stopped refuses Load and keeps no name.
TEST_F(SourceOpen, LoadWhilePausedWithoutAFileIsRefused)
{
    ASSERT_EQ(m_pFilter->Pause(), S_OK);
    EXPECT_EQ(LoadFixture("multi.mkv"), VFW_E_NOT_STOPPED);
    EXPECT_EQ(m_pFilter->Stop(), S_OK);
    ExpectNoFile();
    EXPECT_EQ(LoadFixture("multi.mkv"), S_OK);
    EXPECT_EQ(m_pFilter->GetPinCount(), 3);
}

// ---- names that open nothing ----------------------------------------------------------------

class BadName : public SourceOpen {
protected:
    void SetUp() override
    {
        SourceOpen::SetUp();
        m_fd = open(FixturePath("h264_aac.mkv").c_str(), O_RDONLY);
        ASSERT_GE(m_fd, 0);
    }
    void TearDown() override
    {
        if (m_fd >= 0) {
            close(m_fd);
        }
        SourceOpen::TearDown();
    }
    int m_fd = -1;
};

struct BadNameCase {
    const char* what;
    std::function<WString(int fd)> name; // given a descriptor open on a playable file
    HRESULT hr = E_FAIL;
};

// Load says why, in the codes Windows' own sources answer with: no file, no
// folder, a folder given as a file, bytes that are no container the library
// knows; a name that cannot be a file's (or is too long to be taken whole)
// is E_FAIL.
TEST_F(BadName, FailsWithTheReasonAndLeavesNoFile)
{
    const std::string good = FixturePath("h264_aac.mkv");
    const HRESULT kNoFile = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    const HRESULT kNoFolder = HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    const BadNameCase cases[] = {
        {"missing file", [](int) { return Utf16(FixturePath("no_such_file.mkv")); }, kNoFile},
        {"missing folder", [](int) { return Utf16(FixturePath("no_such_folder/h264_aac.mkv")); }, kNoFolder},
        {"a file taken for a folder", [](int) { return Utf16(FixturePath("text.txt/h264_aac.mkv")); }, kNoFolder},
        {"zero-byte file", [](int) { return Utf16(FixturePath("empty.bin")); }, VFW_E_UNKNOWN_FILE_TYPE},
        {"text file", [](int) { return Utf16(FixturePath("text.txt")); }, VFW_E_UNKNOWN_FILE_TYPE},
        {"directory", [](int) { return Utf16(ORVA_FIXTURE_DIR); }, E_ACCESSDENIED},
        {"empty name", [](int) { return WString(); }, kNoFile},
        // Names for other protocols open as local files only, and none exists.
        {"concat protocol", [&](int) { return Utf16("concat:" + good + "|" + good); }, kNoFolder},
        {"pipe protocol", [](int fd) { return Utf16("pipe:" + std::to_string(fd)); }, kNoFile},
        // A URL says why it opened nothing: nothing listens on port 1.
        {"http URL", [](int) { return Utf16("http://127.0.0.1:1/h264_aac.mkv"); },
         HRESULT_FROM_WIN32(ERROR_CONNECTION_REFUSED)},
        {"2000-byte name", [](int) { return Utf16("/" + std::string(1999, 'a')); }},
    };
    for (const BadNameCase& c : cases) {
        SCOPED_TRACE(c.what);
        NewFilter();
        EXPECT_EQ(LoadWide(c.name(m_fd)), c.hr);
        ExpectNoFile();
        EXPECT_TRUE(m_pFilter->Demuxer().FileName().empty());
        // A failed Load leaves the filter ready for the next one.
        ASSERT_EQ(Load(good), S_OK);
        ExpectH264AacLists();
    }
}

// UTF-16 that has no UTF-8 form is refused, even when a file carries the bytes
// that a lax conversion would make of it.
TEST_F(SourceOpen, UnpairedSurrogatesAreRefused)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.Path().empty());
    struct Case {
        const char* what;
        std::vector<WCHAR> units; // between "x" and ".mkv"
        const char* laxBytes;     // the same units encoded one by one
    };
    const Case cases[] = {
        {"high surrogate alone", {0xD83C}, "\xED\xA0\xBC"},
        {"low surrogate alone", {0xDFAC}, "\xED\xBE\xAC"},
        {"low before high", {0xDFAC, 0xD83C}, "\xED\xBE\xAC\xED\xA0\xBC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir.Link(std::string("x") + c.laxBytes + ".mkv", "h264_aac.mkv");
        const WString name = Utf16(dir.Path() + "/x") + WString(c.units.begin(), c.units.end()) + Utf16(".mkv");
        NewFilter();
        EXPECT_EQ(LoadWide(name), E_FAIL);
        ExpectNoFile();
    }
}

// ---- names that open ---------------------------------------------------------------------

TEST_F(SourceOpen, NamesOpenAsUtf8LocalFiles)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const char* names[] = {
        "caf\xC3\xA9.mkv",                                // Latin-1 range
        "\xD0\xB2\xD0\xB8\xD0\xB4\xD0\xB5\xD0\xBE.mkv",    // Cyrillic
        "\xE6\x98\xA0\xE7\x94\xBB.mkv",                    // CJK
        "\xF0\x9F\x8E\xAC clip.mkv",                       // outside the BMP: a surrogate pair
        "a#b?c%41 d.mkv",                                  // no URL decoding
    };
    for (const char* rel : names) {
        SCOPED_TRACE(rel);
        const std::string path = dir.Link(rel, "h264_aac.mkv");
        NewFilter();
        ASSERT_EQ(Load(path), S_OK);
        EXPECT_EQ(CurFile(), Utf16(path));
        ExpectH264AacLists();
    }
}

// A relative name that looks like another protocol is a local file all the same.
TEST_F(SourceOpen, ProtocolLookingRelativeNamesAreLocalFiles)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const fs::path cwd = fs::current_path();
    dir.Link("pipe:0", "h264_aac.mkv");
    dir.Link("concat:x.mkv|y.mkv", "h264_aac.mkv");
    fs::current_path(dir.Path());
    for (const char* rel : {"pipe:0", "concat:x.mkv|y.mkv"}) {
        SCOPED_TRACE(rel);
        NewFilter();
        EXPECT_EQ(Load(rel), S_OK);
        ExpectH264AacLists();
    }
    fs::current_path(cwd);
}

// The UTF-8 name has room for 1023 bytes; a longer one is refused whole even
// when a file answers to its first 1023 bytes, since a cut name could open
// another file.
TEST_F(SourceOpen, NamesLongerThan1023BytesAreRefusedNotCut)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.Path().empty());
    constexpr size_t kComponent = 100;
    constexpr size_t kMaxOwnName = 230; // within NAME_MAX with room for the tail
    struct Case {
        size_t bytes;     // of the whole UTF-8 name
        const char* tail; // its last character
        HRESULT hr;
    };
    const Case cases[] = {
        {1023, "f", S_OK},
        {1024, "f", E_FAIL},
        {1023, "\xC3\xA9", S_OK},
        {1024, "\xC3\xA9", E_FAIL},
        {1023, "\xF0\x9F\x8E\xAC", S_OK},
        {1024, "\xF0\x9F\x8E\xAC", E_FAIL},
    };
    // Folders deep enough that the file's own name stays short.
    const std::string base = dir.Path() + "/";
    std::string folders;
    while (1023 - base.size() - folders.size() > kMaxOwnName) {
        folders += std::string(kComponent, 'd') + "/";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes ending in " + c.tail);
        const size_t fill = c.bytes - base.size() - folders.size() - std::strlen(c.tail);
        const std::string rel = folders + std::string(fill, 'f') + c.tail;
        const std::string path = dir.Link(rel, "h264_aac.mkv");
        ASSERT_EQ(path.size(), c.bytes);
        if (FAILED(c.hr)) {
            // What a name cut at a character boundary within 1023 bytes would open.
            size_t cut = 1023;
            while ((static_cast<unsigned char>(rel[cut - base.size()]) & 0xC0) == 0x80) {
                --cut;
            }
            const std::string cutName = path.substr(0, cut);
            if (!fs::exists(cutName)) {
                dir.Link(cutName.substr(base.size()), "h264_aac.mkv");
            }
        }
        NewFilter();
        EXPECT_EQ(Load(path), c.hr);
        if (SUCCEEDED(c.hr)) {
            EXPECT_EQ(CurFile(), Utf16(path));
            ExpectH264AacLists();
        } else {
            ExpectNoFile();
        }
    }
}

} // namespace
