// IMediaSeeking's answers that need no playback: capabilities, time formats,
// duration and stop position, the rate, and a file without a duration.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "seeking_support.h"

namespace {

// Checks the seeking interface of an opened graph by calling it directly and comparing exact
// HRESULTs, since S_FALSE also counts as success. The fixture opens one file before each of its
// tests, and the last test opens another file on a graph of its own. Tables of cases drive the
// capability, stop and rate checks; the stop and rate tables carry state from row to row. Output
// variables mostly start at a value the call must not leave, so an answer that was never written
// shows up as a failure.
constexpr DWORD kCapabilities = 0x37;

// GoogleTest constructs a new fixture, and so a new graph, for each test: a stop or rate set in
// one test can't reach another. If the open fails, the fatal assertion in SetUp keeps the test
// body from running.
class SeekingAnswers : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(m_graph.Open("h264_aac.mkv", false), S_OK); }
    IMediaSeeking* Seeking() const { return m_graph.Seeking(); }

    CSplitterGraph m_graph;
};

TEST_F(SeekingAnswers, CapabilitiesAreTheFixedSetAndCheckKeepsTheSupportedBits)
{
    DWORD caps = 0;
    EXPECT_EQ(Seeking()->GetCapabilities(&caps), S_OK);
    EXPECT_EQ(caps, kCapabilities);
    EXPECT_EQ(Seeking()->GetCapabilities(nullptr), E_POINTER);

    // The mask passed in, the result, and the mask left behind. S_OK means every asked bit is
    // offered, S_FALSE only some, E_FAIL none. Asking 0x3F leaves 0x3F & 0x37 = 0x37 and drops bit
    // 0x08, hence S_FALSE; asking for nothing is S_OK.
    struct Case {
        DWORD asked;
        HRESULT hr;
        DWORD left;
    };
    const Case cases[] = {
        {0x3F, S_FALSE, kCapabilities},             // CanGetCurrentPos is not offered
        {AM_SEEKING_CanGetCurrentPos, E_FAIL, 0},   // nothing asked is offered
        {0, S_OK, 0},
        {kCapabilities, S_OK, kCapabilities},
        {AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetDuration, S_OK,
         AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetDuration},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "asked 0x" << std::hex << c.asked);
        // CheckCapabilities writes its answer over the question, so each row is asked through a
        // copy.
        DWORD bits = c.asked;
        EXPECT_EQ(Seeking()->CheckCapabilities(&bits), c.hr);
        EXPECT_EQ(bits, c.left);
    }
    EXPECT_EQ(Seeking()->CheckCapabilities(nullptr), E_POINTER);
}

TEST_F(SeekingAnswers, OnlyMediaTimeIsSupported)
{
    EXPECT_EQ(Seeking()->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME), S_OK);
    EXPECT_EQ(Seeking()->IsUsingTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);
    EXPECT_EQ(Seeking()->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);
    for (const GUID* pFormat : {&TIME_FORMAT_FRAME, &TIME_FORMAT_SAMPLE, &TIME_FORMAT_BYTE, &GUID_NULL}) {
        EXPECT_EQ(Seeking()->IsFormatSupported(pFormat), S_FALSE);
        EXPECT_EQ(Seeking()->IsUsingTimeFormat(pFormat), S_FALSE);
        EXPECT_EQ(Seeking()->SetTimeFormat(pFormat), E_INVALIDARG);
    }
    // A null format gets a different error from each method: a pointer error from the query, an
    // invalid argument from the setter.
    EXPECT_EQ(Seeking()->IsFormatSupported(nullptr), E_POINTER);
    EXPECT_EQ(Seeking()->SetTimeFormat(nullptr), E_INVALIDARG);

    // A refused format changes nothing.
    GUID format = GUID_NULL;
    EXPECT_EQ(Seeking()->GetTimeFormat(&format), S_OK);
    EXPECT_EQ(format, TIME_FORMAT_MEDIA_TIME);
    format = GUID_NULL;
    EXPECT_EQ(Seeking()->QueryPreferredFormat(&format), S_OK);
    EXPECT_EQ(format, TIME_FORMAT_MEDIA_TIME);
    EXPECT_EQ(Seeking()->GetTimeFormat(nullptr), E_POINTER);

    LONGLONG target = 0;
    EXPECT_EQ(Seeking()->ConvertTimeFormat(&target, &TIME_FORMAT_FRAME, 0, &TIME_FORMAT_MEDIA_TIME), E_NOTIMPL);
    LONGLONG current = 0;
    // Agrees with the capability mask, which lacks AM_SEEKING_CanGetCurrentPos; the current
    // position is read through GetPositions instead.
    EXPECT_EQ(Seeking()->GetCurrentPosition(&current), E_NOTIMPL);
}

