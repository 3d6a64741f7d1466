// One output pin fed by hand: how packets become samples (buffer growth,
// times, flags, empty packets), what a pin without a delivery thread or in a
// flush does, and the failed state that a refusing or failing sink causes.
#include <gtest/gtest.h>

#include "pin_bench.h"

namespace {

constexpr size_t kVideo = 0;
constexpr REFERENCE_TIME kNoTime = INT64_MIN;

TEST_F(PinBench, GrowsTheBuffersOnceForAPacketThatDoesNotFit)
{
    Open("h264_aac.mkv", {true, false});
    ALLOCATOR_PROPERTIES props{};
    ASSERT_EQ(Sink(kVideo)->GetAllocatorProperties(&props), S_OK);
    ASSERT_EQ(props.cBuffers, 2);
    ASSERT_EQ(props.cbBuffer, 1);
    Start(kVideo);

    ASSERT_EQ(Pin(kVideo)->QueuePacket(NewPacket(30, 0, 10, 1)), S_OK);
    ASSERT_TRUE(Sink(kVideo)->WaitForSamples(1, kWaitMs));
    ASSERT_EQ(Sink(kVideo)->GetAllocatorProperties(&props), S_OK);
    EXPECT_EQ(props.cbBuffer, 45);
    EXPECT_EQ(props.cBuffers, 2);
    ASSERT_EQ(Pin(kVideo)->QueuePacket(NewPacket(31, 10, 20, 2)), S_OK);
    ASSERT_TRUE(Sink(kVideo)->WaitForSamples(2, kWaitMs));
    ASSERT_EQ(Sink(kVideo)->GetAllocatorProperties(&props), S_OK);
    EXPECT_EQ(props.cbBuffer, 45);

    // Downstream gives back its samples before the buffers change: one flush,
    // for the first packet only.
    const std::vector<CSinkEvent> events = Sink(kVideo)->Events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].m_kind, SinkEventKind::kBeginFlush);
    EXPECT_EQ(events[1].m_kind, SinkEventKind::kEndFlush);
    const std::vector<CSampleInfo> samples = RecordedSamples(events);
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].m_lLength, 30);
    EXPECT_EQ(samples[0].m_dwCrc, PacketCrc(30, 1));
    EXPECT_EQ(samples[1].m_lLength, 31);
    EXPECT_EQ(samples[1].m_dwCrc, PacketCrc(31, 2));
}

TEST_F(PinBench, SamplesCarryThePacketsTimesAndFlags)
{
    Open("h264_aac.mkv", {true, false});
    Start(kVideo);
    struct {
        REFERENCE_TIME m_rtStart;
        REFERENCE_TIME m_rtStop;
        BOOL m_bSync;
        BOOL m_bDiscontinuity;
        DWORD m_dwLength;
    } const packets[] = {
        {0, 400000, TRUE, TRUE, 5},          // starts at 0: no preroll
        {kNoTime, kNoTime, FALSE, FALSE, 6},  // no time: a sample without times
        {-5, 10, FALSE, FALSE, 7},            // before the segment: preroll
        {20, 21, FALSE, FALSE, 0},            // empty: no sample at all
        {30, 40, FALSE, TRUE, 8},
    };
    std::vector<CSampleInfo> expected;
    BYTE first = 0;
    for (const auto& in : packets) {
        Packet* p = NewPacket(in.m_dwLength, in.m_rtStart, in.m_rtStop, first);
        p->bSyncPoint = in.m_bSync;
        p->bDiscontinuity = in.m_bDiscontinuity;
        ASSERT_EQ(Pin(kVideo)->QueuePacket(p), S_OK);
        if (in.m_dwLength != 0) {
            const bool bTimed = in.m_rtStart != kNoTime;
            expected.push_back({bTimed, bTimed ? in.m_rtStart : 0, bTimed ? in.m_rtStop : 0, LONG(in.m_dwLength),
                                in.m_bSync != FALSE,
                                in.m_bDiscontinuity != FALSE, bTimed && in.m_rtStart < 0,
                                PacketCrc(in.m_dwLength, first)});
        }
        first = BYTE(first + 16);
    }
    ASSERT_TRUE(Sink(kVideo)->WaitForSamples(ULONG(expected.size()), kWaitMs));
    // The empty packet failed nothing: end of stream still follows.
    ASSERT_EQ(Pin(kVideo)->QueuePacket(nullptr), S_OK);
    ASSERT_TRUE(Sink(kVideo)->WaitForEndOfStream(kWaitMs));
    ExpectSameSamples(expected, RecordedSamples(Sink(kVideo)->Events()), "samples");
}

// Stopped, or never connected: nothing is queued, sent or ended.
TEST_F(PinBench, PinWithoutADeliveryThreadRefusesEverything)
{
    Open("h264_aac.mkv", {true, false});
    for (const size_t i : {size_t(0), size_t(1)}) {
        SCOPED_TRACE(PinName(Pin(i)));
        CORVAOutputPin* pin = Pin(i);
        ASSERT_FALSE(pin->ThreadExists());
        EXPECT_EQ(pin->QueuePacket(NewPacket(10)), S_FALSE);
        EXPECT_EQ(pin->QueuePacket(nullptr), S_FALSE);
        EXPECT_EQ(pin->QueueSize(), 0u);
        EXPECT_EQ(pin->DeliverNewSegment(0, 1, 1.0), S_FALSE);
        EXPECT_EQ(pin->DeliverEndFlush(), S_FALSE);
    }
    const std::vector<CSinkEvent> events = Sink(kVideo)->Events();
    EXPECT_EQ(CountEvents(events, SinkEventKind::kNewSegment), 0u);
    EXPECT_EQ(CountEvents(events, SinkEventKind::kEndFlush), 0u);
    EXPECT_EQ(CountEvents(events, SinkEventKind::kSample), 0u);
}

