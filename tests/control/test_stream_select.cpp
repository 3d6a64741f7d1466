// IAMStreamSelect: numbering, groups, flags, locale ids and names of the
// streams; the errors of Info and Enable; allocation failures.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "control/access.h"
#include "control/fake_graph.h"
#include "pins/output_pin.h"
#include "platform/linux/test_hooks.h"

namespace {

using WString = std::basic_string<WCHAR>;

WString Wide(const char* text)
{
    return WString(text, text + std::char_traits<char>::length(text));
}

constexpr LCID kUntouchedLcid = 0x12345678;
constexpr DWORD kUntouched = 0xDEADBEEF;

struct InfoResult {
    HRESULT hr = E_FAIL;
    AM_MEDIA_TYPE* pmt = nullptr;
    DWORD flags = kUntouched;
    LCID lcid = kUntouchedLcid;
    DWORD group = kUntouched;
    WString name;
    bool bNameNull = true;
    bool bObjectsNull = false;
};

InfoResult QueryInfo(CORVASplitter* f, LONG index)
{
    InfoResult r;
    WCHAR* name = nullptr;
    auto* const sentinel = reinterpret_cast<IUnknown*>(&r);
    IUnknown* object = sentinel;
    IUnknown* unk = sentinel;
    r.hr = f->Info(index, &r.pmt, &r.flags, &r.lcid, &r.group, &name, &object, &unk);
    r.bObjectsNull = object == nullptr && unk == nullptr;
    if (name) {
        r.name = name;
        r.bNameNull = false;
        CoTaskMemFree(name);
    }
    return r;
}

class StreamSelectMulti : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(m_filter.Load("multi.mkv"), S_OK); }
    void TearDown() override { OrvaTestFailTaskMemAllocs(0); }
    CLoadedFilter m_filter;
};

// multi.mkv: 0 video, 1 AAC "eng", 2 AC-3 "ger" titled "Commentary",
// 3 SubRip "eng", 4 ASS "fre"; the subtitle list starts with the
// no-subtitles entry.
TEST_F(StreamSelectMulti, NumbersEveryStreamWithGroupsFlagsLanguagesAndNames)
{
    DWORD count = 0;
    ASSERT_EQ(m_filter->Count(&count), S_OK);
    ASSERT_EQ(count, 6u);

    struct Expected {
        DWORD group;
        size_t pos; // in the group's list
        DWORD flags;
        LCID lcid;
        const char* name;
        bool bPrefix;
        const GUID* majortype;
        int streamIndex;
    };
    const Expected table[] = {
        {0, 0, 3, kUntouchedLcid, "V: h264", true, &MEDIATYPE_Video, 0},
        {1, 0, 3, 0x0409, "A: English (", true, &MEDIATYPE_Audio, 1},
        {1, 1, 0, 0x0407, "A: Commentary [ger] (", true, &MEDIATYPE_Audio, 2},
        {2, 0, 3, 0xFFFFFFFF, "S: No subtitles", false, &MEDIATYPE_Subtitle, -1},
        // ffprobe: stream 3 carries the default mark.
        {2, 1, 0, 0x0409, "S: English (default)", false, &MEDIATYPE_Subtitle, 3},
        {2, 2, 0, 0x040C, "S: French", false, &MEDIATYPE_Subtitle, 4},
    };
    for (LONG i = 0; i < LONG(std::size(table)); ++i) {
        SCOPED_TRACE(i);
        const Expected& e = table[i];
        InfoResult r = QueryInfo(m_filter.get(), i);
        ASSERT_EQ(r.hr, S_OK);
        EXPECT_EQ(r.group, e.group);
        EXPECT_EQ(r.flags, e.flags);
        EXPECT_EQ(r.lcid, e.lcid);
        EXPECT_TRUE(r.bObjectsNull);
        const WString want = Wide(e.name);
        if (e.bPrefix) {
            EXPECT_EQ(r.name.substr(0, want.size()), want);
        } else {
            EXPECT_EQ(r.name, want);
        }
        // The type is a full copy of the one listed for that stream.
        ASSERT_NE(r.pmt, nullptr);
        const StreamEntry& listed = m_filter->Streams(int(e.group)).At(e.pos);
        EXPECT_EQ(listed.streamIndex, e.streamIndex);
        EXPECT_EQ(r.pmt->majortype, *e.majortype);
        EXPECT_TRUE(CMediaType(*r.pmt) == listed.pStreamInfo->mtype);
        DeleteMediaType(r.pmt);
    }
}

