// IAMExtendedSeeking: chapters as 1-based markers on the samples' time line.
#include <gtest/gtest.h>

#include <string>

#include "control/access.h"
#include "platform/linux/test_hooks.h"

namespace {

using WString = std::basic_string<WCHAR>;

// REFERENCE_TIME counts units of 100 ns, so one second is 10,000,000 of them and a single unit is
// the smallest step the boundary checks below can take.
constexpr REFERENCE_TIME kSecond = 10000000;
// Preset into outputs before a call that should fail: a changed value then shows that the method
// wrote to its output, which a preset of 0 could hide.
constexpr LONG kUntouched = 0x7EADBEEF;
constexpr double kUntouchedTime = -12345.0;

// The marker that contains rt, or 0 when get_CurrentMarker fails.
LONG MarkerAt(CORVASplitter* f, REFERENCE_TIME rt)
{
    f->Seeking().NoteRead(rt); // as if reading had got there
    LONG marker = kUntouched;
    const HRESULT hr = f->get_CurrentMarker(&marker);
    // A failing call must return exactly E_FAIL and leave the output alone. Returning 0 for it
    // cannot be mistaken for a real marker, since markers start at 1.
    if (FAILED(hr)) {
        EXPECT_EQ(hr, E_FAIL);
        EXPECT_EQ(marker, kUntouched);
        return 0;
    }
    return marker;
}

// Takes over the BSTR that GetMarkerName hands out, so the text is copied before the string is
// freed. A null name comes back as an empty string; a test that must tell the two apart has to
// call GetMarkerName itself.
WString MarkerName(CORVASplitter* f, LONG marker)
{
    BSTR name = nullptr;
    EXPECT_EQ(f->GetMarkerName(marker, &name), S_OK);
    WString text = name ? WString(name) : WString();
    SysFreeString(name);
    return text;
}

// Goes through unsigned char so that bytes from 0x80 up are not sign-extended: 0xC9 becomes
// 0x00C9, not 0xFFC9.
WString Wide(const std::string& text)
{
    WString wide;
    for (unsigned char c : text) {
        wide.push_back(WCHAR(c));
    }
    return wide;
}

TEST(Chapters, FileWithoutChapters)
{
    CLoadedFilter f;
    ASSERT_EQ(f.Load("h264_aac.mkv"), S_OK);
    LONG value = 0;
    EXPECT_EQ(f->get_ExSeekCapabilities(&value), S_OK);
    EXPECT_EQ(value, AM_EXSEEK_CANSEEK);
    EXPECT_EQ(f->get_MarkerCount(&value), S_OK);
    // The variable still held the nonzero capability flag from the call before, so a 0 here proves
    // that the count was written.
    EXPECT_EQ(value, 0);
    EXPECT_EQ(MarkerAt(f.get(), 0), 0);
    double time = kUntouchedTime;
    EXPECT_EQ(f->GetMarkerTime(1, &time), E_FAIL);
    EXPECT_EQ(time, kUntouchedTime);
    BSTR name = nullptr;
    EXPECT_EQ(f->GetMarkerName(1, &name), E_FAIL);
    EXPECT_EQ(name, nullptr);
}

// Every method needs an open container; null outputs come first.
TEST(Chapters, NoFileOpenAndNullPointers)
{
    CLoadedFilter f;
    LONG value = kUntouched;
    double time = kUntouchedTime;
    BSTR name = nullptr;
    EXPECT_EQ(f->get_ExSeekCapabilities(&value), E_UNEXPECTED);
    EXPECT_EQ(f->get_MarkerCount(&value), E_UNEXPECTED);
    EXPECT_EQ(f->get_CurrentMarker(&value), E_UNEXPECTED);
    EXPECT_EQ(f->GetMarkerTime(1, &time), E_UNEXPECTED);
    EXPECT_EQ(f->GetMarkerName(1, &name), E_UNEXPECTED);
    EXPECT_EQ(value, kUntouched);
    EXPECT_EQ(time, kUntouchedTime);
    EXPECT_EQ(name, nullptr);

    // With a file open, the null pointer is the only thing left for the following calls to reject.
    ASSERT_EQ(f.Load("chapters_ns.mkv"), S_OK);
    EXPECT_EQ(f->get_ExSeekCapabilities(nullptr), E_POINTER);
    EXPECT_EQ(f->get_MarkerCount(nullptr), E_POINTER);
    EXPECT_EQ(f->get_CurrentMarker(nullptr), E_POINTER);
    EXPECT_EQ(f->GetMarkerTime(1, nullptr), E_POINTER);
    EXPECT_EQ(f->GetMarkerName(1, nullptr), E_POINTER);
}

// GoogleTest builds a new fixture object for each test, so a test may edit the loaded
// AVFormatContext without affecting the others. TearDown also runs when an ASSERT leaves a test
// early, which keeps a failing-allocation setting from reaching the next test.
class ChaptersNs : public ::testing::Test {
protected:
    // chapters_ns.mkv: 0-60 s "Intro", 60-120 s "Middle", 120-151 s untitled,
    // in time base 1/10^9; container start 0.
    void SetUp() override { ASSERT_EQ(m_filter.Load("chapters_ns.mkv"), S_OK); }
    void TearDown() override { OrvaTestFailBstrAllocs(0); }
    CLoadedFilter m_filter;
};

TEST_F(ChaptersNs, CountTimesAndNames)
{
    LONG value = 0;
    EXPECT_EQ(m_filter->get_ExSeekCapabilities(&value), S_OK);
    EXPECT_EQ(value, AM_EXSEEK_CANSEEK | AM_EXSEEK_MARKERSEEK);
    EXPECT_EQ(m_filter->get_MarkerCount(&value), S_OK);
    EXPECT_EQ(value, 3);

    // The third chapter has no title, so its expected name is made from its marker number.
    const struct {
        LONG marker;
        double seconds;
        const char* name;
    } table[] = {{1, 0.0, "Intro"}, {2, 60.0, "Middle"}, {3, 120.0, "Chapter 3"}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.marker);
        double time = kUntouchedTime;
        EXPECT_EQ(m_filter->GetMarkerTime(row.marker, &time), S_OK);
        EXPECT_DOUBLE_EQ(time, row.seconds);
        EXPECT_EQ(MarkerName(m_filter.get(), row.marker), Wide(row.name));
    }
    // 0 and 4 lie just outside the valid range 1 to 3. 0x80000000 is the smallest LONG, for which
    // computing marker - 1 as an array index would overflow.
    for (LONG marker : {LONG(0), LONG(-1), LONG(4), LONG(0x80000000)}) {
        SCOPED_TRACE(marker);
        double time = kUntouchedTime;
        BSTR name = nullptr;
        EXPECT_EQ(m_filter->GetMarkerTime(marker, &time), E_FAIL);
        EXPECT_EQ(m_filter->GetMarkerName(marker, &name), E_FAIL);
        EXPECT_EQ(time, kUntouchedTime);
        EXPECT_EQ(name, nullptr);
    }
}