TEST_F(PinBench, FlushRefusesPacketsAndNewSegmentsUntilItEnds)
{
    Open("h264_aac.mkv", {true, false});
    Start(kVideo);
    CORVAOutputPin* pin = Pin(kVideo);
    EXPECT_EQ(pin->DeliverBeginFlush(), S_OK);
    EXPECT_EQ(pin->DeliverNewSegment(0, 1, 1.0), S_FALSE);
    EXPECT_EQ(pin->QueuePacket(NewPacket(10)), S_FALSE);
    EXPECT_EQ(pin->DeliverEndFlush(), S_OK);
    EXPECT_EQ(pin->DeliverNewSegment(100, 200, 2.0), S_OK);

    const std::vector<CSinkEvent> events = Sink(kVideo)->Events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].m_kind, SinkEventKind::kBeginFlush);
    EXPECT_EQ(events[1].m_kind, SinkEventKind::kEndFlush);
    EXPECT_EQ(events[2].m_kind, SinkEventKind::kNewSegment);
    EXPECT_EQ(events[2].m_rtStart, 100);
    EXPECT_EQ(events[2].m_rtStop, 200);
    EXPECT_EQ(events[2].m_dRate, 2.0);
}

// ---- the failed state ------------------------------------------------------------

enum class Fault { kReceiveRefused, kReceiveFailed, kEndOfStreamRefused };
enum class Recovery { kFlush, kRestart };

struct CFaultCase {
    Fault m_fault;
    Recovery m_recovery;
};

std::string FaultCaseName(const ::testing::TestParamInfo<CFaultCase>& info)
{
    const char* fault = info.param.m_fault == Fault::kReceiveRefused ? "ReceiveRefused"
                        : info.param.m_fault == Fault::kReceiveFailed ? "ReceiveFailed"
                                                                      : "EndOfStreamRefused";
    return std::string(fault) + (info.param.m_recovery == Recovery::kFlush ? "_Flush" : "_Restart");
}

class FailedPin : public PinBench, public ::testing::WithParamInterface<CFaultCase> {
};

// Once downstream turns a delivery down, the pin answers every packet with
// that code and drops what is queued, until a flush or a new delivery thread.
TEST_P(FailedPin, RefusesPacketsWithTheCodeUntilFlushedOrRestarted)
{
    const CFaultCase& test = GetParam();
    Open("h264_aac.mkv", {true, false});
    Start(kVideo);
    CORVAOutputPin* pin = Pin(kVideo);
    CRecordingSink* pSink = Sink(kVideo);

    const HRESULT hrFault = test.m_fault == Fault::kReceiveRefused ? S_FALSE : E_FAIL;
    if (test.m_fault == Fault::kEndOfStreamRefused) {
        pSink->SetEndOfStreamResult(hrFault);
        ASSERT_EQ(pin->QueuePacket(nullptr), S_OK);
    } else {
        pSink->SetReceiveResult(hrFault);
        ASSERT_EQ(pin->QueuePacket(NewPacket(5)), S_OK);
    }
    // Packets queued before the delivery thread records the fault are
    // dropped after it; none reaches the sink.
    ASSERT_TRUE(WaitFor([&] { return pin->QueuePacket(NewPacket(5)) == hrFault; }));
    EXPECT_EQ(pin->QueuePacket(nullptr), hrFault);
    pSink->SetReceiveResult(S_OK);
    pSink->SetEndOfStreamResult(S_OK);

    if (test.m_recovery == Recovery::kFlush) {
        EXPECT_EQ(pin->DeliverBeginFlush(), S_OK);
        EXPECT_EQ(pin->DeliverEndFlush(), S_OK);
    } else {
        ASSERT_EQ(pin->Inactive(), S_OK);
        ASSERT_EQ(pin->Active(), S_OK);
    }
    const CSinkCounters before = pSink->Counters();
    EXPECT_EQ(before.m_cSamples, 0u);
    EXPECT_EQ(before.m_cRejected, test.m_fault == Fault::kEndOfStreamRefused ? 0u : 1u);
    EXPECT_EQ(before.m_cEndOfStreamsRefused, test.m_fault == Fault::kEndOfStreamRefused ? 1u : 0u);
    EXPECT_EQ(before.m_cEndOfStreams, 0u);

    ASSERT_EQ(pin->QueuePacket(NewPacket(7, 0, 1, 9)), S_OK);
    ASSERT_EQ(pin->QueuePacket(nullptr), S_OK);
    ASSERT_TRUE(pSink->WaitForEndOfStream(kWaitMs));
    const std::vector<CSampleInfo> samples = RecordedSamples(pSink->Events());
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].m_dwCrc, PacketCrc(7, 9));
}

INSTANTIATE_TEST_SUITE_P(Playback, FailedPin,
                         ::testing::Values(CFaultCase{Fault::kReceiveRefused, Recovery::kFlush},
                                           CFaultCase{Fault::kReceiveRefused, Recovery::kRestart},
                                           CFaultCase{Fault::kReceiveFailed, Recovery::kFlush},
                                           CFaultCase{Fault::kReceiveFailed, Recovery::kRestart},
                                           CFaultCase{Fault::kEndOfStreamRefused, Recovery::kFlush},
                                           CFaultCase{Fault::kEndOfStreamRefused, Recovery::kRestart}),
                         FaultCaseName);

}  // namespace
