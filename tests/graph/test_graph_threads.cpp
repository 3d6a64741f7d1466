// The graph playing a toy source whose pins deliver on their own threads into
// recording sinks: completion, flushes on stop and seek, back-pressure from
// held samples, refusing and failing sinks, the state-change order and the
// remove-and-render path of a stream switch.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "graph_test_support.h"
#include "platform/graph/sample_crc.h"

namespace {

// The two counts differ, so a sink fed from the wrong pin shows up by its number of samples, and
// one stream ends before the other.
constexpr ULONG kVideoSamples = 12;
constexpr ULONG kAudioSamples = 9;

// Checks events[pos...]: a new segment from the first sample's time to
// segmentStop, samples iFirst..cSamples-1 as the toy source makes them, and
// end of stream. Returns the position after them.
size_t ExpectPlayedRun(const std::vector<CSinkEvent>& events, size_t pos, ULONG iFirst, ULONG cSamples,
                       REFERENCE_TIME rtSegmentStop)
{
    // Segment, samples and end of stream: from sample 10 of 20 that is 1 + 10 + 1 = 12 events.
    // iFirst must not exceed cSamples, since the subtraction is unsigned.
    const size_t cExpected = 1 + (cSamples - iFirst) + 1;
    EXPECT_GE(events.size(), pos + cExpected);
    // Too short a log is reported and then not indexed. Returning its size as the position makes
    // the callers' checks on the remaining events fail as well.
    if (events.size() < pos + cExpected)
        return events.size();
    const CSinkEvent& segment = events[pos++];
    EXPECT_EQ(segment.m_kind, SinkEventKind::kNewSegment);
    // Segment and sample times both count from the start of the stream, so after a seek to sample
    // 10 the first time is 10 frames, not 0.
    EXPECT_EQ(segment.m_rtStart, iFirst * kToyFrame);
    EXPECT_EQ(segment.m_rtStop, rtSegmentStop);
    EXPECT_EQ(segment.m_dRate, 1.0);
    for (ULONG i = iFirst; i < cSamples; i++) {
        const CSinkEvent& sample = events[pos++];
        const std::vector<BYTE> payload = ToyPayload(i);
        // Names the sample in each failure message of this pass; without it a failure would not
        // tell which pass it came from.
        SCOPED_TRACE(testing::Message() << "sample " << i);
        EXPECT_EQ(sample.m_kind, SinkEventKind::kSample);
        EXPECT_TRUE(sample.m_bHasStart && sample.m_bHasStop);
        EXPECT_EQ(sample.m_rtStart, i * kToyFrame);
        EXPECT_EQ(sample.m_rtStop, (i + 1) * kToyFrame);
        EXPECT_EQ(sample.m_lLength, static_cast<LONG>(payload.size()));
        EXPECT_EQ(sample.m_dwCrc, SampleCrc32(payload.data(), payload.size()));
        EXPECT_EQ(sample.m_bSyncPoint, i % kToyKeyInterval == 0);
        // Only the first sample after a new segment is marked as a break, whether the run starts
        // at 0 or after a seek.
        EXPECT_EQ(sample.m_bDiscontinuity, i == iFirst);
        EXPECT_FALSE(sample.m_bPreroll);
    }
    EXPECT_EQ(events[pos++].m_kind, SinkEventKind::kEndOfStream);
    return pos;
}

class GraphThreads : public GraphTestBase
{
};

TEST_F(GraphThreads, RunPlaysEveryPinToTheEndAndStopFlushes)
{
    const auto pSource = AddSource({VideoStream(kVideoSamples), AudioStream(kAudioSamples)});
    const auto pVideoSink = RenderPin(pSource->Pin(0));
    const auto pAudioSink = RenderPin(pSource->Pin(1));
    ASSERT_TRUE(pVideoSink && pAudioSink);
    EXPECT_EQ(pVideoSink->Kind(), SinkKind::kRenderer);
    EXPECT_EQ(pAudioSink->Kind(), SinkKind::kDecoderStandIn);

    ASSERT_EQ(m_pGraph->Run(), S_OK);
    LONG lEvCode = 0;
    ASSERT_EQ(m_pGraph->WaitForCompletion(kGraphWaitMs, &lEvCode), S_OK);
    EXPECT_EQ(lEvCode, EC_COMPLETE);
    // Reaching the end does not stop the graph. It stays in the running state until Stop is
    // called.
    OAFilterState state = State_Stopped;
    EXPECT_EQ(m_pGraph->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Running);

    EXPECT_EQ(m_pGraph->Stop(), S_OK);
    EXPECT_EQ(m_pGraph->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
    // The segment stop is the length of the video for both pins: the audio sink is told 12 frames
    // although its own stream ends after 9.
    const REFERENCE_TIME rtDuration = kVideoSamples * kToyFrame;
    struct {
        CRecordingSink* m_pSink;
        ULONG m_cSamples;
    } const played[] = {{pVideoSink.Get(), kVideoSamples}, {pAudioSink.Get(), kAudioSamples}};
    for (const auto& entry : played) {
        const std::vector<CSinkEvent> events = entry.m_pSink->Events();
        size_t pos = ExpectPlayedRun(events, 0, 0, entry.m_cSamples, rtDuration);
        // Stop adds one flush pair and nothing else, so the video log has 1 + 12 + 1 + 2 = 16
        // events and the audio log 13. Asserted, because the next lines index past pos.
        ASSERT_EQ(events.size(), pos + 2);
        EXPECT_EQ(events[pos].m_kind, SinkEventKind::kBeginFlush);
        EXPECT_EQ(events[pos + 1].m_kind, SinkEventKind::kEndFlush);
        const CSinkCounters counters = entry.m_pSink->Counters();
        EXPECT_EQ(counters.m_cSamples, entry.m_cSamples);
        EXPECT_EQ(counters.m_cEndOfStreams, 1u);
        EXPECT_EQ(counters.m_cRejected, 0u);
    }
    // A stopped graph has nothing to complete.
    EXPECT_EQ(m_pGraph->WaitForCompletion(0, &lEvCode), VFW_E_WRONG_STATE);
}

TEST_F(GraphThreads, CompletionWaitsForEveryConnectedSink)
{
    const auto pSource = AddSource({VideoStream(kVideoSamples), AudioStream(kAudioSamples)});
    const auto pVideoSink = RenderPin(pSource->Pin(0));
    const auto pAudioSink = RenderPin(pSource->Pin(1));
    ASSERT_TRUE(pVideoSink && pAudioSink);
    // The video pin stalls once the sink holds both of its buffers.
    pVideoSink->SetHoldSamples(true);

    ASSERT_EQ(m_pGraph->Run(), S_OK);
    // By now one of the two sinks has its end of stream and the other is stalled, which is the
    // state where completing too early would show.
    ASSERT_TRUE(pAudioSink->WaitForEndOfStream(kWaitMs));
    ASSERT_TRUE(pVideoSink->WaitForSamples(kToyDefaultBuffers, kWaitMs));
    LONG lEvCode = 0;
    LONG_PTR lParam1 = 0;
    LONG_PTR lParam2 = 0;
    // With a timeout of 0 this asks without waiting. E_ABORT means not complete yet, unlike the
    // VFW_E_WRONG_STATE of a stopped graph.
    EXPECT_EQ(m_pGraph->WaitForCompletion(0, &lEvCode), E_ABORT);
    EXPECT_EQ(m_pGraph->GetEvent(&lEvCode, &lParam1, &lParam2, 0), E_ABORT);

    // Holding ends before the held samples go. In the other order the source could deliver into a
    // sink that still holds, and stall again.
    pVideoSink->SetHoldSamples(false);
    pVideoSink->ReleaseHeldSamples();
    EXPECT_EQ(m_pGraph->WaitForCompletion(kGraphWaitMs, &lEvCode), S_OK);
    EXPECT_EQ(pVideoSink->Counters().m_cSamples, kVideoSamples);
    // One EC_COMPLETE per round.
    EXPECT_EQ(m_pGraph->GetEvent(&lEvCode, &lParam1, &lParam2, kGraphWaitMs), S_OK);
    EXPECT_EQ(lEvCode, EC_COMPLETE);
    EXPECT_EQ(m_pGraph->GetEvent(&lEvCode, &lParam1, &lParam2, 0), E_ABORT);
}

TEST_F(GraphThreads, SeekThroughTheGraphReplaysFromThePositionAndRestartsCompletion)
{
    constexpr ULONG kSamples = 20;
    constexpr ULONG kSeekSample = 10;
    const auto pSource = AddSource({VideoStream(kSamples)});
    const auto pSink = RenderPin(pSource->Pin(0));
    ASSERT_TRUE(pSink);
    LONGLONG llDuration = 0;
    EXPECT_EQ(m_pGraph->GetDuration(&llDuration), S_OK);
    EXPECT_EQ(llDuration, kSamples * kToyFrame);

    ASSERT_EQ(m_pGraph->Run(), S_OK);
    LONG lEvCode = 0;
    ASSERT_EQ(m_pGraph->WaitForCompletion(kGraphWaitMs, &lEvCode), S_OK);

    // Held samples keep the new run from reaching its end for now: the
    // earlier end of stream must not count for it.
    pSink->SetHoldSamples(true);
    LONGLONG llPosition = kSeekSample * kToyFrame;
    // Called while the graph runs, without a Stop before it. The flush and the new segment checked
    // below come from this call.
    ASSERT_EQ(m_pGraph->SetPositions(&llPosition, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
    // The sink's count goes on across the seek: the 20 samples of the first run plus the buffers
    // that fill before the source stalls.
    ASSERT_TRUE(pSink->WaitForSamples(kSamples + kToyDefaultBuffers, kWaitMs));
    EXPECT_EQ(m_pGraph->WaitForCompletion(0, &lEvCode), E_ABORT);
    pSink->SetHoldSamples(false);
    pSink->ReleaseHeldSamples();
    ASSERT_EQ(m_pGraph->WaitForCompletion(kGraphWaitMs, &lEvCode), S_OK);

    const std::vector<CSinkEvent> events = pSink->Events();
    size_t pos = ExpectPlayedRun(events, 0, 0, kSamples, kSamples * kToyFrame);
    // Flush pair, new segment, samples 10 to 19 and end of stream: 2 + 1 + 10 + 1 = 14 events
    // after the first run.
    ASSERT_EQ(events.size() - pos, 2 + 1 + (kSamples - kSeekSample) + 1);
    EXPECT_EQ(events[pos++].m_kind, SinkEventKind::kBeginFlush);
    EXPECT_EQ(events[pos++].m_kind, SinkEventKind::kEndFlush);
    ExpectPlayedRun(events, pos, kSeekSample, kSamples, kSamples * kToyFrame);
    LONGLONG llCurrent = 0;
    EXPECT_EQ(m_pGraph->GetPositions(&llCurrent, nullptr), S_OK);
    // The position reported is the one last set, even after the run has played on to the end. The
    // stop position is not asked for, so null is passed for it.
    EXPECT_EQ(llCurrent, llPosition);
}

// Held samples hold the source back once the allocator's buffers are out:
// as many as the sink asked for, through its own allocator or the source's.
struct CBackPressureCase {
    const char* m_pName;
    LONG m_cRequestedBuffers;  // 0: no requirements
    bool m_bOffersAllocator;
    // Equals the number of buffers agreed on, as each held sample keeps one of them.
    ULONG m_cExpectedHeld;
};

// GoogleTest finds this by argument lookup and prints the case by name; otherwise it would print
// the bytes of the struct.
void PrintTo(const CBackPressureCase& test, std::ostream* pStream)
{
    *pStream << test.m_pName;
}

class GraphThreadsBackPressure : public GraphTestBase, public ::testing::WithParamInterface<CBackPressureCase>
{
};

TEST_P(GraphThreadsBackPressure, HeldSamplesStallTheSourceUntilReleased)
{
    const CBackPressureCase& test = GetParam();
    const auto pSource = AddSource({VideoStream(kVideoSamples)});
    // The allocator is settled while the pins connect, so these settings must be in place before
    // that. Setting them on the sink RenderPin returns would come too late.
    m_pGraph->SetRenderSinkSetup([&test](CRecordingSink* pSink) {
        pSink->SetHoldSamples(true);
        pSink->SetOffersAllocator(test.m_bOffersAllocator);
        if (test.m_cRequestedBuffers > 0) {
            // Only the number of buffers is asked for; size, alignment and prefix are left at 0.
            const ALLOCATOR_PROPERTIES request = {test.m_cRequestedBuffers, 0, 0, 0};
            pSink->SetAllocatorRequirements(&request);
        }
    });
    const auto pSink = RenderPin(pSource->Pin(0));
    ASSERT_TRUE(pSink);
    ALLOCATOR_PROPERTIES props = {};
    ASSERT_EQ(pSink->GetAllocatorProperties(&props), S_OK);
    // Checks the outcome of the negotiation first, so a wrong buffer count is not mistaken for a
    // fault in delivery.
    EXPECT_EQ(static_cast<ULONG>(props.cBuffers), test.m_cExpectedHeld);

    ASSERT_EQ(m_pGraph->Run(), S_OK);
    ASSERT_TRUE(pSink->WaitForSamples(test.m_cExpectedHeld, kWaitMs));
    // Every buffer is held, so no further sample can have been delivered.
    EXPECT_EQ(pSink->Counters().m_cSamples, test.m_cExpectedHeld);
    EXPECT_EQ(pSink->HeldSampleCount(), test.m_cExpectedHeld);

    // The sink goes on holding, so the freed buffers carry exactly one more batch before the next
    // stall: with 3 buffers the count goes from 3 to 6.
    pSink->ReleaseHeldSamples();
    ASSERT_TRUE(pSink->WaitForSamples(2 * test.m_cExpectedHeld, kWaitMs));
    EXPECT_EQ(pSink->Counters().m_cSamples, 2 * test.m_cExpectedHeld);

    pSink->SetHoldSamples(false);
    pSink->ReleaseHeldSamples();
    LONG lEvCode = 0;
    EXPECT_EQ(m_pGraph->WaitForCompletion(kGraphWaitMs, &lEvCode), S_OK);
    EXPECT_EQ(pSink->Counters().m_cSamples, kVideoSamples);
}

// The first case asks for nothing and gets 2 buffers. The other two ask for 3 and differ in whose
// allocator has to honour it.
INSTANTIATE_TEST_SUITE_P(GraphThreads, GraphThreadsBackPressure,
                         ::testing::Values(CBackPressureCase{"SinkAllocatorDefault", 0, true, 2},
                                           CBackPressureCase{"SinkAllocatorAsked", 3, true, 3},
                                           CBackPressureCase{"SourceAllocatorAsked", 3, false, 3}),
                         [](const ::testing::TestParamInfo<CBackPressureCase>& info) {
                             // Becomes part of the test's name, so it has to be unique and made of
                             // letters and digits.
                             return std::string(info.param.m_pName);
                         });

// Stop must get through a source that back-pressure or a slow sink holds.
TEST_F(GraphThreads, StopReturnsWhileTheSourceIsHeldBack)
{
    // Long enough that the source cannot finish by itself first: at 2 ms a sample, 5000 samples
    // take at least 10 seconds.
    constexpr ULONG kLongRun = 5000;
    constexpr DWORD kSlowSampleMs = 2;
    // Both passes use the same graph, which is why the source and the sink are removed at the end
    // of each.
    for (const bool bHold : {true, false}) {
        SCOPED_TRACE(bHold ? "held samples" : "slow sink");
        CInterfacePtr<CToySource> pSource(new CToySource({VideoStream(kLongRun)}));
        ASSERT_TRUE(SUCCEEDED(m_pGraph->AddFilter(pSource.Get(), nullptr)));
        const auto pSink = RenderPin(pSource->Pin(0));
        ASSERT_TRUE(pSink);
        if (bHold)
            pSink->SetHoldSamples(true);
        else
            pSink->SetSampleDelay(kSlowSampleMs);

        ASSERT_EQ(m_pGraph->Run(), S_OK);
        // Waits until delivery is under way; with holding on, all the default buffers are then out
        // and the source is blocked when Stop comes.
        ASSERT_TRUE(pSink->WaitForSamples(kToyDefaultBuffers, kWaitMs));
        EXPECT_EQ(m_pGraph->Stop(), S_OK);
        // Read right after Stop without waiting: delivery must be over by the time Stop returns.
        EXPECT_TRUE(pSource->Pin(0)->Delivery().m_bEnded);
        // The test does not release the held samples in this pass, so Stop must have made the sink
        // let go of them.
        EXPECT_EQ(pSink->HeldSampleCount(), 0u);
        const std::vector<CSinkEvent> events = pSink->Events();
        ASSERT_GE(events.size(), 2u);
        // The flush pair closes the log, so no sample or end of stream slipped in after it.
        EXPECT_EQ(events[events.size() - 2].m_kind, SinkEventKind::kBeginFlush);
        EXPECT_EQ(events.back().m_kind, SinkEventKind::kEndFlush);
        EXPECT_EQ(m_pGraph->RemoveFilter(pSink.Get()), S_OK);
        EXPECT_EQ(m_pGraph->RemoveFilter(pSource.Get()), S_OK);
    }
}

// What the sink answers reaches the source, which stops delivering.
struct CRefusalCase {
    const char* m_pName;
    HRESULT m_hrReceive;  // S_OK: samples are taken
    HRESULT m_hrEndOfStream;
    // The 3 taken before the refusal, or all 12 when only the end of stream is refused.
    ULONG m_cTaken;  // samples taken
};

constexpr ULONG kTakenBeforeRefusal = 3;

void PrintTo(const CRefusalCase& test, std::ostream* pStream)
{
    *pStream << test.m_pName;
}

class GraphThreadsRefusal : public GraphTestBase, public ::testing::WithParamInterface<CRefusalCase>
{
};

TEST_P(GraphThreadsRefusal, TheSourceSeesTheAnswerAndTheGraphDoesNotComplete)
{
    const CRefusalCase& test = GetParam();
    const auto pSource = AddSource({VideoStream(kVideoSamples)});
    const auto pSink = RenderPin(pSource->Pin(0));
    ASSERT_TRUE(pSink);
    // The answer applies once that many samples were taken. Where it is S_OK it changes nothing,
    // and the stream runs through to its end.
    pSink->SetReceiveResult(test.m_hrReceive, kTakenBeforeRefusal);
    pSink->SetEndOfStreamResult(test.m_hrEndOfStream);

    ASSERT_EQ(m_pGraph->Run(), S_OK);
    // Waits for the pin's delivery and not for completion, because completion is not going to
    // come.
    ASSERT_TRUE(pSource->Pin(0)->WaitForDeliveryEnd(kWaitMs));
    const CToyDelivery delivery = pSource->Pin(0)->Delivery();
    EXPECT_EQ(delivery.m_cDelivered, test.m_cTaken);
    EXPECT_EQ(delivery.m_hrLastDeliver, test.m_hrReceive);
    // A source whose sample was refused stops there and sends no end of stream.
    EXPECT_EQ(delivery.m_bEndOfStreamSent, test.m_hrReceive == S_OK);
    // The answer to the end of stream means something only if one was sent.
    if (delivery.m_bEndOfStreamSent) {
        EXPECT_EQ(delivery.m_hrEndOfStream, test.m_hrEndOfStream);
    }

    const CSinkCounters counters = pSink->Counters();
    EXPECT_EQ(counters.m_cSamples, test.m_cTaken);
    // At most one: a second rejected sample would show that the source went on after the first
    // refusal.
    EXPECT_EQ(counters.m_cRejected, test.m_hrReceive == S_OK ? 0u : 1u);
    // A refused end of stream is counted apart, so this stays 0 in each of the cases, even where
    // one was sent.
    EXPECT_EQ(counters.m_cEndOfStreams, 0u);
    EXPECT_EQ(counters.m_cEndOfStreamsRefused, delivery.m_bEndOfStreamSent ? 1u : 0u);
    LONG lEvCode = 0;
    // Delivery has already ended, so asking without waiting is enough. The graph is still running,
    // hence E_ABORT and not the wrong-state code.
    EXPECT_EQ(m_pGraph->WaitForCompletion(0, &lEvCode), E_ABORT);
}

// S_FALSE is a success code in COM, yet as an answer to Receive it ends delivery like a failure.
// The source must compare with S_OK, not test with FAILED.
INSTANTIATE_TEST_SUITE_P(GraphThreads, GraphThreadsRefusal,
                         ::testing::Values(CRefusalCase{"ReceiveRefuses", S_FALSE, S_OK, kTakenBeforeRefusal},
                                           CRefusalCase{"ReceiveFails", E_FAIL, S_OK, kTakenBeforeRefusal},
                                           CRefusalCase{"ReceiveFailsWithCode", VFW_E_RUNTIME_ERROR, S_OK,
                                                        kTakenBeforeRefusal},
                                           CRefusalCase{"EndOfStreamFails", S_OK, E_FAIL, kVideoSamples}),
                         [](const ::testing::TestParamInfo<CRefusalCase>& info) {
                             return std::string(info.param.m_pName);
                         });

// A sink that names its state changes in the same log as the source.
class CLoggingSink : public CRecordingSink
{
public:
    // The log is borrowed, not owned, and must outlive the sink.
    explicit CLoggingSink(std::vector<std::string>* pLog) : m_pLog(pLog) {}
    STDMETHODIMP Stop() override
    {
        // Logged before the base class acts, so the log shows the order in which the calls arrive,
        // not the order in which they finish.
        m_pLog->push_back("sink Stop");
        return CRecordingSink::Stop();
    }
    STDMETHODIMP Pause() override
    {
        m_pLog->push_back("sink Pause");
        return CRecordingSink::Pause();
    }
    STDMETHODIMP Run(REFERENCE_TIME tStart) override
    {
        m_pLog->push_back("sink Run");
        return CRecordingSink::Run(tStart);
    }

private:
    std::vector<std::string>* m_pLog;
};

TEST_F(GraphThreads, StateChangesReachTheSinksBeforeTheSource)
{
    // Declared before the source, so it is destroyed after it. The graph is a fixture member and
    // outlives this body, so it has to be reset before the log goes.
    std::vector<std::string> log;
    const auto pSource = AddSource({VideoStream(kVideoSamples), AudioStream(kAudioSamples)});
    pSource->SetStateLog(&log);
    // The sinks join after the source, so the order is not the order of adding.
    for (size_t i = 0; i < 2; i++) {
        // Our reference ends with each pass; from then on only the graph and the connection keep
        // the sink.
        CInterfacePtr<CLoggingSink> pSink(new CLoggingSink(&log));
        ASSERT_EQ(m_pGraph->AddFilter(pSink.Get(), nullptr), S_OK);
        ASSERT_EQ(m_pGraph->Connect(pSource->Pin(i), pSink->InputPin()), S_OK);
    }
    // One row per state change. Both sinks write the same text, so their order between themselves
    // is left open.
    const std::vector<std::string> sinksThenSource[] = {
        {"sink Pause", "sink Pause", "source Pause"},
        {"sink Run", "sink Run", "source Run"},
        {"sink Stop", "sink Stop", "source Stop"},
    };
    // Pausing first keeps the steps apart: Run then starts from paused and logs no Pause of its
    // own.
    ASSERT_EQ(m_pGraph->Pause(), S_OK);
    EXPECT_EQ(log, sinksThenSource[0]);
    log.clear();
    ASSERT_EQ(m_pGraph->Run(), S_OK);
    EXPECT_EQ(log, sinksThenSource[1]);
    log.clear();
    // Straight from running to stopped, with no Pause logged in between.
    ASSERT_EQ(m_pGraph->Stop(), S_OK);
    EXPECT_EQ(log, sinksThenSource[2]);
    // The sinks log until the graph lets them go.
    m_pGraph.Reset();
}

// The path of a stream switch: stop, remove the audio decoder, render the
// pin anew, run again; the new decoder gets the whole stream.
TEST_F(GraphThreads, RemovingTheDecoderAndRenderingAgainPlaysIntoANewDecoder)
{
    const auto pSource = AddSource({VideoStream(kVideoSamples), AudioStream(kAudioSamples)});
    ASSERT_EQ(m_pGraph->Render(pSource->Pin(0)), S_OK);
    // This reference keeps the old decoder alive after its removal. Its counters can still be
    // read, and its address cannot be reused by the new one, which the comparison at the end
    // relies on.
    const auto pOldDecoder = RenderPin(pSource->Pin(1));
    ASSERT_TRUE(pOldDecoder);
    ASSERT_EQ(m_pGraph->Run(), S_OK);
    LONG lEvCode = 0;
    ASSERT_EQ(m_pGraph->WaitForCompletion(kGraphWaitMs, &lEvCode), S_OK);

    ASSERT_EQ(m_pGraph->Stop(), S_OK);
    // Finds the decoder the way a caller without the sink pointer would: from the source pin to
    // its peer, and from there to the filter that owns it.
    CInterfacePtr<IPin> pDownstream;
    ASSERT_EQ(pSource->Pin(1)->ConnectedTo(pDownstream.Receive()), S_OK);
    PIN_INFO info = {};
    ASSERT_EQ(pDownstream->QueryPinInfo(&info), S_OK);
    CInterfacePtr<IBaseFilter> pDownstreamFilter;
    // QueryPinInfo returned the filter with a reference. Attach takes that one over without adding
    // another, so nothing leaks.
    pDownstreamFilter.Attach(info.pFilter);
    ASSERT_EQ(m_pGraph->RemoveFilter(pDownstreamFilter.Get()), S_OK);
    // Removing the filter frees the source pin too. If it stayed connected, the Render below would
    // be refused.
    EXPECT_FALSE(pSource->Pin(1)->IsConnected());
    EXPECT_EQ(m_pGraph->Render(pSource->Pin(1)), S_OK);
    ASSERT_EQ(m_pGraph->Run(), S_OK);
    ASSERT_EQ(m_pGraph->WaitForCompletion(kGraphWaitMs, &lEvCode), S_OK);

    CInterfacePtr<CRecordingSink> pNewDecoder;
    ASSERT_EQ(m_pGraph->GetSinkForPin(pSource->Pin(1), &pNewDecoder), S_OK);
    EXPECT_NE(pNewDecoder.Get(), pOldDecoder.Get());
    EXPECT_EQ(pNewDecoder->Kind(), SinkKind::kDecoderStandIn);
    EXPECT_EQ(pNewDecoder->Counters().m_cSamples, kAudioSamples);
    // Still the 9 samples of the first run: nothing of the second run may reach the removed
    // decoder.
    EXPECT_EQ(pOldDecoder->Counters().m_cSamples, kAudioSamples);
    // The video sink and the new decoder. The old one no longer counts, although we still hold it.
    EXPECT_EQ(m_pGraph->GetSinks().size(), 2u);
}

}  // namespace
