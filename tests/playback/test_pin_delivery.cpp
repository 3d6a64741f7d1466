// One output pin fed by hand: how packets become samples (buffer growth,
// times, flags, empty packets), what a pin without a delivery thread or in a
// flush does, and the failed state that a refusing or failing sink causes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "pin_bench.h"

namespace {

constexpr size_t kVideo = 0;
constexpr REFERENCE_TIME kNoTime = INT64_MIN;

// Before the first packet the buffers hold the largest packet of the stream,
// as libavformat reads the file: playing it grows nothing. Uncompressed video
// is known by its frame size, beyond what a compressed frame needs.
TEST_F(PinBench, BuffersHoldTheStreamsLargestPacketFromTheStart)
{
    for (const char* fixture : {"h264_aac.mkv", "raw_1024x768.mkv", "pcm_s16.wav", "multi.mkv"}) {
        SCOPED_TRACE(fixture);
        Open(fixture);
        const CExpectedPlay play = ExpectedPlay();
        for (size_t i = 0; i < PinCount(); ++i) {
            const auto it = play.m_samples.find(Pin(i)->m_streamIndex);
            if (it == play.m_samples.end()) {
                continue; // the no-subtitles entry
            }
            LONG lLargest = 0;
            for (const CSampleInfo& sample : it->second) {
                lLargest = std::max(lLargest, sample.m_lLength);
            }
            ALLOCATOR_PROPERTIES props{};
            ASSERT_EQ(Sink(i)->GetAllocatorProperties(&props), S_OK);
            EXPECT_EQ(props.cBuffers, 2);
            EXPECT_GE(props.cbBuffer, lLargest) << PinName(Pin(i));
        }
        Close();
    }
}

struct CGrowCase {
    const char* m_pName;
    bool m_bSinkHolds;
};

class GrowBuffers : public PinBench, public ::testing::WithParamInterface<CGrowCase> {
};

// A packet that still does not fit grows the buffers, once. Downstream is
// flushed for it only while it holds samples of the old size, which it must
// give back first; a sink that keeps nothing loses nothing.
TEST_P(GrowBuffers, OnceAndWithAFlushOnlyWhileDownstreamHoldsSamples)
{
    const CGrowCase& test = GetParam();
    Open("h264_aac.mkv", {true, false});
    ALLOCATOR_PROPERTIES props{};
    ASSERT_EQ(Sink(kVideo)->GetAllocatorProperties(&props), S_OK);
    const DWORD cbFirst = DWORD(props.cbBuffer);
    Sink(kVideo)->SetHoldSamples(test.m_bSinkHolds);
    Start(kVideo);

    ASSERT_EQ(Pin(kVideo)->QueuePacket(NewPacket(10, 0, 10, 1)), S_OK);
    ASSERT_TRUE(Sink(kVideo)->WaitForSamples(1, kWaitMs));
    ASSERT_EQ(Pin(kVideo)->QueuePacket(NewPacket(cbFirst + 1, 10, 20, 2)), S_OK);
    ASSERT_TRUE(Sink(kVideo)->WaitForSamples(2, kWaitMs));
    ASSERT_EQ(Sink(kVideo)->GetAllocatorProperties(&props), S_OK);
    EXPECT_GE(DWORD(props.cbBuffer), cbFirst + 1);
    EXPECT_EQ(props.cBuffers, 2);
    const LONG cbGrown = props.cbBuffer;
    Sink(kVideo)->SetHoldSamples(false);
    Sink(kVideo)->ReleaseHeldSamples();
    ASSERT_EQ(Pin(kVideo)->QueuePacket(NewPacket(cbFirst + 1, 20, 30, 3)), S_OK);
    ASSERT_TRUE(Sink(kVideo)->WaitForSamples(3, kWaitMs));
    ASSERT_EQ(Sink(kVideo)->GetAllocatorProperties(&props), S_OK);
    EXPECT_EQ(props.cbBuffer, cbGrown) << "a packet of the same size grew the buffers again";

    const std::vector<CSinkEvent> events = Sink(kVideo)->Events();
    std::vector<SinkEventKind> kinds;
    for (const CSinkEvent& e : events) {
        kinds.push_back(e.m_kind);
    }
    std::vector<SinkEventKind> expected{SinkEventKind::kSample};
    if (test.m_bSinkHolds) {
        expected.push_back(SinkEventKind::kBeginFlush);
        expected.push_back(SinkEventKind::kEndFlush);
    }
    expected.push_back(SinkEventKind::kSample);
    expected.push_back(SinkEventKind::kSample);
    EXPECT_EQ(kinds, expected);
    const std::vector<CSampleInfo> samples = RecordedSamples(events);
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[0].m_dwCrc, PacketCrc(10, 1));
    EXPECT_EQ(DWORD(samples[1].m_lLength), cbFirst + 1);
    EXPECT_EQ(samples[1].m_dwCrc, PacketCrc(cbFirst + 1, 2));
    EXPECT_EQ(samples[2].m_dwCrc, PacketCrc(cbFirst + 1, 3));
}