// The stop is the duration until one is set, then the one set: absolute,
// relative to the stop, incremental from the current position; one beyond
// the duration, or the largest time ("no stop"), as it is; a current
// position alone keeps it.
TEST_F(SeekingAnswers, StopPositionIsTheStopSet)
{
    const REFERENCE_TIME rtDuration = Ms(2021);
    LONGLONG value = 0;
    EXPECT_EQ(Seeking()->GetDuration(&value), S_OK);
    EXPECT_EQ(value, rtDuration);
    EXPECT_EQ(Seeking()->GetStopPosition(&value), S_OK);
    EXPECT_EQ(value, rtDuration);

    // The rows run in order on one graph, and each starts from the stop the row before left: 1000
    // ms, then 1000 + 250 = 1250, which two rows keep, then 400 + 100 = 500 from the new current
    // position. The last row adds 1 ms to INT64_MAX and expects the sum to stay at the maximum
    // rather than wrap negative. Moving or inserting a row changes the values expected after it.
    const struct {
        const char* m_pWhat;
        LONGLONG m_current;  // INT64_MIN: no current pointer
        DWORD m_currentFlags;
        LONGLONG m_stop;
        DWORD m_stopFlags;
        LONGLONG m_expected;
    } cases[] = {
        {"absolute", INT64_MIN, 0, Ms(1000), AM_SEEKING_AbsolutePositioning, Ms(1000)},
        {"relative to the stop", INT64_MIN, 0, Ms(250), AM_SEEKING_RelativePositioning, Ms(1250)},
        {"not positioned", INT64_MIN, 0, Ms(5), AM_SEEKING_NoPositioning, Ms(1250)},
        {"current alone", Ms(300), AM_SEEKING_AbsolutePositioning, INT64_MIN, 0, Ms(1250)},
        {"incremental from the new current", Ms(400), AM_SEEKING_AbsolutePositioning, Ms(100),
         AM_SEEKING_IncrementalPositioning, Ms(500)},
        {"beyond the duration", INT64_MIN, 0, Ms(9000), AM_SEEKING_AbsolutePositioning, Ms(9000)},
        {"no stop", INT64_MIN, 0, INT64_MAX, AM_SEEKING_AbsolutePositioning, INT64_MAX},
        {"relative past the largest time", INT64_MIN, 0, Ms(1), AM_SEEKING_RelativePositioning, INT64_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_pWhat);
        LONGLONG current = c.m_current;
        LONGLONG stop = c.m_stop;
        // Only the current pointer can be null here. The stop pointer is passed in every row, so
        // INT64_MIN in the stop column is a real value that flags of 0 (no positioning) must cause
        // to be ignored.
        ASSERT_EQ(Seeking()->SetPositions(c.m_current == INT64_MIN ? nullptr : &current, c.m_currentFlags, &stop,
                                          c.m_stopFlags),
                  S_OK);
        EXPECT_EQ(Seeking()->GetStopPosition(&value), S_OK);
        EXPECT_EQ(value, c.m_expected);
        // The stop can be read in two ways, and both have to agree after every change.
        LONGLONG positionsStop = 0;
        EXPECT_EQ(Seeking()->GetPositions(nullptr, &positionsStop), S_OK);
        EXPECT_EQ(positionsStop, c.m_expected);
    }

    LONGLONG earliest = -1;
    LONGLONG latest = -1;
    // The stop is INT64_MAX by now, yet the available range still ends at the duration: it doesn't
    // follow the stop.
    EXPECT_EQ(Seeking()->GetAvailable(&earliest, &latest), S_OK);
    EXPECT_EQ(earliest, 0);
    EXPECT_EQ(latest, rtDuration);
    // The earliest position is written before the missing latest pointer fails.
    earliest = -1;
    EXPECT_EQ(Seeking()->GetAvailable(&earliest, nullptr), E_POINTER);
    EXPECT_EQ(earliest, 0);
    // Unlike the latest pointer, the earliest one may be null.
    EXPECT_EQ(Seeking()->GetAvailable(nullptr, &latest), S_OK);

    LONGLONG preroll = -1;
    EXPECT_EQ(Seeking()->GetPreroll(&preroll), S_OK);
    EXPECT_EQ(preroll, 0);
    // The braced list makes all four calls, left to right, before the loop compares any result.
    for (HRESULT hr : {Seeking()->GetDuration(nullptr), Seeking()->GetStopPosition(nullptr),
                       Seeking()->GetPreroll(nullptr), Seeking()->GetRate(nullptr)})
        EXPECT_EQ(hr, E_POINTER);
    EXPECT_EQ(Seeking()->GetPositions(nullptr, nullptr), S_OK);
}