TEST_F(ChaptersNs, CurrentMarkerIncludesBothBoundsAndTheEarlierChapterWins)
{
    // The rows share one filter and step back from 90 s to 60 s, so the answer has to follow the
    // latest position noted, not the furthest. At 60 s both chapters match and the lower number
    // wins; one unit later only chapter 2 does.
    const struct {
        REFERENCE_TIME rt;
        LONG marker; // 0: in no chapter
    } table[] = {
        {0, 1},
        {90 * kSecond, 2},
        {60 * kSecond, 1},     // the end of 1 and the start of 2
        {60 * kSecond + 1, 2}, // 60.0000001 s
        {151 * kSecond, 3},    // the last chapter's end
        {151 * kSecond + 1, 0},
        {-1, 0},
        {AV_NOPTS_VALUE, 0},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.rt);
        EXPECT_EQ(MarkerAt(m_filter.get(), row.rt), row.marker);
    }
}

// Times are relative to the container start, as the samples' times are.
TEST_F(ChaptersNs, ContainerStartIsSubtracted)
{
    // The context is changed after the load, so the expectations hold only if the filter reads the
    // start time and the chapters at each call instead of keeping values from the open.
    AVFormatContext* fc = m_filter->FormatContext();
    // start_time is in microseconds (AV_TIME_BASE) while the chapters use their own time base of
    // 1/10^9, so the same 1.4 s is 1400000 here and 1400000000 in the next line.
    fc->start_time = 1400000; // 1.4 s
    fc->chapters[0]->start = 1400000000;
    double time = kUntouchedTime;
    EXPECT_EQ(m_filter->GetMarkerTime(1, &time), S_OK);
    EXPECT_DOUBLE_EQ(time, 0.0);
    EXPECT_EQ(m_filter->GetMarkerTime(2, &time), S_OK);
    EXPECT_DOUBLE_EQ(time, 58.6);
    EXPECT_EQ(MarkerAt(m_filter.get(), 0), 1);
    // 586000000 units are 58.6 s; adding the 1.4 s start gives 60 s, the bound that chapters 1 and
    // 2 share, where the earlier one wins.
    EXPECT_EQ(MarkerAt(m_filter.get(), 586000000), 1); // container time 60 s
    EXPECT_EQ(MarkerAt(m_filter.get(), 586000001), 2);
    EXPECT_EQ(MarkerAt(m_filter.get(), -1), 0); // container time just before 1.4 s
}

