// A sink that turns samples down while the whole filter plays: its pin stops
// delivering, the other pin plays on (refusal) or reading ends (failure), and
// a seek or a stop and a new run bring the pin back.
#include <gtest/gtest.h>

#include <algorithm>

#include "playback_graph.h"

namespace {

constexpr ULONG kAcceptedFirst = 3;

enum class Recovery { kSeekToStart, kStopAndRun };

struct CRefusalCase {
    HRESULT m_hrReceive;
    Recovery m_recovery;
};

std::string RefusalCaseName(const ::testing::TestParamInfo<CRefusalCase>& info)
{
    return std::string(info.param.m_hrReceive == S_FALSE ? "Refused" : "Failed") +
           (info.param.m_recovery == Recovery::kSeekToStart ? "_SeekToStart" : "_StopAndRun");
}

class RefusingSink : public PlaybackTest, public ::testing::WithParamInterface<CRefusalCase> {
};

TEST_P(RefusingSink, PinStopsUntilTheNextSegmentAndTheOtherPinEnds)
{
    const CRefusalCase& test = GetParam();
    Load("h264_aac.mkv");
    RenderPins();
    CORVAOutputPin* pVideo = PinNamed("Video");
    CORVAOutputPin* pAudio = PinNamed("Audio");
    ASSERT_TRUE(pVideo && pAudio);
    CRecordingSink* pVideoSink = SinkOf(pVideo);
    CRecordingSink* pAudioSink = SinkOf(pAudio);
    pVideoSink->SetReceiveResult(test.m_hrReceive, kAcceptedFirst);
    ASSERT_EQ(m_pGraph->Run(), S_OK);

    // A refusal lets reading go on; a failure ends it. Either way the audio
    // pin gets its end of stream and the video pin none.
    ASSERT_TRUE(pAudioSink->WaitForEndOfStream(kWaitMs));
    ASSERT_TRUE(pVideoSink->Record().WaitUntil([](const CSinkCounters& c) { return c.m_cRejected > 0; }, kWaitMs));
    const CExpectedPlay play = ExpectedPlay();
    const std::vector<CSampleInfo>& audio = play.m_samples.at(pAudio->m_streamIndex);
    const std::vector<CSampleInfo> audioPlayed = RecordedSamples(pAudioSink->Events());
    if (test.m_hrReceive == S_FALSE) {
        ExpectSameSamples(audio, audioPlayed, "audio");
    } else {
        ASSERT_LE(audioPlayed.size(), audio.size());
        ExpectSameSamples(std::vector<CSampleInfo>(audio.begin(), audio.begin() + long(audioPlayed.size())),
                          audioPlayed, "audio");
    }
    CSinkCounters video = pVideoSink->Counters();
    EXPECT_EQ(video.m_cSamples, kAcceptedFirst);
    EXPECT_EQ(video.m_cRejected, 1u);
    EXPECT_EQ(video.m_cEndOfStreams, 0u);

    pVideoSink->SetReceiveResult(S_OK);
    size_t segment = 0;
    if (test.m_recovery == Recovery::kSeekToStart) {
        SeekTo(0);
        segment = 1;
    } else {
        ASSERT_EQ(m_pGraph->Stop(), S_OK);
        for (const auto& entry : m_sinks) {
            entry.second->Record().Clear();
        }
        ASSERT_EQ(m_pGraph->Run(), S_OK);
    }
    LONG lEvCode = 0;
    ASSERT_EQ(m_pGraph->WaitForCompletion(kGraphWaitMs, &lEvCode), S_OK);
    ExpectOnePlay(segment);
    // Nothing reached the video sink between the refusal and the new segment.
    const std::vector<CSinkEvent> events = pVideoSink->Events();
    const size_t begin = FindEvent(events, SinkEventKind::kNewSegment, segment);
    EXPECT_EQ(CountEvents(std::vector<CSinkEvent>(events.begin(), events.begin() + long(begin)),
                          SinkEventKind::kEndOfStream),
              0u);
}

INSTANTIATE_TEST_SUITE_P(Playback, RefusingSink,
                         ::testing::Values(CRefusalCase{S_FALSE, Recovery::kSeekToStart},
                                           CRefusalCase{S_FALSE, Recovery::kStopAndRun},
                                           CRefusalCase{E_FAIL, Recovery::kSeekToStart},
                                           CRefusalCase{E_FAIL, Recovery::kStopAndRun}),
                         RefusalCaseName);

// Both sinks hold their samples until the demux thread waits on full queues,
// well before the end of the file; then the video sink fails. Reading ends
// at the next video packet: the audio pin plays what was read and ends.
TEST_F(PlaybackTest, FailingPinEndsReadingForEveryPin)
{
    Load("mpeg4_mp2_10s.mkv");
    m_pGraph->SetRenderSinkSetup([](CRecordingSink* pSink) { pSink->SetHoldSamples(true); });
    RenderPins();
    CORVAOutputPin* pVideo = PinNamed("Video");
    CORVAOutputPin* pAudio = PinNamed("Audio");
    ASSERT_TRUE(pVideo && pAudio);
    ASSERT_EQ(m_pGraph->Run(), S_OK);
    ASSERT_TRUE(WaitFor([&] {
        const size_t cVideo = pVideo->QueueSize();
        const size_t cAudio = pAudio->QueueSize();
        return std::max(cVideo, cAudio) > kMaxQueuedPackets && std::min(cVideo, cAudio) >= kMinQueuedPackets;
    }));

    CRecordingSink* pVideoSink = SinkOf(pVideo);
    pVideoSink->SetReceiveResult(E_UNEXPECTED);
    pVideoSink->SetHoldSamples(false);
    pVideoSink->ReleaseHeldSamples();
    // The audio sink lets go only once the video pin has met the failure: on a
    // loaded machine its delivery thread may wake after the audio has drained and
    // the demux thread has read on to the end.
    ASSERT_TRUE(WaitFor([&] { return !pVideo->TakesPackets(); }));
    CRecordingSink* pAudioSink = SinkOf(pAudio);
    pAudioSink->SetHoldSamples(false);
    pAudioSink->ReleaseHeldSamples();
    ASSERT_TRUE(pAudioSink->WaitForEndOfStream(kWaitMs));

    const CExpectedPlay play = ExpectedPlay();
    const std::vector<CSampleInfo>& audio = play.m_samples.at(pAudio->m_streamIndex);
    const std::vector<CSampleInfo> audioPlayed = RecordedSamples(pAudioSink->Events());
    ASSERT_LT(audioPlayed.size(), audio.size()) << "reading went on after the failure";
    ExpectSameSamples(std::vector<CSampleInfo>(audio.begin(), audio.begin() + long(audioPlayed.size())), audioPlayed,
                      "audio");
    EXPECT_EQ(pVideoSink->Counters().m_cEndOfStreams, 0u);
}

}  // namespace
