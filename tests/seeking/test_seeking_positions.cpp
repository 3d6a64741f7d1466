// SetPositions: how the positioning flags move the segment (every call that
// positions flushes, also one to where the filter is; one without
// positioning leaves it alone), and a seek made while stopped that the next
// pause applies.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "seeking_support.h"

namespace {

using Segment = std::pair<REFERENCE_TIME, REFERENCE_TIME>;

constexpr DWORD kNone = AM_SEEKING_NoPositioning;
constexpr DWORD kAbsolute = AM_SEEKING_AbsolutePositioning;
constexpr DWORD kRelative = AM_SEEKING_RelativePositioning;
constexpr DWORD kIncremental = AM_SEEKING_IncrementalPositioning;
// Marks a pointer that is not passed.
constexpr REFERENCE_TIME kNoPointer = INT64_MIN;

struct PositionCase {
    const char* name;
    REFERENCE_TIME current;
    DWORD currentFlags;
    REFERENCE_TIME stop;
    DWORD stopFlags;
    // The segment expected from the current position and stop before the
    // call; null when nothing may happen.
    std::function<Segment(REFERENCE_TIME, REFERENCE_TIME)> expected;
};

// Each case runs on the graph paused at the end of the file, where the
// position stays put: the current position is then the last packet's time.
const PositionCase kPositionCases[] = {
    {"absolute current", Ms(1000), kAbsolute, kNoPointer, kNone,
     [](REFERENCE_TIME, REFERENCE_TIME s) { return Segment(Ms(1000), s); }},
    {"absolute current and stop", Ms(500), kAbsolute, Ms(1500), kAbsolute,
     [](REFERENCE_TIME, REFERENCE_TIME) { return Segment(Ms(500), Ms(1500)); }},
    {"relative current and stop", -Ms(500), kRelative, Ms(250), kRelative,
     [](REFERENCE_TIME c, REFERENCE_TIME s) { return Segment(c - Ms(500), s + Ms(250)); }},
    {"incremental current counts from the current position", -Ms(700), kIncremental, kNoPointer, kNone,
     [](REFERENCE_TIME c, REFERENCE_TIME s) { return Segment(c - Ms(700), s); }},
    {"incremental stop after an absolute current", Ms(400), kAbsolute, Ms(300), kIncremental,
     [](REFERENCE_TIME, REFERENCE_TIME) { return Segment(Ms(400), Ms(700)); }},
    {"incremental stop without a current pointer", kNoPointer, kAbsolute, Ms(100), kIncremental,
     [](REFERENCE_TIME c, REFERENCE_TIME) { return Segment(c, c + Ms(100)); }},
    {"absolute stop, current not positioned", Ms(300), kNone, Ms(1800), kAbsolute,
     [](REFERENCE_TIME c, REFERENCE_TIME) { return Segment(c, Ms(1800)); }},
    // The key frame before 0.6 s is the file's first, at 21 ms.
    {"a seek to the key frame starts there and returns its time", Ms(600),
     kAbsolute | AM_SEEKING_SeekToKeyFrame | AM_SEEKING_ReturnTime, kNoPointer, kNone,
     [](REFERENCE_TIME, REFERENCE_TIME s) { return Segment(Ms(21), s); }},
    {"return-time alone returns the target", Ms(700), kAbsolute | AM_SEEKING_ReturnTime, kNoPointer, kNone,
     [](REFERENCE_TIME, REFERENCE_TIME s) { return Segment(Ms(700), s); }},
    {"no positioning on either", Ms(300), kNone, Ms(300), kNone, nullptr},
    {"both pointers null", kNoPointer, kAbsolute, kNoPointer, kAbsolute, nullptr},
    {"relative by nothing", 0, kRelative, 0, kRelative,
     [](REFERENCE_TIME c, REFERENCE_TIME s) { return Segment(c, s); }},
};

class SeekingPositions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(m_graph.Open("h264_aac.mkv"), S_OK);
        m_sinks = m_graph.Sinks();
        ASSERT_EQ(m_sinks.size(), 2u);
    }

    std::vector<ULONG> BeginFlushes() const
    {
        std::vector<ULONG> counts;
        for (const CInterfacePtr<CRecordingSink>& pSink : m_sinks)
            counts.push_back(pSink->Counters().m_cBeginFlushes);
        return counts;
    }

    CSplitterGraph m_graph;
    std::vector<CInterfacePtr<CRecordingSink>> m_sinks;
};

