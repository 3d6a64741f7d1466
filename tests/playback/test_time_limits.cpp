// Times at the ends of the 64-bit range, from a caller or a crafted file:
// sums and differences saturate (never wrap, never turn into "no time"), so
// that nothing overflows (the sanitizer build reports any signed overflow).
#include <gtest/gtest.h>

#include "playback_graph.h"

namespace {

constexpr REFERENCE_TIME kEarliest = INT64_MIN + 1;  // INT64_MIN is "no time"
constexpr REFERENCE_TIME kLatest = INT64_MAX;

// A segment that starts at the earliest time: the samples' times, taken from
// that start, lie at or beyond the latest time and are held there.
TEST_F(PlaybackTest, SampleTimesFromASegmentAtTheEarliestTimeSaturate)
{
    Load("h264_aac.mp4");  // its audio starts before 0 (a priming packet)
    RenderPins();
    LONGLONG current = kEarliest;
    ASSERT_EQ(Splitter()->SetPositions(&current, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
    RunToCompletion();
    for (const auto& [pin, pSink] : m_sinks) {
        SCOPED_TRACE(PinName(pin));
        const std::vector<CSinkEvent> events = pSink->Events();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front().m_rtStart, kEarliest);
        const std::vector<CSampleInfo> samples = RecordedSamples(events);
        ASSERT_FALSE(samples.empty());
        for (const CSampleInfo& s : samples) {
            EXPECT_TRUE(s.m_bTimed);
            EXPECT_EQ(s.m_rtStop, kLatest);
            // The priming packet, 21 ms before 0, just fits below the end.
            EXPECT_GE(s.m_rtStart, kLatest - 213333);
            EXPECT_FALSE(s.m_bPreroll);
        }
    }
}

// Positions that a caller moves past either end stay at that end.
TEST_F(PlaybackTest, PositionsMovedPastTheEndsOfTheRangeSaturate)
{
    Load("h264_aac.mkv");
    struct {
        const char* m_pWhat;
        LONGLONG m_current;
        DWORD m_currentFlags;
        LONGLONG m_stop;
        DWORD m_stopFlags;
        LONGLONG m_expectedCurrent;
        LONGLONG m_expectedStop;
    } const cases[] = {
        {"to the latest", kLatest, AM_SEEKING_AbsolutePositioning, kLatest, AM_SEEKING_AbsolutePositioning, kLatest,
         kLatest},
        {"past the latest", 1, AM_SEEKING_RelativePositioning, 1, AM_SEEKING_RelativePositioning, kLatest, kLatest},
        {"stop past the latest from the current", 0, AM_SEEKING_NoPositioning, 1,
         AM_SEEKING_IncrementalPositioning, kLatest, kLatest},
        {"to the earliest", kEarliest, AM_SEEKING_AbsolutePositioning, kEarliest, AM_SEEKING_AbsolutePositioning,
         kEarliest, kEarliest},
        {"past the earliest", -1, AM_SEEKING_RelativePositioning, -kLatest, AM_SEEKING_RelativePositioning,
         kEarliest, kEarliest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_pWhat);
        LONGLONG current = c.m_current;
        LONGLONG stop = c.m_stop;
        ASSERT_EQ(Splitter()->SetPositions(&current, c.m_currentFlags, &stop, c.m_stopFlags), S_OK);
        LONGLONG gotCurrent = 0;
        LONGLONG gotStop = 0;
        ASSERT_EQ(Splitter()->GetPositions(&gotCurrent, &gotStop), S_OK);
        EXPECT_EQ(gotCurrent, c.m_expectedCurrent);
        EXPECT_EQ(gotStop, c.m_expectedStop);
    }
}

// The conversions: a time whose 100 ns value does not fit comes back as no
// time; one that fits but lies beyond the range once the start is taken off,
// or added back, is held at the end.
TEST_F(PlaybackTest, ConversionsAtTheEndsOfTheRange)
{
    Load("h264_mp2.ts");  // start 1.4 s, time base 1/90000
    const CORVASplitter& f = *Splitter();
    EXPECT_EQ(f.Demuxer().ConvertTimestampToRT(kLatest, 1, 90000, false), AV_NOPTS_VALUE);
    EXPECT_EQ(f.Demuxer().ConvertTimestampToRT(kLatest / 2, 1, 1, true), AV_NOPTS_VALUE);
    EXPECT_EQ(f.Demuxer().ConvertTimestampToRT(kEarliest, 1, 10000000, true), kEarliest);
    EXPECT_EQ(f.Demuxer().ConvertTimestampToRT(kLatest, 1, 10000000, false), kLatest);
    EXPECT_EQ(f.Demuxer().ConvertRTToTimestamp(kLatest, 1, 10000000, false), kLatest);
    EXPECT_EQ(f.Demuxer().ConvertRTToTimestamp(kEarliest, 1, 10000000, false), kEarliest + 14000000);
}

}  // namespace