TEST_F(StreamSelectMulti, InfoOutsideTheNumberingWritesNothing)
{
    for (LONG index : {LONG(-1), LONG(6), LONG(0x7FFFFFFF)}) {
        SCOPED_TRACE(index);
        InfoResult r = QueryInfo(m_filter.get(), index);
        EXPECT_EQ(r.hr, S_FALSE);
        EXPECT_EQ(r.pmt, nullptr);
        EXPECT_EQ(r.flags, kUntouched);
        EXPECT_EQ(r.lcid, kUntouchedLcid);
        EXPECT_EQ(r.group, kUntouched);
        EXPECT_TRUE(r.bNameNull);
        EXPECT_FALSE(r.bObjectsNull);
    }
    EXPECT_EQ(m_filter->Info(2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(m_filter->Count(nullptr), E_POINTER);
}

// The "language" tag picks the look-up by its length.
TEST_F(StreamSelectMulti, LanguageTagLengthChoosesTheLookup)
{
    const struct {
        const char* code;
        LCID lcid;
    } table[] = {
        {"de", 0x0407},   // two letters
        {"deu", 0x0407},  // three letters
        {"FRA", 0x040C},  // case does not matter
        {"fren", 0x040C}, // four letters: the first two
        {"x", 0},         // too short
        {"qqq", 0},       // not in the table
    };
    AVStream* s = m_filter->FormatContext()->streams[1];
    for (const auto& row : table) {
        SCOPED_TRACE(row.code);
        ASSERT_GE(av_dict_set(&s->metadata, "language", row.code, 0), 0);
        LCID lcid = kUntouchedLcid;
        EXPECT_EQ(m_filter->Info(1, nullptr, nullptr, &lcid, nullptr, nullptr, nullptr, nullptr), S_OK);
        EXPECT_EQ(lcid, row.lcid);
    }
}

TEST_F(StreamSelectMulti, NameAllocationFailureLeavesNothingAllocated)
{
    for (LONG index : {LONG(1), LONG(3)}) { // a stream and the no-subtitles entry
        SCOPED_TRACE(index);
        auto* const sentinelType = reinterpret_cast<AM_MEDIA_TYPE*>(this);
        AM_MEDIA_TYPE* pmt = sentinelType;
        WCHAR* name = reinterpret_cast<WCHAR*>(this);
        OrvaTestFailTaskMemAllocs(1);
        EXPECT_EQ(m_filter->Info(index, &pmt, nullptr, nullptr, nullptr, &name, nullptr, nullptr), E_OUTOFMEMORY);
        OrvaTestFailTaskMemAllocs(0);
        EXPECT_EQ(pmt, nullptr);
        EXPECT_EQ(name, nullptr);
    }
    // Without memory for the type the call still succeeds, with a null type.
    AM_MEDIA_TYPE* pmt = reinterpret_cast<AM_MEDIA_TYPE*>(this);
    DWORD group = kUntouched;
    OrvaTestFailTaskMemAllocs(1);
    EXPECT_EQ(m_filter->Info(2, &pmt, nullptr, nullptr, &group, nullptr, nullptr, nullptr), S_OK);
    OrvaTestFailTaskMemAllocs(0);
    EXPECT_EQ(pmt, nullptr);
    EXPECT_EQ(group, 1u);
}

// Without a graph no pin is connected, so every valid request reaches the
// switch and is refused there; nothing moves.
TEST_F(StreamSelectMulti, EnableErrors)
{
    const struct {
        LONG index;
        DWORD flags;
        HRESULT hr;
    } table[] = {
        {1, 0, E_NOTIMPL},
        {1, AMSTREAMSELECTENABLE_ENABLEALL, E_NOTIMPL},
        {-1, AMSTREAMSELECTENABLE_ENABLE, S_FALSE},
        {6, AMSTREAMSELECTENABLE_ENABLE, S_FALSE},
        {2, AMSTREAMSELECTENABLE_ENABLE, E_FAIL},
        {4, AMSTREAMSELECTENABLE_ENABLE | AMSTREAMSELECTENABLE_ENABLEALL, E_FAIL},
        {0, AMSTREAMSELECTENABLE_ENABLE, E_FAIL},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.index);
        EXPECT_EQ(m_filter->Enable(row.index, row.flags), row.hr);
    }
    const DWORD expectedFlags[] = {3, 3, 0, 3, 0, 0};
    for (LONG i = 0; i < 6; ++i) {
        DWORD flags = kUntouched;
        EXPECT_EQ(m_filter->Info(i, nullptr, &flags, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
        EXPECT_EQ(flags, expectedFlags[i]) << i;
    }

    // A group whose streams no pin carries has nothing to switch.
    CORVAOutputPin* audio = m_filter->GetPinForStream(1);
    ASSERT_NE(audio, nullptr);
    audio->m_streamIndex = 99;
    EXPECT_EQ(m_filter->Enable(2, AMSTREAMSELECTENABLE_ENABLE), S_FALSE);
    audio->m_streamIndex = 1;
}

// A stream without a language reads the same in every container: MP4 tags
// it "und" (ffprobe shows language=und), Matroska gives no tag; neither
// writes an LCID.
TEST(StreamSelect, AStreamWithoutALanguageIsTheSameInMp4AndMatroska)
{
    for (const char* fixture : {"h264_aac.mp4", "h264_aac.mkv"}) {
        SCOPED_TRACE(fixture);
        CLoadedFilter f;
        ASSERT_EQ(f.Load(fixture), S_OK);
        const InfoResult r = QueryInfo(f.get(), 1);
        ASSERT_EQ(r.hr, S_OK);
        EXPECT_EQ(r.lcid, kUntouchedLcid);
        if (r.pmt)
            DeleteMediaType(r.pmt);
    }
}

TEST(StreamSelect, CountFollowsTheLists)
{
    const struct {
        const char* fixture; // null: no file loaded
        DWORD count;
        DWORD lastGroup;
    } table[] = {
        {nullptr, 0, 0},
        {"h264_aac.mkv", 2, 1}, // no subtitles, so no no-subtitles entry
        {"subs_only.mkv", 2, 2},
        {"attachment_only.mkv", 0, 0},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.fixture ? row.fixture : "(none)");
        CLoadedFilter f;
        if (row.fixture) {
            ASSERT_EQ(f.Load(row.fixture), S_OK);
        }
        DWORD count = kUntouched;
        ASSERT_EQ(f->Count(&count), S_OK);
        EXPECT_EQ(count, row.count);
        DWORD group = kUntouched;
        if (row.count > 0) {
            EXPECT_EQ(f->Info(LONG(row.count) - 1, nullptr, nullptr, nullptr, &group, nullptr, nullptr, nullptr), S_OK);
            EXPECT_EQ(group, row.lastGroup);
        }
        EXPECT_EQ(f->Info(LONG(row.count), nullptr, nullptr, nullptr, &group, nullptr, nullptr, nullptr), S_FALSE);
    }
}

// A switch through a graph: stop, move the pin, rebuild its downstream
// connection, restore the state. multi.mkv with every pin rendered.
class StreamSwitch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(m_filter.Load("multi.mkv"), S_OK);
        ASSERT_EQ(m_graph.AddFilter(m_filter.get(), OLESTR("Source")), S_OK);
        for (CORVAOutputPin* pin : m_filter->Pins()) {
            ASSERT_EQ(m_graph.Render(pin), S_OK);
            m_sinks[pin->m_streamType] = m_graph.m_pLastSink;
        }
        m_graph.m_calls.clear();
    }

    void EnterState(FILTER_STATE state)
    {
        if (state == State_Paused) {
            ASSERT_EQ(m_graph.Pause(), S_OK);
        } else if (state == State_Running) {
            ASSERT_EQ(m_graph.Run(), S_OK);
        }
        if (state != State_Stopped) {
            ASSERT_TRUE(m_sinks[kStreamAudio]->Pin().WaitForSamples(1));
        }
        m_graph.m_calls.clear();
    }

    FILTER_STATE FilterState()
    {
        FILTER_STATE state = State_Stopped;
        EXPECT_EQ(m_filter->GetState(0, &state), S_OK);
        return state;
    }

    DWORD Flags(LONG index)
    {
        DWORD flags = kUntouched;
        EXPECT_EQ(m_filter->Info(index, nullptr, &flags, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
        return flags;
    }

    const CMediaType& ListedType(int type, size_t pos) { return m_filter->Streams(type).At(pos).pStreamInfo->mtype; }

    CLoadedFilter m_filter;
    CFakeGraph m_graph; // destroyed first: it stops and releases the filters
    CFakeSink* m_sinks[kStreamTypeCount] = {};
};

class StreamSwitchFromState : public StreamSwitch, public ::testing::WithParamInterface<FILTER_STATE> {};

// The second audio stream: the audio sink (its "decoder") leaves the graph,
// the pin is rendered anew with the second stream's type, the state returns.
TEST_P(StreamSwitchFromState, AudioSwitchReplacesTheDecoderAndRestoresTheState)
{
    const FILTER_STATE state = GetParam();
    EnterState(state);
    CFakeSink* oldSink = m_sinks[kStreamAudio];
    oldSink->AddRef(); // kept alive to be looked at after its removal
    const long references = m_graph.References();

    ASSERT_EQ(m_filter->Enable(2, AMSTREAMSELECTENABLE_ENABLE), S_OK);

    std::vector<std::string> calls = {"Stop", "RemoveFilter", "Render"};
    if (state == State_Paused) {
        calls.push_back("Pause");
    } else if (state == State_Running) {
        calls.push_back("Run");
    }
    EXPECT_EQ(m_graph.m_calls, calls);
    EXPECT_EQ(FilterState(), state);
    EXPECT_EQ(m_graph.References(), references);
    EXPECT_FALSE(m_graph.Holds(oldSink));
    EXPECT_FALSE(oldSink->Pin().IsConnected());
    oldSink->Release();

    CORVAOutputPin* pin = m_filter->GetPinForStream(2);
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(pin->m_streamType, kStreamAudio);
    CFakeSink* newSink = m_graph.m_pLastSink;
    ASSERT_NE(newSink, nullptr);
    EXPECT_EQ(pin->ConnectedPin(), static_cast<IPin*>(&newSink->Pin()));
    EXPECT_TRUE(newSink->Pin().ConnectionType() == ListedType(kStreamAudio, 1));
    EXPECT_EQ(Flags(1), 0u);
    EXPECT_EQ(Flags(2), 3u);
    if (state != State_Stopped) {
        EXPECT_TRUE(newSink->Pin().WaitForSamples(1)); // the new stream flows
    }
}

INSTANTIATE_TEST_SUITE_P(States, StreamSwitchFromState,
                         ::testing::Values(State_Stopped, State_Paused, State_Running));

// Streams that no pin carries are skipped by the library, and a switch
// changes that before the new stream's segment starts: the stream switched to
// is read, the one left is skipped. multi.mkv's subtitle pin starts on the
// no-subtitles entry, so both subtitle streams start skipped.
TEST_F(StreamSwitch, TheLibrarySkipsTheStreamsThatNoPinCarries)
{
    auto skipped = [this] {
        std::vector<bool> result;
        const AVFormatContext* ctx = m_filter->FormatContext();
        for (unsigned i = 0; i < ctx->nb_streams; ++i) {
            result.push_back(ctx->streams[i]->discard == AVDISCARD_ALL);
        }
        return result;
    };
    EXPECT_EQ(skipped(), (std::vector<bool>{false, false, true, true, true}));
    ASSERT_EQ(m_filter->Enable(2, AMSTREAMSELECTENABLE_ENABLE), S_OK); // the AC-3 stream
    // The switch put a new decoder behind the audio pin; the old one is gone.
    m_sinks[kStreamAudio] = m_graph.m_pLastSink;
    EXPECT_EQ(skipped(), (std::vector<bool>{false, true, false, true, true}));
    ASSERT_EQ(m_filter->Enable(4, AMSTREAMSELECTENABLE_ENABLE), S_OK); // the SubRip stream
    EXPECT_EQ(skipped(), (std::vector<bool>{false, true, false, false, true}));
    EnterState(State_Running);
    EXPECT_TRUE(m_graph.m_pLastSink->Pin().WaitForSamples(1)); // and it is read
}

// Other types keep their downstream filter: both ends are disconnected.
TEST_F(StreamSwitch, SubtitleSwitchDisconnectsAndRendersAnew)
{
    EnterState(State_Running);
    CFakeSink* oldSink = m_sinks[kStreamSubtitle];
    ASSERT_EQ(m_filter->Enable(4, AMSTREAMSELECTENABLE_ENABLE), S_OK);
    EXPECT_EQ(m_graph.m_calls,
              (std::vector<std::string>{"Stop", "Disconnect", "Disconnect", "Render", "Run"}));
    EXPECT_TRUE(m_graph.Holds(oldSink));
    EXPECT_FALSE(oldSink->Pin().IsConnected());
    CORVAOutputPin* pin = m_filter->GetPinForStream(3);
    ASSERT_NE(pin, nullptr);
    EXPECT_TRUE(m_graph.m_pLastSink->Pin().ConnectionType() == ListedType(kStreamSubtitle, 1));
    EXPECT_EQ(Flags(3), 0u);
    EXPECT_EQ(Flags(4), 3u);
    EXPECT_EQ(FilterState(), State_Running);
    EXPECT_TRUE(m_graph.m_pLastSink->Pin().WaitForSamples(1));
}

// A failed render puts the old stream back, its decoder under its name and
// connected with the old type, and the state: the pin offers the old
// stream's types only.
TEST_F(StreamSwitch, FailedRenderPutsTheOldStreamAndStateBack)
{
    EnterState(State_Running);
    CFakeSink* oldSink = m_sinks[kStreamAudio];
    m_graph.m_hrRender = VFW_E_CANNOT_RENDER;
    EXPECT_EQ(m_filter->Enable(2, AMSTREAMSELECTENABLE_ENABLE), VFW_E_CANNOT_RENDER);
    EXPECT_EQ(m_graph.m_calls, (std::vector<std::string>{"Stop", "RemoveFilter", "Render", "AddFilter",
                                                         "ConnectDirect", "Run"}));
    EXPECT_EQ(FilterState(), State_Running);
    EXPECT_TRUE(m_graph.Holds(oldSink));
    CORVAOutputPin* pin = m_filter->GetPinForStream(1);
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(pin->ConnectedPin(), static_cast<IPin*>(&oldSink->Pin()));
    EXPECT_TRUE(oldSink->Pin().ConnectionType() == ListedType(kStreamAudio, 0));
    CMediaType offered;
    EXPECT_EQ(pin->GetMediaType(0, &offered), S_OK);
    EXPECT_TRUE(offered == ListedType(kStreamAudio, 0));
    EXPECT_EQ(pin->GetMediaType(1, &offered), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(Flags(1), 3u);
    EXPECT_EQ(Flags(2), 0u);
    EXPECT_TRUE(oldSink->Pin().WaitForSamples(1)); // the old stream flows again
}

// A connected pin of a filter outside any graph has nobody to switch it.
TEST(StreamSwitchOutsideAGraph, RefusedAndNothingMoves)
{
    CLoadedFilter f;
    ASSERT_EQ(f.Load("multi.mkv"), S_OK);
    CFakeGraph sinks; // holds the sink only
    CORVAOutputPin* audio = f->GetPinForStream(1);
    ASSERT_NE(audio, nullptr);
    ASSERT_EQ(sinks.Render(audio), S_OK);
    EXPECT_EQ(f->Enable(2, AMSTREAMSELECTENABLE_ENABLE), E_UNEXPECTED);
    EXPECT_EQ(f->GetPinForStream(1), audio);
    EXPECT_TRUE(audio->IsConnected());
}

} // namespace
