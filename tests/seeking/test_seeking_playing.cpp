// Seeks while the graph plays or after it has reached the end of the file:
// every pin is flushed, gets a new segment with the new start and replays the
// file from the key frame before the target, timed from the segment start.
// What the first play from 0 delivered is the reference for every replay.
#include <gtest/gtest.h>

#include "seeking_support.h"

namespace {

// The samples of one pin's record.
std::vector<CSinkEvent> Samples(const std::vector<CSinkEvent>& events)
{
    return EventsOfKind(events, SinkEventKind::kSample);
}

// The replay is the reference from one sample on, each time less the
// segment start; the first sample of the segment is its only discontinuity
// and exactly the samples before the segment start are preroll.
void ExpectReplayOfReference(const std::vector<CSinkEvent>& reference, const std::vector<CSinkEvent>& replay,
                             REFERENCE_TIME rtSegmentStart)
{
    ASSERT_FALSE(replay.empty());
    ASSERT_TRUE(replay.front().m_bHasStart);
    size_t first = 0;
    while (first < reference.size() && reference[first].m_rtStart != replay.front().m_rtStart + rtSegmentStart)
        first++;
    ASSERT_LT(first, reference.size()) << "the first sample after the seek is not in the reference";
    ASSERT_EQ(replay.size(), reference.size() - first);
    for (size_t i = 0; i < replay.size(); i++) {
        const CSinkEvent& expected = reference[first + i];
        const CSinkEvent& sample = replay[i];
        SCOPED_TRACE(testing::Message() << "replayed sample " << i << " (reference " << first + i << ")");
        EXPECT_EQ(sample.m_lLength, expected.m_lLength);
        EXPECT_EQ(sample.m_dwCrc, expected.m_dwCrc);
        EXPECT_EQ(sample.m_bHasStart, expected.m_bHasStart);
        if (sample.m_bHasStart) {
            EXPECT_EQ(sample.m_rtStart + rtSegmentStart, expected.m_rtStart);
            EXPECT_EQ(sample.m_rtStop + rtSegmentStart, expected.m_rtStop);
        }
        EXPECT_EQ(sample.m_bSyncPoint, expected.m_bSyncPoint);
        EXPECT_EQ(sample.m_bDiscontinuity, i == 0);
        EXPECT_EQ(sample.m_bPreroll, sample.m_bHasStart && sample.m_rtStart < 0);
    }
}

struct SeekPin {
    CInterfacePtr<CRecordingSink> m_pSink;
    std::vector<CSinkEvent> m_reference;
};

class SeekingPlayed : public ::testing::Test
{
protected:
    // Plays the file from 0 to its end while running: the reference.
    void PlayReference(const std::string& fixture, size_t cPins)
    {
        ASSERT_EQ(m_graph.Open(fixture), S_OK);
        for (const CInterfacePtr<CRecordingSink>& pSink : m_graph.Sinks())
            m_pins.push_back({pSink, {}});
        ASSERT_EQ(m_pins.size(), cPins);
        ASSERT_EQ(m_graph.Graph()->Run(), S_OK);
        LONG lEvCode = 0;
        ASSERT_EQ(m_graph.Graph()->WaitForCompletion(LONG(kWaitMs), &lEvCode), S_OK);
        for (SeekPin& pin : m_pins) {
            pin.m_reference = Samples(pin.m_pSink->Events());
            ASSERT_FALSE(pin.m_reference.empty());
        }
    }

