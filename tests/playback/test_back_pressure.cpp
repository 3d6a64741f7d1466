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

// What the audio pin is doing while the video pin's queue is long.
enum class Audio {
    kDelivering,   // connected, its delivery thread running
    kUnconnected,  // never connected: it delivers nothing
    kEnded,        // its end of stream is queued
    kSilent,       // its last packet lies more than kEndedStreamSilence behind the newest video packet
    kJustNotSilent,  // exactly kEndedStreamSilence behind: still a stream with packets to come
    kFarBehind,      // its one packet at the earliest time, the newest video packet at the latest
};

struct CPressureCase {
    const char* m_pName;
    const char* m_pFixture;
    size_t m_cVideoQueued;
    size_t m_cAudioQueued;
    Audio m_audio;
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
// while the video queue holds more than 100 entries and every other pin that
// delivers a stream with packets to come holds at least 10. A subtitle pin
// that is connected takes no part; neither does a pin that delivers nothing
// (unconnected) or whose stream has ended or fallen silent, so that memory
// stays bounded on every graph shape.
TEST_P(BackPressure, QueuePacketWaitsOnlyWhileThisPinIsLongAndNoOtherStarves)
{
    const CPressureCase& test = GetParam();
    const bool bMulti = std::string(test.m_pFixture) == "multi.mkv";
    const bool bAudio = test.m_audio != Audio::kUnconnected;
    Open(test.m_pFixture, {true, bAudio, test.m_bSubtitleConnected});
    Start(kVideo);
    if (bAudio) {
        Start(kAudio);
    }
    if (test.m_bSubtitleConnected) {
        Start(kSubtitle);
        ASSERT_TRUE(Pin(kSubtitle)->IsSubtitleLike());
    }
    if (bMulti) {
        ASSERT_EQ(Pin(kSubtitle)->QueueSize(), 0u);
    }
    Stall(kVideo);
    if (bAudio) {
        Stall(kAudio);  // its last packet starts at 2
        Fill(kAudio, test.m_cAudioQueued);
    }
    if (test.m_audio == Audio::kEnded) {
        ASSERT_EQ(Pin(kAudio)->QueuePacket(nullptr), S_OK);
    }
    // Times from a file may lie anywhere in 64 bits: how far apart these are
    // does not fit in 64 bits.
    if (test.m_audio == Audio::kFarBehind) {
        ASSERT_EQ(Pin(kAudio)->QueuePacket(NewPacket(1, INT64_MIN + 1, INT64_MIN + 2)), S_OK);
    }
    const bool bLate = test.m_audio == Audio::kSilent || test.m_audio == Audio::kJustNotSilent ||
                       test.m_audio == Audio::kFarBehind;
    Fill(kVideo, test.m_cVideoQueued - (bLate ? 1 : 0));
    if (bLate) {
        const REFERENCE_TIME rtLate = test.m_audio == Audio::kFarBehind
                                          ? INT64_MAX - 1
                                          : 2 + kEndedStreamSilence + (test.m_audio == Audio::kSilent ? 1 : 0);
        ASSERT_EQ(Pin(kVideo)->QueuePacket(NewPacket(1, rtLate, rtLate + 1)), S_OK);
    }
    ASSERT_EQ(Pin(kVideo)->QueueSize(), test.m_cVideoQueued);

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
    ::testing::Values(
        CPressureCase{"Video101Audio10", "h264_aac.mkv", 101, 10, Audio::kDelivering, false, true},
        CPressureCase{"Video100Audio10", "h264_aac.mkv", 100, 10, Audio::kDelivering, false, false},
        CPressureCase{"Video101Audio9", "h264_aac.mkv", 101, 9, Audio::kDelivering, false, false},
        CPressureCase{"ConnectedSubtitlePinEmpty", "multi.mkv", 101, 10, Audio::kDelivering, true, true},
        CPressureCase{"UnconnectedSubtitlePinEmpty", "multi.mkv", 101, 10, Audio::kDelivering, false, true},
        CPressureCase{"UnconnectedAudioPin", "h264_aac.mkv", 101, 0, Audio::kUnconnected, false, true},
        CPressureCase{"AudioEndedEmpty", "h264_aac.mkv", 101, 0, Audio::kEnded, false, true},
        CPressureCase{"AudioSilentEmpty", "h264_aac.mkv", 101, 0, Audio::kSilent, false, true},
        CPressureCase{"AudioJustNotSilentEmpty", "h264_aac.mkv", 101, 0, Audio::kJustNotSilent, false, false},
        CPressureCase{"AudioSilentAcrossTheWholeTimeRange", "h264_aac.mkv", 101, 0, Audio::kFarBehind, false, true}),
    [](const auto& info) { return std::string(info.param.m_pName); });

struct CCapCase {
    const char* m_pName;
    DWORD m_cbPacket;
    size_t m_cFitting;  // packets that go in before the next one waits
};

void PrintTo(const CCapCase& test, std::ostream* os)
{
    *os << test.m_pName;
}

// One I420 picture of 3840x2160: 12 bits a pixel.
constexpr DWORD kRawFrame4K = 3840 * 2160 * 3 / 2;

class HardCap : public PinBench, public ::testing::WithParamInterface<CCapCase> {
};

// The audio pin delivers and starves, which lets the video queue grow past
// 100; still it never holds more than the hard caps allow, in packets or in
// bytes, so that 4K raw video frames cannot fill the memory.
TEST_P(HardCap, NoQueueGrowsPastItWhateverTheOtherPinsHold)
{
    const CCapCase& test = GetParam();
    Open("h264_aac.mkv");
    Start(kVideo);
    Start(kAudio);
    CORVAOutputPin* pin = Pin(kVideo);
    // The buffers grow to the packet size first, while the sink keeps nothing.
    ASSERT_EQ(pin->QueuePacket(NewPacket(test.m_cbPacket, 0, 1)), S_OK);
    ASSERT_TRUE(Sink(kVideo)->WaitForSamples(1, kWaitMs));
    Stall(kVideo);
    ASSERT_EQ(Pin(kAudio)->QueueSize(), 0u);
    std::future<void> filled = std::async(std::launch::async, [&] {
        for (size_t i = 0; i < test.m_cFitting; ++i) {
            ASSERT_EQ(pin->QueuePacket(NewPacket(test.m_cbPacket, 3, 4, BYTE(i))), S_OK);
        }
    });
    ASSERT_EQ(filled.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready) << "waited too soon";
    filled.get();
    EXPECT_EQ(pin->QueueSize(), test.m_cFitting);
    EXPECT_LE(pin->QueueBytes(), kHardMaxQueuedBytes);

    std::future<HRESULT> queued =
        std::async(std::launch::async, [&] { return pin->QueuePacket(NewPacket(test.m_cbPacket, 3, 4)); });
    EXPECT_EQ(queued.wait_for(std::chrono::milliseconds(kStillWaitingMs)), std::future_status::timeout)
        << "QueuePacket did not wait";
    EXPECT_EQ(pin->QueueSize(), test.m_cFitting);
    Sink(kVideo)->SetHoldSamples(false);
    Sink(kVideo)->ReleaseHeldSamples();
    ASSERT_EQ(queued.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready);
    EXPECT_EQ(queued.get(), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Playback, HardCap,
                         ::testing::Values(CCapCase{"Packets", 1, kHardMaxQueuedPackets},
                                           CCapCase{"Bytes4KRawFrames", kRawFrame4K,
                                                    size_t(kHardMaxQueuedBytes / kRawFrame4K)}),
                         [](const auto& info) { return std::string(info.param.m_pName); });

struct CByteBoundCase {
    const char* m_pName;
    bool m_bAudioConnected;
    size_t m_cAudioQueued;
    bool m_bWaits;
};

void PrintTo(const CByteBoundCase& test, std::ostream* os)
{
    *os << test.m_pName;
}

// One I420 picture of 640x480.
constexpr DWORD kRawFrame640x480 = 640 * 480 * 3 / 2;

class ByteBound : public PinBench, public ::testing::WithParamInterface<CByteBoundCase> {
};

// Large frames fill a queue by their bytes long before 100 packets: the queue
// then waits as a long one does, whether the other pin is connected or not,
// unless that pin delivers and starves. (The pin's own short queue lifts
// nothing.)
TEST_P(ByteBound, AQueueFullByItsBytesWaitsAsALongOneDoes)
{
    const CByteBoundCase& test = GetParam();
    Open("h264_aac.mkv", {true, test.m_bAudioConnected});
    Start(kVideo);
    if (test.m_bAudioConnected) {
        Start(kAudio);
    }
    CORVAOutputPin* pin = Pin(kVideo);
    ASSERT_EQ(pin->QueuePacket(NewPacket(kRawFrame640x480, 0, 1)), S_OK);
    ASSERT_TRUE(Sink(kVideo)->WaitForSamples(1, kWaitMs));
    Stall(kVideo);
    if (test.m_bAudioConnected) {
        Stall(kAudio);
        Fill(kAudio, test.m_cAudioQueued);
    }
    const size_t cFitting = size_t(kMaxQueuedBytes / kRawFrame640x480);
    ASSERT_LT(cFitting, kMinQueuedPackets * 10);
    std::future<void> filled = std::async(std::launch::async, [&] {
        for (size_t i = 0; i < cFitting; ++i) {
            ASSERT_EQ(pin->QueuePacket(NewPacket(kRawFrame640x480, 3, 4, BYTE(i))), S_OK);
        }
    });
    ASSERT_EQ(filled.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready) << "waited too soon";
    filled.get();

    std::future<HRESULT> queued =
        std::async(std::launch::async, [&] { return pin->QueuePacket(NewPacket(kRawFrame640x480, 3, 4)); });
    if (test.m_bWaits) {
        EXPECT_EQ(queued.wait_for(std::chrono::milliseconds(kStillWaitingMs)), std::future_status::timeout)
            << "QueuePacket did not wait";
        EXPECT_EQ(pin->QueueSize(), cFitting);
        Sink(kVideo)->SetHoldSamples(false);
        Sink(kVideo)->ReleaseHeldSamples();
    }
    ASSERT_EQ(queued.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready);
    EXPECT_EQ(queued.get(), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Playback, ByteBound,
                         ::testing::Values(CByteBoundCase{"AudioUnconnected", false, 0, true},
                                           CByteBoundCase{"AudioDelivering10", true, 10, true},
                                           CByteBoundCase{"AudioStarving9", true, 9, false}),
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