TEST_F(SeekingAnswers, RateMustBePositive)
{
    // The last field is the rate in force after the call. A refused rate leaves the previous one:
    // -0.5 after 2.0 still reads 2.0.
    struct Case {
        double rate;
        HRESULT hr;
        double after;
    };
    // NaN has a row because it compares false with everything: a test for rate <= 0 would let it
    // through, while one that demands rate > 0 refuses it.
    const Case cases[] = {
        {-1.0, E_INVALIDARG, 1.0},
        {0.0, E_INVALIDARG, 1.0},
        {std::numeric_limits<double>::quiet_NaN(), E_INVALIDARG, 1.0},
        {2.0, S_OK, 2.0},
        {-0.5, E_INVALIDARG, 2.0},
        {0.25, S_OK, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate);
        EXPECT_EQ(Seeking()->SetRate(c.rate), c.hr);
        double rate = 0.0;
        EXPECT_EQ(Seeking()->GetRate(&rate), S_OK);
        // Exact comparison of doubles works because 1.0, 2.0 and 0.25 have exact binary
        // representations.
        EXPECT_EQ(rate, c.after);
    }
}

// A missing duration is reported as 0 with S_OK, not as an error, and the default stop and the end
// of the available range follow it to 0.
TEST(SeekingNoDuration, AFileWithoutDurationReportsZero)
{
    CSplitterGraph graph;
    ASSERT_EQ(graph.Open("attachment_only.mkv", false), S_OK);
    IMediaSeeking* pSeeking = graph.Seeking();
    // Zero is the expected answer, so -1 tells a written zero from an untouched variable.
    LONGLONG value = -1;
    EXPECT_EQ(pSeeking->GetDuration(&value), S_OK);
    EXPECT_EQ(value, 0);
    value = -1;
    EXPECT_EQ(pSeeking->GetStopPosition(&value), S_OK);
    EXPECT_EQ(value, 0);
    LONGLONG latest = -1;
    EXPECT_EQ(pSeeking->GetAvailable(nullptr, &latest), S_OK);
    EXPECT_EQ(latest, 0);
    LONGLONG current = -1;
    LONGLONG stop = -1;
    EXPECT_EQ(pSeeking->GetPositions(&current, &stop), S_OK);
    EXPECT_EQ(current, 0);
    EXPECT_EQ(stop, 0);
}

}  // namespace
