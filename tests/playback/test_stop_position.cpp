// The stop of SetPositions ends the segment: each stream is delivered up to
// its first packet that starts at or after the stop, which ends that stream
// (its pin's end of stream), and reading ends once every stream has passed
// the stop. A seek and a stream switch keep the stop.
#include <gtest/gtest.h>

#include "playback_graph.h"

namespace {

constexpr REFERENCE_TIME kOneSecond = 10000000;
// Marks a position that is not set.
constexpr REFERENCE_TIME kUnset = INT64_MIN;

struct CStopCase {
    const char* m_pName;
    const char* m_pFixture;
    // Set while stopped, before the first play.
    REFERENCE_TIME m_rtStopBefore;
    // Then, after the first play, a seek while running (kUnset: none) and
    // the stop it sets (kUnset: kept).
    REFERENCE_TIME m_rtSeek;
    REFERENCE_TIME m_rtSeekStop;
};

void PrintTo(const CStopCase& test, std::ostream* os)
{
    *os << test.m_pName;
}

// The file's samples of one stream, replayed from the segment's start: from
// the packet that the replay starts with (with none, the last key frame at
// or before the start, where the seek goes), up to the first packet at or
// after the stop; times from the segment start.
std::vector<CSampleInfo> ExpectedUntilStop(const std::vector<CSampleInfo>& file, const std::vector<CSampleInfo>& got,
                                           REFERENCE_TIME rtStart, REFERENCE_TIME rtStop)
{
    size_t from = 0;
    if (!got.empty()) {
        while (from < file.size() && file[from].m_rtStart != got[0].m_rtStart + rtStart) {
            ++from;
        }
    } else {
        for (size_t i = 0; i < file.size() && file[i].m_rtStart <= rtStart; ++i) {
            from = file[i].m_bSyncPoint ? i : from;
        }
    }
    std::vector<CSampleInfo> expected;
    for (size_t i = from; i < file.size() && file[i].m_rtStart < rtStop; ++i) {
        CSampleInfo s = file[i];
        s.m_rtStart -= rtStart;
        s.m_rtStop -= rtStart;
        s.m_bPreroll = s.m_rtStart < 0;
        s.m_bDiscontinuity = expected.empty();
        expected.push_back(s);
    }
    return expected;
}

class StopPosition : public PlaybackTest, public ::testing::WithParamInterface<CStopCase> {
protected:
    HRESULT SetStop(REFERENCE_TIME rtCurrent, REFERENCE_TIME rtStop)
    {
        CInterfacePtr<IMediaSeeking> pSeeking;
        EXPECT_EQ(m_pSource->QueryInterface(IID_IMediaSeeking, pSeeking.ReceiveVoid()), S_OK);
        LONGLONG current = rtCurrent;
        LONGLONG stop = rtStop;
        return m_pGraph->SetPositions(rtCurrent == kUnset ? nullptr : &current, AM_SEEKING_AbsolutePositioning,
                                      rtStop == kUnset ? nullptr : &stop, AM_SEEKING_AbsolutePositioning);
    }

