// A seek to where the filter is, is a seek: a flush, a new segment and the
// end of stream again, so that a graph that counts its ends anew with every
// seek completes. The calls that one graph seek makes through each pin (a
// graph seeks through every renderer, and each renderer through its pin) are
// one seek: one flush.
#include <gtest/gtest.h>

#include "seeking_support.h"

namespace {

enum class Target { kZero, kWhereItIs };

struct RepeatCase {
    const char* m_pFixture;
    Target m_target;
};

std::string RepeatCaseName(const ::testing::TestParamInfo<RepeatCase>& info)
{
    std::string name = info.param.m_pFixture;
    for (char& ch : name) {
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    }
    return name + (info.param.m_target == Target::kZero ? "_ToZero" : "_ToWhereItIs");
}

class SeekWhereItIs : public ::testing::TestWithParam<RepeatCase>
{
};

// Played to its end first; then the seek while running, and once more
// paused: each pin gets a flush, a new segment at the target and an end of
// stream after it, every time. truncated.mkv ends in a read error,
// subs_only.mkv has only the subtitle pin on the no-subtitles entry (no
// packet moves the position from 0), one_byte.bin has an audio stream
// without a packet; for h264_aac.mkv "where it is" is the last packet read.
TEST_P(SeekWhereItIs, FlushesAndEndsEveryStreamAgain)
{
    CSplitterGraph graph;
    ASSERT_EQ(graph.Open(GetParam().m_pFixture), S_OK);
    const std::vector<CInterfacePtr<CRecordingSink>> sinks = graph.Sinks();
    ASSERT_FALSE(sinks.empty());
    ASSERT_EQ(graph.Graph()->Run(), S_OK);
    LONG lEvCode = 0;
    ASSERT_EQ(graph.Graph()->WaitForCompletion(LONG(kWaitMs), &lEvCode), S_OK);

    for (ULONG round = 2; round <= 3; round++) {
        SCOPED_TRACE(testing::Message() << "seek " << round - 1);
        if (round == 3) {
            ASSERT_EQ(graph.Graph()->Pause(), S_OK);
        }
        LONGLONG position = 0;
        if (GetParam().m_target == Target::kWhereItIs) {
            ASSERT_EQ(graph.Seeking()->GetPositions(&position, nullptr), S_OK);
        }
        ASSERT_EQ(graph.Graph()->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
        ASSERT_EQ(graph.Graph()->WaitForCompletion(LONG(kWaitMs), &lEvCode), S_OK);
        ASSERT_TRUE(graph.WaitForEndOfStreams(round));
        for (const CInterfacePtr<CRecordingSink>& pSink : sinks) {
            const std::vector<CSinkEvent> events = pSink->Events();
            SCOPED_TRACE(DescribeEvents(events));
            const std::vector<CSinkEvent> segments = EventsOfKind(events, SinkEventKind::kNewSegment);
            ASSERT_EQ(segments.size(), round);
            EXPECT_EQ(segments.back().m_rtStart, position);
            EXPECT_EQ(EventsOfKind(events, SinkEventKind::kBeginFlush).size(), round - 1);
            EXPECT_EQ(EventsOfKind(events, SinkEventKind::kEndOfStream).size(), round);
            EXPECT_EQ(events.back().m_kind, SinkEventKind::kEndOfStream);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, SeekWhereItIs,
                         ::testing::Values(RepeatCase{"truncated.mkv", Target::kZero},
                                           RepeatCase{"subs_only.mkv", Target::kZero},
                                           RepeatCase{"one_byte.bin", Target::kZero},
                                           RepeatCase{"h264_aac.mkv", Target::kWhereItIs},
                                           RepeatCase{"truncated.mkv", Target::kWhereItIs}),
                         RepeatCaseName);

struct ThroughPinsCase {
    const char* m_pName;
    DWORD m_dwFlags;
    LONGLONG m_value;
};

class SeekThroughEachPin : public ::testing::TestWithParam<ThroughPinsCase>
{
};

// The graph's seek as it reaches the filter through each of its pins: the
// same call twice in a row while the segment it started is under way. One
// flush and one new segment; a relative seek moves once. Played to the end
// first, so that the position stays where reading left it.
TEST_P(SeekThroughEachPin, IsOneSeek)
{
    CSplitterGraph graph;
    ASSERT_EQ(graph.Open("h264_aac.mkv"), S_OK);
    const std::vector<CInterfacePtr<CRecordingSink>> sinks = graph.Sinks();
    ASSERT_EQ(sinks.size(), 2u);
    ASSERT_EQ(graph.Graph()->Pause(), S_OK);
    ASSERT_TRUE(graph.WaitForEndOfStreams(1));
    // The sinks keep what they take: the new segment cannot end before the
    // second call.
    for (const CInterfacePtr<CRecordingSink>& pSink : sinks)
        pSink->SetHoldSamples(true);
    LONGLONG before = 0;
    ASSERT_EQ(graph.Seeking()->GetPositions(&before, nullptr), S_OK);
    const REFERENCE_TIME rtExpected =
        GetParam().m_dwFlags == AM_SEEKING_AbsolutePositioning ? GetParam().m_value : before + GetParam().m_value;

    for (int n = 0; n < graph.Filter()->GetPinCount(); n++) {
        CInterfacePtr<IMediaSeeking> pSeeking;
        ASSERT_EQ(graph.Filter()->GetPin(n)->QueryInterface(IID_IMediaSeeking, pSeeking.ReceiveVoid()), S_OK);
        LONGLONG value = GetParam().m_value;
        ASSERT_EQ(pSeeking->SetPositions(&value, GetParam().m_dwFlags | AM_SEEKING_ReturnTime, nullptr, 0), S_OK);
    }
    for (const CInterfacePtr<CRecordingSink>& pSink : sinks) {
        pSink->SetHoldSamples(false);
        pSink->ReleaseHeldSamples();
    }
    ASSERT_TRUE(graph.WaitForEndOfStreams(2));
    for (const CInterfacePtr<CRecordingSink>& pSink : sinks) {
        const std::vector<CSinkEvent> events = pSink->Events();
        SCOPED_TRACE(DescribeEvents(events));
        EXPECT_EQ(EventsOfKind(events, SinkEventKind::kBeginFlush).size(), 1u);
        const std::vector<CSinkEvent> segments = EventsOfKind(events, SinkEventKind::kNewSegment);
        ASSERT_EQ(segments.size(), 2u);
        EXPECT_EQ(segments.back().m_rtStart, rtExpected);
        EXPECT_EQ(EventsOfKind(events, SinkEventKind::kEndOfStream).size(), 2u);
    }

    // The same call again once the segment has ended: a seek of its own.
    CInterfacePtr<IMediaSeeking> pSeeking;
    ASSERT_EQ(graph.Filter()->GetPin(0)->QueryInterface(IID_IMediaSeeking, pSeeking.ReceiveVoid()), S_OK);
    LONGLONG value = GetParam().m_value;
    ASSERT_EQ(pSeeking->SetPositions(&value, GetParam().m_dwFlags | AM_SEEKING_ReturnTime, nullptr, 0), S_OK);
    ASSERT_TRUE(graph.WaitForEndOfStreams(3));
    for (const CInterfacePtr<CRecordingSink>& pSink : sinks)
        EXPECT_EQ(pSink->Counters().m_cBeginFlushes, 2u);
}

INSTANTIATE_TEST_SUITE_P(Requests, SeekThroughEachPin,
                         ::testing::Values(ThroughPinsCase{"Absolute", AM_SEEKING_AbsolutePositioning, Ms(1200)},
                                           ThroughPinsCase{"Relative", AM_SEEKING_RelativePositioning, Ms(300)}),
                         [](const auto& info) { return std::string(info.param.m_pName); });

// The same request again after a change of state is another seek: the
// graph paused between two seeks of the same position flushes twice.
TEST(SeekRepeats, SameRequestAfterAChangeOfStateIsASeekOfItsOwn)
{
    CSplitterGraph graph;
    ASSERT_EQ(graph.Open("h264_aac.mkv"), S_OK);
    const std::vector<CInterfacePtr<CRecordingSink>> sinks = graph.Sinks();
    for (const CInterfacePtr<CRecordingSink>& pSink : sinks)
        pSink->SetHoldSamples(true);
    ASSERT_EQ(graph.Graph()->Run(), S_OK);
    for (const CInterfacePtr<CRecordingSink>& pSink : sinks)
        ASSERT_TRUE(pSink->WaitForSamples(2, kWaitMs));
    LONGLONG value = Ms(500);
    ASSERT_EQ(graph.Seeking()->SetPositions(&value, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
    ASSERT_EQ(graph.Graph()->Pause(), S_OK);
    ASSERT_EQ(graph.Seeking()->SetPositions(&value, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
    for (const CInterfacePtr<CRecordingSink>& pSink : sinks) {
        EXPECT_EQ(pSink->Counters().m_cBeginFlushes, 2u);
        pSink->SetHoldSamples(false);
        pSink->ReleaseHeldSamples();
    }
    ASSERT_EQ(graph.Graph()->Run(), S_OK);
    ASSERT_TRUE(graph.WaitForEndOfStreams(1));
    // The second flush may overtake the first seek's new segment, never its own.
    for (const CInterfacePtr<CRecordingSink>& pSink : sinks) {
        const std::vector<CSinkEvent> events = pSink->Events();
        SCOPED_TRACE(DescribeEvents(events));
        const std::vector<CSinkEvent> segments = EventsOfKind(events, SinkEventKind::kNewSegment);
        ASSERT_GE(segments.size(), 2u);
        EXPECT_EQ(segments.back().m_rtStart, Ms(500));
        EXPECT_EQ(EventsOfKind(events, SinkEventKind::kEndOfStream).size(), 1u);
    }
}

// A player that seeks to the paused position again, to have its picture
// delivered again, gets a flush and a new segment each time: through a pin
// that the last seek came through already, and through the filter itself.
// The graph's own repeat of one seek through the other pin is still one.
TEST(SeekRepeats, SecondSeekToThePausedPositionFlushesAgain)
{
    CSplitterGraph graph;
    ASSERT_EQ(graph.Open("h264_aac.mkv"), S_OK);
    const std::vector<CInterfacePtr<CRecordingSink>> sinks = graph.Sinks();
    ASSERT_EQ(sinks.size(), 2u);
    for (const CInterfacePtr<CRecordingSink>& pSink : sinks)
        pSink->SetHoldSamples(true);
    ASSERT_EQ(graph.Graph()->Pause(), S_OK);
    for (const CInterfacePtr<CRecordingSink>& pSink : sinks)
        ASSERT_TRUE(pSink->WaitForSamples(1, kWaitMs));

    std::vector<CInterfacePtr<IMediaSeeking>> throughPin(2);
    for (int n = 0; n < 2; n++)
        ASSERT_EQ(graph.Filter()->GetPin(n)->QueryInterface(IID_IMediaSeeking, throughPin[size_t(n)].ReceiveVoid()),
                  S_OK);
    struct Call {
        IMediaSeeking* m_pSeeking;
        ULONG m_cFlushesAfter;
    };
    const Call calls[] = {
        {throughPin[0].Get(), 1}, // the graph's seek ...
        {throughPin[1].Get(), 1}, // ... through its other pin
        {throughPin[0].Get(), 2}, // the player's second seek
        {throughPin[1].Get(), 2},
        {graph.Seeking(), 3},     // the filter's own interface
    };
    for (size_t i = 0; i < sizeof calls / sizeof calls[0]; i++) {
        SCOPED_TRACE(testing::Message() << "call " << i);
        LONGLONG value = Ms(500);
        ASSERT_EQ(calls[i].m_pSeeking->SetPositions(&value, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
        for (const CInterfacePtr<CRecordingSink>& pSink : sinks)
            EXPECT_EQ(pSink->Counters().m_cBeginFlushes, calls[i].m_cFlushesAfter);
    }
    for (const CInterfacePtr<CRecordingSink>& pSink : sinks) {
        pSink->SetHoldSamples(false);
        pSink->ReleaseHeldSamples();
    }
    ASSERT_TRUE(graph.WaitForEndOfStreams(1));
    // A flush may overtake the new segment of the seek before it, never its own.
    for (const CInterfacePtr<CRecordingSink>& pSink : sinks) {
        const std::vector<CSinkEvent> segments = EventsOfKind(pSink->Events(), SinkEventKind::kNewSegment);
        ASSERT_GE(segments.size(), 2u);
        EXPECT_EQ(segments.back().m_rtStart, Ms(500));
    }
}

}  // namespace