INSTANTIATE_TEST_SUITE_P(Playback, GrowBuffers,
                         ::testing::Values(CGrowCase{"SinkKeepsNothing", false}, CGrowCase{"SinkHoldsSamples", true}),
                         [](const auto& info) { return std::string(info.param.m_pName); });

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

// What an earlier run left queued when its delivery thread ended belongs to
// that run: a restarted pin starts from an empty queue and delivers only what
// comes after (a stale packet would land before the new run's segment).
TEST_F(PinBench, RestartedPinDeliversNothingLeftQueuedByTheEarlierRun)
{
    Open("h264_aac.mkv", {true, false});
    Start(kVideo);
    Stall(kVideo);  // two samples held, the third packet waits for a buffer
    Fill(kVideo, 5);
    CORVAOutputPin* pin = Pin(kVideo);
    // The delivery thread is told to end while it waits; it ends after that
    // one delivery, with the five still queued.
    std::future<HRESULT> inactive = std::async(std::launch::async, [pin] { return pin->Inactive(); });
    ASSERT_TRUE(WaitFor([pin] { return pin->CheckRequest(nullptr) != FALSE; }));
    Sink(kVideo)->SetHoldSamples(false);
    Sink(kVideo)->ReleaseHeldSamples();
    ASSERT_EQ(inactive.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready);
    EXPECT_EQ(inactive.get(), S_OK);
    EXPECT_FALSE(pin->ThreadExists());
    EXPECT_EQ(pin->QueueSize(), 5u);
    EXPECT_EQ(Sink(kVideo)->Counters().m_cSamples, 3u);

    ASSERT_EQ(pin->Active(), S_OK);
    EXPECT_EQ(pin->QueueSize(), 0u);
    ASSERT_EQ(pin->QueuePacket(NewPacket(7, 100, 101, 9)), S_OK);
    ASSERT_EQ(pin->QueuePacket(nullptr), S_OK);
    ASSERT_TRUE(Sink(kVideo)->WaitForEndOfStream(kWaitMs));
    const std::vector<CSampleInfo> samples = RecordedSamples(Sink(kVideo)->Events());
    ASSERT_EQ(samples.size(), 4u);
    EXPECT_EQ(samples[3].m_dwCrc, PacketCrc(7, 9));
    EXPECT_EQ(samples[3].m_rtStart, 100);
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

// ---- a flush between the take and the delivery ---------------------------------

// Holds the delivery thread once, when it is about to deliver the entry that
// the test waits for (the end of stream, or a packet of that many bytes),
// until the test lets it go.
class CHoldTakenEntry : public CDeliveryHook {
public:
    explicit CHoldTakenEntry(DWORD cbPacket) : m_cbPacket(cbPacket) {}

    void OnAboutToDeliver(const Packet* p) override
    {
        const bool bWanted = m_cbPacket == 0 ? p == nullptr : p != nullptr && p->DataLength() == m_cbPacket;
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!bWanted || m_bHeld) {
            return;
        }
        m_bHeld = true;
        m_cv.notify_all();
        m_cv.wait_for(lock, std::chrono::milliseconds(kWaitMs), [this] { return m_bReleased; });
    }

    bool WaitUntilHeld()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::milliseconds(kWaitMs), [this] { return m_bHeld; });
    }

    void Release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bReleased = true;
        m_cv.notify_all();
    }

private:
    const DWORD m_cbPacket;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bHeld = false;
    bool m_bReleased = false;
};

struct CTakenCase {
    const char* m_pName;
    DWORD m_cbHeld;  // 0: the end of stream
};

class TakenBeforeAFlush : public PinBench, public ::testing::WithParamInterface<CTakenCase> {
};

// What the delivery thread took before a flush belongs to the segment
// flushed: an end of stream or a packet held just before its delivery while
// a seek's flush and new segment go by is dropped, and the new segment gets
// only its own samples.
TEST_P(TakenBeforeAFlush, IsNotDeliveredAfterTheFlushAndTheNewSegment)
{
    Open("h264_aac.mkv", {true, false});
    CHoldTakenEntry hold(GetParam().m_cbHeld);
    CORVAOutputPin* pin = Pin(kVideo);
    pin->SetDeliveryHook(&hold);
    Start(kVideo);
    ASSERT_EQ(pin->QueuePacket(GetParam().m_cbHeld ? NewPacket(GetParam().m_cbHeld) : nullptr), S_OK);
    ASSERT_TRUE(hold.WaitUntilHeld());

    EXPECT_EQ(pin->DeliverBeginFlush(), S_OK);
    EXPECT_EQ(pin->DeliverEndFlush(), S_OK);
    EXPECT_EQ(pin->DeliverNewSegment(0, 100, 1.0), S_OK);
    ASSERT_EQ(pin->QueuePacket(NewPacket(9, 0, 1, 7)), S_OK);
    hold.Release();
    // Delivered in order: once the new packet is there, the held entry has
    // been dealt with.
    ASSERT_TRUE(Sink(kVideo)->WaitForSamples(1, kWaitMs));
    Finish(kVideo);
    pin->SetDeliveryHook(nullptr);

    const std::vector<CSinkEvent> events = Sink(kVideo)->Events();
    std::vector<SinkEventKind> kinds;
    for (const CSinkEvent& e : events) {
        kinds.push_back(e.m_kind);
    }
    const std::vector<SinkEventKind> expected{SinkEventKind::kBeginFlush, SinkEventKind::kEndFlush,
                                              SinkEventKind::kNewSegment, SinkEventKind::kSample,
                                              SinkEventKind::kBeginFlush, SinkEventKind::kEndFlush};
    EXPECT_EQ(kinds, expected);
    const std::vector<CSampleInfo> samples = RecordedSamples(events);
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].m_dwCrc, PacketCrc(9, 7));
}