    // Seeks through the graph and waits until every pin has played the new
    // segment to its end.
    void SeekAndPlayToTheEnd(REFERENCE_TIME rtPosition)
    {
        for (SeekPin& pin : m_pins)
            pin.m_pSink->Record().Clear();
        LONGLONG position = rtPosition;
        ASSERT_EQ(m_graph.Graph()->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
        LONG lEvCode = 0;
        ASSERT_EQ(m_graph.Graph()->WaitForCompletion(LONG(kWaitMs), &lEvCode), S_OK);
    }

    // One pin's record of a seek after its end of stream: the flush, then
    // the new segment played to its end.
    void ExpectFlushAndReplay(const SeekPin& pin, REFERENCE_TIME rtPosition, REFERENCE_TIME rtStop)
    {
        const std::vector<CSinkEvent> events = pin.m_pSink->Events();
        SCOPED_TRACE(DescribeEvents(events));
        ASSERT_GE(events.size(), 4u);
        EXPECT_EQ(events[0].m_kind, SinkEventKind::kBeginFlush);
        EXPECT_EQ(events[1].m_kind, SinkEventKind::kEndFlush);
        EXPECT_EQ(events[2].m_kind, SinkEventKind::kNewSegment);
        EXPECT_EQ(events[2].m_rtStart, rtPosition);
        EXPECT_EQ(events[2].m_rtStop, rtStop);
        EXPECT_EQ(events[2].m_dRate, 1.0);
        EXPECT_EQ(events.back().m_kind, SinkEventKind::kEndOfStream);
        EXPECT_EQ(EventsOfKind(events, SinkEventKind::kEndOfStream).size(), 1u);
        EXPECT_EQ(EventsOfKind(events, SinkEventKind::kBeginFlush).size(), 1u);
        ExpectReplayOfReference(pin.m_reference, Samples(events), rtPosition);
    }

    CSplitterGraph m_graph;
    std::vector<SeekPin> m_pins;
};

// h264_aac.mkv: video key frames at 0.021 s and 1.021 s; 2.021 s long.
TEST_F(SeekingPlayed, SeekWhilePlayingFlushesEveryPinAndPrerollsFromTheKeyFrameBefore)
{
    const REFERENCE_TIME rtDuration = Ms(2021);
    const REFERENCE_TIME rtTarget = Ms(1500);
    ASSERT_NO_FATAL_FAILURE(PlayReference("h264_aac.mkv", 2));
    ASSERT_EQ(m_graph.Graph()->Stop(), S_OK);
    m_graph.ClearRecords();

    // Both sinks keep the two samples of their pin's allocator: delivery
    // stalls early in the file, with the rest of it queued in the pins.
    for (SeekPin& pin : m_pins)
        pin.m_pSink->SetHoldSamples(true);
    ASSERT_EQ(m_graph.Graph()->Run(), S_OK);
    for (SeekPin& pin : m_pins) {
        ASSERT_TRUE(pin.m_pSink->WaitForSamples(2, kWaitMs));
        pin.m_pSink->SetHoldSamples(false);  // the flush gives the held ones back
    }
    LONGLONG position = rtTarget;
    ASSERT_EQ(m_graph.Graph()->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
    LONG lEvCode = 0;
    ASSERT_EQ(m_graph.Graph()->WaitForCompletion(LONG(kWaitMs), &lEvCode), S_OK);

    for (size_t n = 0; n < m_pins.size(); n++) {
        SCOPED_TRACE(testing::Message() << "pin " << n);
        const std::vector<CSinkEvent> events = m_pins[n].m_pSink->Events();
        SCOPED_TRACE(DescribeEvents(events));
        ASSERT_GE(events.size(), 6u);
        EXPECT_EQ(events[0].m_kind, SinkEventKind::kNewSegment);
        EXPECT_EQ(events[0].m_rtStart, 0);
        EXPECT_EQ(events[1].m_kind, SinkEventKind::kSample);
        EXPECT_EQ(events[2].m_kind, SinkEventKind::kSample);
        EXPECT_EQ(events[3].m_kind, SinkEventKind::kBeginFlush);
        EXPECT_EQ(events[4].m_kind, SinkEventKind::kEndFlush);

        // The delivery that the flush interrupted (its sample came from a
        // held buffer the flush gave back) may land just after the flush
        // ended, on either side of the new segment: one old sample at most,
        // never marked as the start of a stream.
        std::vector<CSinkEvent> segment;
        int cStraddling = 0;
        for (size_t i = 5; i < events.size(); i++) {
            const CSinkEvent& event = events[i];
            const bool bEarly = segment.size() <= 1 && event.m_kind == SinkEventKind::kSample &&
                !event.m_bDiscontinuity;
            if (bEarly && cStraddling == 0) {
                cStraddling++;
                continue;
            }
            segment.push_back(event);
        }
        ASSERT_FALSE(segment.empty());
        EXPECT_EQ(segment.front().m_kind, SinkEventKind::kNewSegment);
        EXPECT_EQ(segment.front().m_rtStart, rtTarget);
        EXPECT_EQ(segment.front().m_rtStop, rtDuration);
        EXPECT_EQ(segment.back().m_kind, SinkEventKind::kEndOfStream);
        EXPECT_EQ(EventsOfKind(segment, SinkEventKind::kNewSegment).size(), 1u);
        EXPECT_EQ(EventsOfKind(segment, SinkEventKind::kBeginFlush).size(), 0u);
        EXPECT_EQ(EventsOfKind(segment, SinkEventKind::kEndOfStream).size(), 1u);

        const std::vector<CSinkEvent> replay = Samples(segment);
        ExpectReplayOfReference(m_pins[n].m_reference, replay, rtTarget);
        ASSERT_GE(replay.size(), 2u);
        // Reading restarts before the target on every pin: preroll first;
        // the video pin (the first) from the key frame at 1.021 s.
        EXPECT_LT(replay.front().m_rtStart, 0);
        if (n == 0) {
            EXPECT_EQ(replay.front().m_rtStart, Ms(1021) - rtTarget);
        }
    }

    ASSERT_EQ(m_graph.Graph()->Stop(), S_OK);
    for (SeekPin& pin : m_pins)
        EXPECT_EQ(ProbeAllocatorSamples(pin.m_pSink.Get()), S_OK);
}

std::string FixtureTestName(const ::testing::TestParamInfo<const char*>& info)
{
    std::string name = info.param;
    for (char& ch : name) {
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    }
    return name;
}

struct PositionedSeek {
    REFERENCE_TIME m_rtPosition;
    bool m_bPaused;
    bool m_bCompared;  // with the reference
};

// A file played to its end keeps its threads; a seek, running or paused,
// replays it from the new position. One file per container kind, as each
// demuxer seeks its own way. Program streams and FLV are left out here:
// after a seek into the middle, libavformat parses the first MPEG-PS packet
// from where it lands, and gives FLV's MP3 packets durations that the first
// read had not, so the first play is no reference for them.
class SeekingAfterTheEnd : public SeekingPlayed, public ::testing::WithParamInterface<const char*>
{
protected:
    void PlayAndSeek(const std::vector<PositionedSeek>& seeks)
    {
        ASSERT_NO_FATAL_FAILURE(PlayReference(GetParam(), 2));
        LONGLONG rtDuration = 0;
        ASSERT_EQ(m_graph.Seeking()->GetDuration(&rtDuration), S_OK);
        for (const PositionedSeek& seek : seeks) {
            SCOPED_TRACE(testing::Message() << "seek to " << seek.m_rtPosition << (seek.m_bPaused ? " paused" : ""));
            if (seek.m_bPaused) {
                ASSERT_EQ(m_graph.Graph()->Pause(), S_OK);
            }
            ASSERT_NO_FATAL_FAILURE(SeekAndPlayToTheEnd(seek.m_rtPosition));
            if (!seek.m_bCompared)
                continue;
            for (const SeekPin& pin : m_pins)
                ExpectFlushAndReplay(pin, seek.m_rtPosition, rtDuration);
        }
    }
};

TEST_P(SeekingAfterTheEnd, ResumesDeliveryFromTheNewPosition)
{
    PlayAndSeek({{Ms(1200), false, true}, {Ms(800), true, true}});
}

INSTANTIATE_TEST_SUITE_P(Containers, SeekingAfterTheEnd,
                         ::testing::Values("h264_aac.mkv", "vp9_opus.webm", "h264_aac.mp4", "mpeg4_mp3.avi",
                                           "h264_mp2.ts", "mpeg2_ac3.ts"),
                         FixtureTestName);

// Back at 0 the file is read as it was after the open, for every container:
// the replay is the first play again, sample for sample.
class SeekingBackToTheStart : public SeekingAfterTheEnd
{
};

TEST_P(SeekingBackToTheStart, ReplaysTheFirstPlayExactly)
{
    // From the middle first, where reading has moved the demuxer on.
    PlayAndSeek({{Ms(1200), false, false}, {0, false, true}, {0, true, true}});
    for (const SeekPin& pin : m_pins) {
        EXPECT_EQ(Samples(pin.m_pSink->Events()).size(), pin.m_reference.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Containers, SeekingBackToTheStart,
                         ::testing::Values("h264_aac.mkv", "vp9_opus.webm", "vp9_opus_44k.webm", "h264_aac.mp4", "mpeg4_mp3.avi",
                                           "h264_mp2.ts", "mpeg2_ac3.ts", "mpeg1_mp2.mpg", "flv1_mp3.flv"),
                         FixtureTestName);

TEST_F(SeekingPlayed, SeekToANegativeTimeReadsFromTheStartWithTheSegmentAtThatTime)
{
    ASSERT_NO_FATAL_FAILURE(PlayReference("h264_aac.mkv", 2));
    ASSERT_NO_FATAL_FAILURE(SeekAndPlayToTheEnd(-Ms(5000)));
    for (const SeekPin& pin : m_pins) {
        ExpectFlushAndReplay(pin, -Ms(5000), Ms(2021));
        // The whole file, none of it before the segment start.
        EXPECT_EQ(Samples(pin.m_pSink->Events()).size(), pin.m_reference.size());
    }
}

}  // namespace