TEST_F(SeekingPositions, FlagsChooseTheNewSegmentAndEveryCallThatPositionsFlushes)
{
    IMediaSeeking* pSeeking = m_graph.Seeking();
    ASSERT_EQ(m_graph.Graph()->Pause(), S_OK);
    ULONG cRounds = 1;
    ASSERT_TRUE(m_graph.WaitForEndOfStreams(cRounds));

    // The position already held, as the last case: a seek all the same.
    LONGLONG held = 0;
    LONGLONG heldStop = 0;
    ASSERT_EQ(pSeeking->GetPositions(&held, &heldStop), S_OK);
    std::vector<PositionCase> cases(std::begin(kPositionCases), std::end(kPositionCases));
    const auto again = [](REFERENCE_TIME c, REFERENCE_TIME s) { return Segment(c, s); };

    for (size_t i = 0; i <= cases.size(); i++) {
        LONGLONG c0 = 0;
        LONGLONG s0 = 0;
        ASSERT_EQ(pSeeking->GetPositions(&c0, &s0), S_OK);
        const PositionCase c = i < cases.size()
            ? cases[i]
            : PositionCase{"the position already held", c0, kAbsolute, s0, kAbsolute, again};
        SCOPED_TRACE(c.name);
        const std::vector<ULONG> flushesBefore = BeginFlushes();

        LONGLONG current = c.current;
        LONGLONG stop = c.stop;
        EXPECT_EQ(pSeeking->SetPositions(c.current == kNoPointer ? nullptr : &current, c.currentFlags,
                                         c.stop == kNoPointer ? nullptr : &stop, c.stopFlags),
                  S_OK);
        // Positions are written back only with AM_SEEKING_ReturnTime: where
        // the new segment starts.
        if (c.currentFlags & AM_SEEKING_ReturnTime) {
            EXPECT_EQ(current, c.expected(c0, s0).first);
        } else {
            EXPECT_EQ(current, c.current);
        }
        EXPECT_EQ(stop, c.stop);

        const std::vector<ULONG> flushesAfter = BeginFlushes();
        if (!c.expected) {
            EXPECT_EQ(flushesAfter, flushesBefore);
            LONGLONG c1 = 0;
            LONGLONG s1 = 0;
            EXPECT_EQ(pSeeking->GetPositions(&c1, &s1), S_OK);
            EXPECT_EQ(c1, c0);
            EXPECT_EQ(s1, s0);
            continue;
        }
        // The flush is over when SetPositions returns; the new segment and
        // the replay to the end follow on the streaming threads.
        for (size_t n = 0; n < m_sinks.size(); n++)
            EXPECT_EQ(flushesAfter[n], flushesBefore[n] + 1);
        cRounds++;
        ASSERT_TRUE(m_graph.WaitForNewSegments(cRounds));
        ASSERT_TRUE(m_graph.WaitForEndOfStreams(cRounds));
        const Segment segment = c.expected(c0, s0);
        for (const CInterfacePtr<CRecordingSink>& pSink : m_sinks) {
            const std::vector<CSinkEvent> segments = EventsOfKind(pSink->Events(), SinkEventKind::kNewSegment);
            ASSERT_EQ(segments.size(), cRounds);
            EXPECT_EQ(segments.back().m_rtStart, segment.first);
            EXPECT_EQ(segments.back().m_rtStop, segment.second);
            EXPECT_EQ(segments.back().m_dRate, 1.0);
        }
        LONGLONG c1 = 0;
        LONGLONG s1 = 0;
        EXPECT_EQ(pSeeking->GetPositions(&c1, &s1), S_OK);
        EXPECT_EQ(s1, segment.second);
        // Played to the end again, or to the last packet before the stop.
        if (segment.second > held)
            EXPECT_EQ(c1, held);
        else
            EXPECT_LT(c1, segment.second);
    }
}

// chapters_ns.mkv: one frame a second at 0..150 s, key frames every 10 s.
TEST(SeekingWhileStopped, PositionsAreRecordedAndTheNextPauseStartsThere)
{
    CSplitterGraph graph;
    ASSERT_EQ(graph.Open("chapters_ns.mkv"), S_OK);
    const std::vector<CInterfacePtr<CRecordingSink>> sinks = graph.Sinks();
    ASSERT_EQ(sinks.size(), 1u);
    CRecordingSink* pSink = sinks[0].Get();
    IMediaSeeking* pSeeking = graph.Seeking();
    const REFERENCE_TIME rtDuration = Ms(151000);

    EXPECT_EQ(pSeeking->SetRate(2.0), S_OK);
    LONGLONG current = Ms(10000);
    LONGLONG stop = Ms(20000);
    ASSERT_EQ(pSeeking->SetPositions(&current, kAbsolute, &stop, kAbsolute), S_OK);
    // Both at once, as set.
    LONGLONG c = 0;
    LONGLONG s = 0;
    EXPECT_EQ(pSeeking->GetPositions(&c, &s), S_OK);
    EXPECT_EQ(c, Ms(10000));
    EXPECT_EQ(s, Ms(20000));
    EXPECT_EQ(pSink->Counters().m_cBeginFlushes, 0u);

    ASSERT_EQ(graph.Graph()->Pause(), S_OK);
    ASSERT_TRUE(pSink->WaitForEndOfStream(kWaitMs));
    EXPECT_EQ(pSeeking->GetPositions(&c, &s), S_OK);
    EXPECT_EQ(s, Ms(20000));
    LONGLONG value = 0;
    EXPECT_EQ(pSeeking->GetStopPosition(&value), S_OK);
    EXPECT_EQ(value, Ms(20000));
    EXPECT_EQ(pSeeking->GetDuration(&value), S_OK);
    EXPECT_EQ(value, rtDuration);

    const std::vector<CSinkEvent> events = pSink->Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().m_kind, SinkEventKind::kNewSegment);
    EXPECT_EQ(events.front().m_rtStart, Ms(10000));
    EXPECT_EQ(events.front().m_rtStop, Ms(20000));
    EXPECT_EQ(events.front().m_dRate, 2.0);
    // Frames 10..19 s, timed from the segment start: the frame at 20 s starts
    // at the stop and ends the stream.
    const std::vector<CSinkEvent> samples = EventsOfKind(events, SinkEventKind::kSample);
    ASSERT_EQ(samples.size(), 10u) << DescribeEvents(events);
    for (size_t i = 0; i < samples.size(); i++) {
        SCOPED_TRACE(testing::Message() << "sample " << i);
        EXPECT_EQ(samples[i].m_rtStart, Ms(1000) * REFERENCE_TIME(i));
        EXPECT_EQ(samples[i].m_rtStop, Ms(1000) * REFERENCE_TIME(i + 1));
        EXPECT_EQ(samples[i].m_bDiscontinuity, i == 0);
        EXPECT_FALSE(samples[i].m_bPreroll);
    }
    EXPECT_EQ(events.back().m_kind, SinkEventKind::kEndOfStream);
    EXPECT_EQ(EventsOfKind(events, SinkEventKind::kNewSegment).size(), 1u);
}

}  // namespace