// Titles are UTF-8, cut to 127 UTF-16 units and never inside a surrogate
// pair; a title that is not UTF-8 is widened byte by byte.
TEST_F(ChaptersNs, Utf8TitlesAndTheirLength)
{
    // Each of the 64 repeats is one character outside the BMP: four bytes in UTF-8 and a surrogate
    // pair in UTF-16, so pairsWide ends up 128 units long.
    std::string pairs;
    WString pairsWide;
    for (int i = 0; i < 64; ++i) {
        pairs += "\xF0\x9F\x98\x80";
        pairsWide += OLESTR("\xD83D\xDE00");
    }
    // After "x", 63 pairs fill the limit exactly: 1 + 126 = 127. After "xy", 62 pairs make 126
    // units and the next pair would need units 127 and 128, so it is dropped whole and the name
    // ends at 126.
    const struct {
        std::string title;
        WString name;
    } table[] = {
        {"Caf\xC3\xA9 cr\xC3\xA8me", OLESTR("Caf\u00E9 cr\u00E8me")},
        {"x" + pairs, OLESTR("x") + pairsWide.substr(0, 126)},
        {"xy" + pairs, OLESTR("xy") + pairsWide.substr(0, 124)},
    };
    // The array counts from 0, so chapters[1] is marker 2.
    AVChapter* ch = m_filter->FormatContext()->chapters[1];
    for (const auto& row : table) {
        SCOPED_TRACE(row.title.size());
        // Without flags av_dict_set replaces the existing title, so each row starts from its own
        // text. It may also reallocate the dictionary, hence the address of the field.
        ASSERT_GE(av_dict_set(&ch->metadata, "title", row.title.c_str(), 0), 0);
        EXPECT_EQ(MarkerName(m_filter.get(), 2), row.name);
    }
}

// Titles that are not UTF-8 are widened byte by byte; all are cut to 127
// characters.
TEST_F(ChaptersNs, TitleBytesAndLength)
{
    // 0xC9 opens a two-byte UTF-8 sequence, but the "t" after it is no continuation byte, so the
    // title is invalid as UTF-8 and each byte becomes one character.
    const std::string latin1 = "\xC9t\xE9";
    const std::string longTitle(200, 'x');
    const struct {
        std::string title;
        std::string name;
    } table[] = {
        {latin1, latin1},
        {longTitle, longTitle.substr(0, 127)},
        {std::string(127, 'y'), std::string(127, 'y')},
        {"", ""},
    };
    AVChapter* ch = m_filter->FormatContext()->chapters[1];
    for (const auto& row : table) {
        SCOPED_TRACE(row.title.size());
        ASSERT_GE(av_dict_set(&ch->metadata, "title", row.title.c_str(), 0), 0);
        EXPECT_EQ(MarkerName(m_filter.get(), 2), Wide(row.name));
    }
}

TEST_F(ChaptersNs, FailedNameAllocationGivesANullName)
{
    // Any non-null value serves here, as the pointer is never dereferenced or freed; it shows that
    // the method itself stores the null.
    BSTR name = reinterpret_cast<BSTR>(this);
    OrvaTestFailBstrAllocs(1);
    // The call succeeds even though no string could be allocated, so callers must check the name
    // for null as well as the result.
    EXPECT_EQ(m_filter->GetMarkerName(1, &name), S_OK);
    OrvaTestFailBstrAllocs(0);
    EXPECT_EQ(name, nullptr);
}

} // namespace
