// Back-pressure between the demux thread and the pins: when QueuePacket makes
// its caller wait, and a Stop that finds the demux thread waiting.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "pin_bench.h"

namespace {

constexpr size_t kVideo = 0;
constexpr size_t kAudio = 1;
constexpr size_t kSubtitle = 2;
// How long a call that must wait is watched before it is let go.
constexpr DWORD kStillWaitingMs = 100;

struct CPressureCase {
    const char* m_pName;
    const char* m_pFixture;
    size_t m_cVideoQueued;
    size_t m_cAudioQueued;
    bool m_bSubtitleConnected;  // multi.mkv only: its subtitle pin, empty
    bool m_bWaits;
};

void PrintTo(const CPressureCase& test, std::ostream* os)
{
    *os << test.m_pName;
}

class BackPressure : public PinBench, public ::testing::WithParamInterface<CPressureCase> {
};

// A packet for the video pin, queued on a thread of its own: it waits only
// while the video queue holds more than 100 entries and every audio or video
// pin at least 10; a subtitle pin that is connected takes no part, one that
// never was counts as empty.
TEST_P(BackPressure, QueuePacketWaitsOnlyWhileThisPinIsLongAndNoOtherStarves)
{
    const CPressureCase& test = GetParam();
    const bool bMulti = test.m_bSubtitleConnected || std::string(test.m_pFixture) == "multi.mkv";
    Open(test.m_pFixture, {true, true, test.m_bSubtitleConnected});
    Start(kVideo);
    Start(kAudio);
    if (test.m_bSubtitleConnected) {
        Start(kSubtitle);
        ASSERT_TRUE(Pin(kSubtitle)->IsSubtitleLike());
    }
    if (bMulti) {
        ASSERT_EQ(Pin(kSubtitle)->QueueSize(), 0u);
    }
    Stall(kVideo);
    Stall(kAudio);
    Fill(kVideo, test.m_cVideoQueued);
    Fill(kAudio, test.m_cAudioQueued);

    CRecordingSink* pVideoSink = Sink(kVideo);
    CORVAOutputPin* pin = Pin(kVideo);
    ULONG cDeliveredAtReturn = 0;
    std::future<HRESULT> queued = std::async(std::launch::async, [&] {
        const HRESULT hr = pin->QueuePacket(NewPacket(1));
        cDeliveredAtReturn = pVideoSink->Counters().m_cSamples;
        return hr;
    });
    if (test.m_bWaits) {
        // Nothing can end the wait yet; a call that did not wait would be
        // back well within this.
        EXPECT_EQ(queued.wait_for(std::chrono::milliseconds(kStillWaitingMs)), std::future_status::timeout)
            << "QueuePacket did not wait";
        // The wait ends once the video queue drains below the limit, which
        // takes the stalled delivery going on.
        pVideoSink->SetHoldSamples(false);
        pVideoSink->ReleaseHeldSamples();
        ASSERT_EQ(queued.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready);
        EXPECT_EQ(queued.get(), S_OK);
        EXPECT_GT(cDeliveredAtReturn, 2u) << "queued while the video queue was over the limit";
    } else {
        const bool bReady = queued.wait_for(std::chrono::milliseconds(kWaitMs)) == std::future_status::ready;
        EXPECT_TRUE(bReady) << "QueuePacket waited";
        if (!bReady) {
            pin->DeliverBeginFlush();  // lets it go
        }
        EXPECT_EQ(queued.get(), bReady ? S_OK : S_FALSE);
        EXPECT_EQ(pin->QueueSize(), test.m_cVideoQueued + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Playback, BackPressure,
    ::testing::Values(CPressureCase{"Video101Audio10", "h264_aac.mkv", 101, 10, false, true},
                      CPressureCase{"Video100Audio10", "h264_aac.mkv", 100, 10, false, false},
                      CPressureCase{"Video101Audio9", "h264_aac.mkv", 101, 9, false, false},
                      CPressureCase{"ConnectedSubtitlePinEmpty", "multi.mkv", 101, 10, true, true},
                      CPressureCase{"UnconnectedSubtitlePinEmpty", "multi.mkv", 101, 10, false, false}),
    [](const auto& info) { return std::string(info.param.m_pName); });

// The only pin's sink holds its samples, so the demux thread ends up waiting
// for queue space; Stop's begin-flush lets it go and Stop returns.
TEST_F(PlaybackTest, StopReleasesADemuxThreadWaitingOnAFullQueue)
{
    Load("aac_only.m4a");
    ASSERT_EQ(PinCount(), 1u);
    m_pGraph->SetRenderSinkSetup([](CRecordingSink* pSink) { pSink->SetHoldSamples(true); });
    RenderPins();
    CORVAOutputPin* pin = Pin(0);
    ASSERT_EQ(m_pGraph->Run(), S_OK);
    ASSERT_TRUE(WaitFor([&] { return pin->QueueSize() == kMaxQueuedPackets + 1; }));

    EXPECT_EQ(m_pSource->Stop(), S_OK);
    EXPECT_FALSE(Splitter()->ThreadExists());
    EXPECT_FALSE(pin->ThreadExists());
    EXPECT_EQ(pin->QueueSize(), 0u);
    const std::vector<CSinkEvent> events = SinkOf(pin)->Events();
    EXPECT_EQ(CountEvents(events, SinkEventKind::kEndOfStream), 0u);
    EXPECT_EQ(CountEvents(events, SinkEventKind::kBeginFlush), CountEvents(events, SinkEventKind::kEndFlush));
}

}  // namespace