// Stands for a decoder that has taken the end of stream and is busy with it
// when a flush begins: it holds the call until the test lets it go, and
// tells of the end of flush that reaches it.
class CBusyAtTheEnd : public CSinkProcessor, public CDeliveryHook {
public:
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    HRESULT CompleteConnect(const CMediaType&) override { return S_OK; }
    void BreakConnect() override {}
    void Receive(IMediaSample*) override {}
    void EndOfStream() override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_bInEnd = true;
        m_cv.notify_all();
        m_cv.wait_for(lock, std::chrono::milliseconds(kWaitMs), [this] { return m_bReleased; });
    }
    void BeginFlush() override {}
    void EndFlush() override { Note(&m_bEndFlushSeen); }
    void Inactive() override {}
    // The pin's end of flush is about to wait for the call.
    void OnAboutToDeliver(const Packet*) override {}
    void OnEndFlushWaits() override { Note(&m_bEndFlushWaits); }

    bool WaitUntil(const bool CBusyAtTheEnd::*pFlag)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return this->*pFlag; });
    }
    // The end of flush has either reached downstream (then true) or waits
    // for the call (false).
    bool WaitForTheEndOfFlush()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        EXPECT_TRUE(m_cv.wait_for(lock, std::chrono::milliseconds(kWaitMs),
                                  [this] { return m_bEndFlushSeen || m_bEndFlushWaits; }));
        return m_bEndFlushSeen;
    }
    void Release() { Note(&m_bReleased); }

    bool m_bInEnd = false;

private:
    void Note(bool* pFlag)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        *pFlag = true;
        m_cv.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bEndFlushSeen = false;
    bool m_bEndFlushWaits = false;
    bool m_bReleased = false;
};

// An end of stream already in downstream's hands when a seek's flush begins
// lands inside that flush, where downstream drops it, and never after the
// end of flush and the new segment: the end of flush waits for the call.
TEST_F(PinBench, EndOfStreamUnderWayDownstreamLandsInsideTheFlush)
{
    const auto pBusy = std::make_shared<CBusyAtTheEnd>();
    Open("h264_aac.mkv", {true, false}, [&](size_t, CRecordingSink* pSink) { pSink->SetProcessor(pBusy); });
    CORVAOutputPin* pin = Pin(kVideo);
    pin->SetDeliveryHook(pBusy.get());
    Start(kVideo);
    ASSERT_EQ(pin->QueuePacket(nullptr), S_OK);
    ASSERT_TRUE(pBusy->WaitUntil(&CBusyAtTheEnd::m_bInEnd));

    std::future<void> seek = std::async(std::launch::async, [pin] {
        pin->DeliverBeginFlush();
        pin->DeliverEndFlush();
        pin->DeliverNewSegment(0, 100, 1.0);
    });
    if (pBusy->WaitForTheEndOfFlush()) {
        // Let the sink write the end of flush down before the call goes on.
        ASSERT_TRUE(Sink(kVideo)->Record().WaitUntil([](const CSinkCounters& c) { return c.m_cEndFlushes > 0; },
                                                     kWaitMs));
    }
    pBusy->Release();
    ASSERT_EQ(seek.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready);
    Finish(kVideo);
    pin->SetDeliveryHook(nullptr);

    const std::vector<CSinkEvent> events = Sink(kVideo)->Events();
    const size_t end = FindEvent(events, SinkEventKind::kEndOfStream);
    const size_t endFlush = FindEvent(events, SinkEventKind::kEndFlush);
    ASSERT_LT(endFlush, events.size());
    EXPECT_LT(end, endFlush) << "the end of stream came after the end of flush";
    EXPECT_EQ(CountEvents(events, SinkEventKind::kEndOfStream), 1u);
}

INSTANTIATE_TEST_SUITE_P(Playback, TakenBeforeAFlush,
                         ::testing::Values(CTakenCase{"EndOfStream", 0}, CTakenCase{"Packet", 5}),
                         [](const auto& info) { return std::string(info.param.m_pName); });

}  // namespace