    // Each pin from its segment-th new segment: that segment, the samples up
    // to the stop, one end of stream, nothing else.
    void ExpectSegmentUntilStop(size_t segment, REFERENCE_TIME rtStart, REFERENCE_TIME rtStop)
    {
        const CExpectedPlay play = ExpectedPlay();
        for (const auto& [pin, pSink] : m_sinks) {
            SCOPED_TRACE(PinName(pin));
            const std::vector<CSinkEvent> events = pSink->Events();
            const size_t begin = FindEvent(events, SinkEventKind::kNewSegment, segment);
            ASSERT_LT(begin, events.size());
            EXPECT_EQ(events[begin].m_rtStart, rtStart);
            EXPECT_EQ(events[begin].m_rtStop, rtStop);
            ASSERT_EQ(events.back().m_kind, SinkEventKind::kEndOfStream);
            size_t cEnds = 0;
            for (size_t i = begin + 1; i < events.size(); ++i) {
                cEnds += events[i].m_kind == SinkEventKind::kEndOfStream ? 1 : 0;
                if (events[i].m_kind != SinkEventKind::kEndOfStream) {
                    EXPECT_EQ(events[i].m_kind, SinkEventKind::kSample) << "event " << i;
                }
            }
            EXPECT_EQ(cEnds, 1u);
            const std::vector<CSampleInfo> got = RecordedSamples(events, begin);
            const auto it = play.m_samples.find(pin->m_streamIndex);
            const std::vector<CSampleInfo> none;
            const std::vector<CSampleInfo> expected =
                ExpectedUntilStop(it == play.m_samples.end() ? none : it->second, got, rtStart, rtStop);
            ExpectSameSamples(expected, got, PinName(pin) + " until the stop");
        }
    }
};

TEST_P(StopPosition, EachStreamEndsAtItsFirstPacketAtOrAfterTheStop)
{
    const CStopCase& test = GetParam();
    Load(test.m_pFixture);
    RenderPins();
    ASSERT_EQ(SetStop(kUnset, test.m_rtStopBefore), S_OK);
    LONGLONG value = 0;
    ASSERT_EQ(Splitter()->GetStopPosition(&value), S_OK);
    EXPECT_EQ(value, test.m_rtStopBefore);
    RunToCompletion();
    ExpectSegmentUntilStop(0, 0, test.m_rtStopBefore);

    REFERENCE_TIME rtStop = test.m_rtStopBefore;
    if (test.m_rtSeek != kUnset) {
        ASSERT_EQ(SetStop(test.m_rtSeek, test.m_rtSeekStop), S_OK);
        LONG lEvCode = 0;
        ASSERT_EQ(m_pGraph->WaitForCompletion(kGraphWaitMs, &lEvCode), S_OK);
        rtStop = test.m_rtSeekStop == kUnset ? rtStop : test.m_rtSeekStop;
        ExpectSegmentUntilStop(1, test.m_rtSeek, rtStop);
    }
    ASSERT_EQ(Splitter()->GetStopPosition(&value), S_OK);
    EXPECT_EQ(value, rtStop);
    // Reading went no further than the stop.
    LONGLONG current = 0;
    ASSERT_EQ(Splitter()->GetPositions(&current, &value), S_OK);
    EXPECT_EQ(value, rtStop);
    const REFERENCE_TIME rtStart = test.m_rtSeek == kUnset ? 0 : test.m_rtSeek;
    if (rtStart < rtStop && rtStop < ExpectedPlay().m_rtDuration) {
        EXPECT_LT(current, rtStop);
    }
}

const CStopCase kStopCases[] = {
    {"StopInTheMiddle", "h264_aac.mkv", kOneSecond, kUnset, kUnset},
    // Reading ends at the stop, long before the end of the file.
    {"LongFile", "mpeg4_mp2_10s.mkv", kOneSecond, kUnset, kUnset},
    {"TransportStream", "mpeg2_ac3.ts", 6 * kOneSecond / 10, kUnset, kUnset},
    // The subtitle pin (on the no-subtitles entry) ends with the others.
    {"WithASubtitlePin", "multi.mkv", kOneSecond, kUnset, kUnset},
    {"SeekKeepsTheStop", "h264_aac.mkv", 15 * kOneSecond / 10, kOneSecond / 2, kUnset},
    {"SeekSetsANewStop", "h264_aac.mkv", kOneSecond, kOneSecond / 2, 18 * kOneSecond / 10},
    // A stop before the start: no sample, only the end of stream.
    {"StopBeforeTheStart", "h264_aac.mkv", kOneSecond, 15 * kOneSecond / 10, kOneSecond / 2},
    // Past the end of the file, or the largest time: the whole file.
    {"StopBeyondTheDuration", "h264_aac.mkv", 9 * kOneSecond, kUnset, kUnset},
    {"NoStop", "h264_aac.mkv", INT64_MAX, kOneSecond, kUnset},
};

INSTANTIATE_TEST_SUITE_P(Playback, StopPosition, ::testing::ValuesIn(kStopCases),
                         [](const auto& info) { return std::string(info.param.m_pName); });

// A stream switch restarts the graph: the new stream's segment keeps the stop.
TEST_F(PlaybackTest, StreamSwitchKeepsTheStop)
{
    Load("multi.mkv");
    RenderPins();
    CInterfacePtr<IMediaSeeking> pSeeking;
    ASSERT_EQ(m_pSource->QueryInterface(IID_IMediaSeeking, pSeeking.ReceiveVoid()), S_OK);
    LONGLONG stop = kOneSecond;
    ASSERT_EQ(pSeeking->SetPositions(nullptr, AM_SEEKING_NoPositioning, &stop, AM_SEEKING_AbsolutePositioning), S_OK);
    RunToCompletion();

    CInterfacePtr<IAMStreamSelect> pSelect;
    ASSERT_EQ(m_pSource->QueryInterface(IID_IAMStreamSelect, pSelect.ReceiveVoid()), S_OK);
    ASSERT_EQ(pSelect->Enable(2, AMSTREAMSELECTENABLE_ENABLE), S_OK);  // the AC-3 stream
    LONG lEvCode = 0;
    ASSERT_EQ(m_pGraph->WaitForCompletion(kGraphWaitMs, &lEvCode), S_OK);
    CORVAOutputPin* pin = PinNamed("Audio");
    ASSERT_NE(pin, nullptr);
    ASSERT_EQ(pin->m_streamIndex, 2);
    CInterfacePtr<CRecordingSink> pSink;
    ASSERT_EQ(m_pGraph->GetSinkForPin(pin, &pSink), S_OK);
    const std::vector<CSinkEvent> events = pSink->Events();
    const size_t begin = FindEvent(events, SinkEventKind::kNewSegment, 0);
    ASSERT_LT(begin, events.size());
    EXPECT_EQ(events[begin].m_rtStop, kOneSecond);
    const std::vector<CSampleInfo> samples = RecordedSamples(events, begin);
    ASSERT_FALSE(samples.empty());
    for (const CSampleInfo& s : samples) {
        EXPECT_LT(s.m_rtStart, kOneSecond);
    }
    EXPECT_EQ(events.back().m_kind, SinkEventKind::kEndOfStream);
    LONGLONG value = 0;
    ASSERT_EQ(pSeeking->GetStopPosition(&value), S_OK);
    EXPECT_EQ(value, kOneSecond);
}

// Until a caller sets a stop, the stop is the container's duration, which
// ends nothing: a duration that falls short of the last packet, or none (0),
// still plays the whole file.
TEST_F(PlaybackTest, DurationEndsNothingUntilAStopIsSet)
{
    for (const REFERENCE_TIME rtDuration : {kOneSecond, REFERENCE_TIME(0)}) {
        SCOPED_TRACE(rtDuration);
        m_sinks.clear();
        Load("h264_aac.mkv");
        RenderPins();
        Splitter()->Seeking().Reset(rtDuration); // as if the container had said so
        RunToCompletion();
        const CExpectedPlay play = ExpectedPlay();
        for (const auto& [pin, pSink] : m_sinks) {
            SCOPED_TRACE(PinName(pin));
            const std::vector<CSinkEvent> events = pSink->Events();
            ASSERT_FALSE(events.empty());
            EXPECT_EQ(events.front().m_rtStop, rtDuration);
            ExpectSameSamples(play.m_samples.at(pin->m_streamIndex), RecordedSamples(events), "the whole file");
        }
        ASSERT_EQ(m_pGraph->Stop(), S_OK);
        ASSERT_EQ(m_pGraph->RemoveFilter(m_pSource.Get()), S_OK);
    }
}

}  // namespace
