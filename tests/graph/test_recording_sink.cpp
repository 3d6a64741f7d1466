// A recording sink fed samples by hand on the test thread: what it records
// of each sample, when it turns samples away, and what a flush does.
#include <gtest/gtest.h>

#include <cstring>

#include "graph_test_support.h"
#include "platform/graph/sample_crc.h"

namespace {

constexpr LONG kBuffers = 3;
// Sample copies its text without checking the room, so every text passed to it must fit in this
// many bytes; "hello" takes 5 of the 16.
constexpr LONG kBufferSize = 16;

// The value for "hello" is the one the recording test expects in m_dwCrc. With no bytes, the
// inversions at the start and end of CRC-32 cancel out, which leaves 0.
TEST(SampleCrc, IsTheCommonCrc32)
{
    const BYTE hello[] = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_EQ(SampleCrc32(hello, sizeof(hello)), 0x3610A686u);
    EXPECT_EQ(SampleCrc32(hello, 0), 0u);
}

// The source is there only to give the sink's input pin a connection. The tests pause the sink
// alone, so no source thread runs and every sample comes from the fixture's own allocator, through
// IMemInputPin, on the test thread.
class RecordingSink : public GraphTestBase
{
protected:
    void SetUp() override
    {
        GraphTestBase::SetUp();
        m_pSource = AddSource({VideoStream(1)});
        m_pSink = CInterfacePtr<CRecordingSink>(new CRecordingSink);
        ASSERT_EQ(m_pGraph->AddFilter(m_pSink.Get(), OLESTR("Sink")), S_OK);
        ASSERT_EQ(m_pGraph->Connect(m_pSource->Pin(0), m_pSink->InputPin()), S_OK);
        ASSERT_EQ(m_pSink->InputPin()->QueryInterface(IID_IMemInputPin, m_pInput.ReceiveVoid()), S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                   m_pAllocator.ReceiveVoid()),
                  S_OK);
        // The sizes have to be set before Commit, which fixes them, and GetBuffer hands out
        // nothing until Commit has run.
        ALLOCATOR_PROPERTIES request = {kBuffers, kBufferSize, 1, 0};
        ALLOCATOR_PROPERTIES actual = {};
        ASSERT_EQ(m_pAllocator->SetProperties(&request, &actual), S_OK);
        ASSERT_EQ(m_pAllocator->Commit(), S_OK);
    }
    void TearDown() override
    {
        // gtest calls TearDown even when an assertion in SetUp failed, so the allocator may still
        // be null here.
        if (m_pAllocator)
            m_pAllocator->Decommit();
        m_pAllocator.Reset();
        m_pInput.Reset();
        m_pSink.Reset();
        m_pSource.Reset();
        GraphTestBase::TearDown();
    }

    // Gives a sample holding the text without its closing zero. When no buffer is to be had it
    // records a failure and returns null, so callers assert on the result before using it.
    CInterfacePtr<IMediaSample> Sample(const char* pText)
    {
        CInterfacePtr<IMediaSample> pSample;
        // Without AM_GBF_NOWAIT an exhausted allocator would block the test thread, the very
        // thread that has to release a sample.
        EXPECT_EQ(m_pAllocator->GetBuffer(pSample.Receive(), nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
        BYTE* pData = nullptr;
        if (pSample && SUCCEEDED(pSample->GetPointer(&pData))) {
            std::memcpy(pData, pText, std::strlen(pText));
            pSample->SetActualDataLength(static_cast<LONG>(std::strlen(pText)));
        }
        return pSample;
    }

    CInterfacePtr<CToySource> m_pSource;
    CInterfacePtr<CRecordingSink> m_pSink;
    CInterfacePtr<IMemInputPin> m_pInput;
    CInterfacePtr<IMemAllocator> m_pAllocator;
};

TEST_F(RecordingSink, RecordsTimesFlagsLengthAndCrcOfEachSample)
{
    ASSERT_EQ(m_pSink->Pause(), S_OK);
    // A start before zero shows that the sign of a time survives the recording.
    REFERENCE_TIME rtStart = -20;
    REFERENCE_TIME rtStop = 30;
    // Sync point, discontinuity and preroll are each true in a different row, so a sink that mixed
    // two of them up would fail. The times go from none, to a start alone, to both.
    struct {
        bool m_bStart;
        bool m_bStop;
        bool m_bSync;
        bool m_bDiscontinuity;
        bool m_bPreroll;
    } const cases[] = {
        {false, false, true, false, false},
        {true, false, false, true, false},
        {true, true, false, false, true},
    };
    for (const auto& test : cases) {
        CInterfacePtr<IMediaSample> pSample = Sample("hello");
        ASSERT_TRUE(pSample);
        pSample->SetTime(test.m_bStart ? &rtStart : nullptr, test.m_bStop ? &rtStop : nullptr);
        pSample->SetSyncPoint(test.m_bSync);
        pSample->SetDiscontinuity(test.m_bDiscontinuity);
        pSample->SetPreroll(test.m_bPreroll);
        EXPECT_EQ(m_pInput->Receive(pSample.Get()), S_OK);
    }
    const std::vector<CSinkEvent> events = m_pSink->Events();
    ASSERT_EQ(events.size(), 3u);
    for (size_t i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        const CSinkEvent& event = events[i];
        EXPECT_EQ(event.m_kind, SinkEventKind::kSample);
        EXPECT_EQ(event.m_bHasStart, cases[i].m_bStart);
        EXPECT_EQ(event.m_bHasStop, cases[i].m_bStop);
        // A time the sample lacks is recorded as 0, so only m_bHasStart tells a missing start from
        // a real start at 0.
        EXPECT_EQ(event.m_rtStart, cases[i].m_bStart ? rtStart : 0);
        EXPECT_EQ(event.m_rtStop, cases[i].m_bStop ? rtStop : 0);
        EXPECT_EQ(event.m_bSyncPoint, cases[i].m_bSync);
        EXPECT_EQ(event.m_bDiscontinuity, cases[i].m_bDiscontinuity);
        EXPECT_EQ(event.m_bPreroll, cases[i].m_bPreroll);
        // The length is that of the data, 5, and not the 16 bytes of the buffer.
        EXPECT_EQ(event.m_lLength, 5);
        EXPECT_EQ(event.m_dwCrc, 0x3610A686u);
    }
    const CSinkCounters counters = m_pSink->Counters();
    EXPECT_EQ(counters.m_cSamples, 3u);
    EXPECT_EQ(counters.m_cbData, 15u);
}

// One sample goes through every state: refused while stopped, held, dropped by a flush, refused
// during the flush, and taken again after it. A stopped sink answers with an error, a flushing one
// with S_FALSE.
TEST_F(RecordingSink, TakesSamplesOnlyWhileStreamingAndNotFlushing)
{
    CInterfacePtr<IMediaSample> pSample = Sample("abc");
    ASSERT_TRUE(pSample);
    EXPECT_EQ(m_pInput->Receive(pSample.Get()), VFW_E_WRONG_STATE);
    EXPECT_EQ(m_pSink->InputPin()->EndOfStream(), VFW_E_WRONG_STATE);

    ASSERT_EQ(m_pSink->Pause(), S_OK);
    m_pSink->SetHoldSamples(true);
    EXPECT_EQ(m_pInput->Receive(pSample.Get()), S_OK);
    EXPECT_EQ(m_pSink->HeldSampleCount(), 1u);
    // BeginFlush itself lets go of the held sample; it doesn't wait for EndFlush.
    EXPECT_EQ(m_pSink->InputPin()->BeginFlush(), S_OK);
    EXPECT_EQ(m_pSink->HeldSampleCount(), 0u);
    EXPECT_EQ(m_pInput->Receive(pSample.Get()), S_FALSE);
    EXPECT_EQ(m_pSink->InputPin()->EndOfStream(), S_FALSE);
    EXPECT_EQ(m_pSink->InputPin()->EndFlush(), S_OK);
    // EndFlush alone makes the sink take samples again, with no new Pause. Holding is still on, so
    // this sample stays in the sink until Stop.
    EXPECT_EQ(m_pInput->Receive(pSample.Get()), S_OK);
    EXPECT_EQ(m_pSink->InputPin()->NewSegment(10, 20, 2.0), S_OK);
    EXPECT_EQ(m_pSink->InputPin()->EndOfStream(), S_OK);
    // Stopping gives back what the sink holds.
    EXPECT_EQ(m_pSink->HeldSampleCount(), 1u);
    EXPECT_EQ(m_pSink->Stop(), S_OK);
    EXPECT_EQ(m_pSink->HeldSampleCount(), 0u);

    const std::vector<CSinkEvent> events = m_pSink->Events();
    // Calls that were turned away leave no event. The first sample keeps its entry although the
    // flush dropped the sample itself.
    const SinkEventKind expected[] = {SinkEventKind::kSample,     SinkEventKind::kBeginFlush,
                                      SinkEventKind::kEndFlush,   SinkEventKind::kSample,
                                      SinkEventKind::kNewSegment, SinkEventKind::kEndOfStream};
    ASSERT_EQ(events.size(), sizeof(expected) / sizeof(expected[0]));
    for (size_t i = 0; i < events.size(); i++)
        EXPECT_EQ(events[i].m_kind, expected[i]) << i;
    EXPECT_EQ(events[4].m_rtStart, 10);
    EXPECT_EQ(events[4].m_rtStop, 20);
    EXPECT_EQ(events[4].m_dRate, 2.0);
    const CSinkCounters counters = m_pSink->Counters();
    // Neither the flush nor Stop resets the counters: one sample from before the flush and one
    // from after it make 2.
    EXPECT_EQ(counters.m_cSamples, 2u);
    // Four calls were turned away, two to Receive and two to EndOfStream, yet the count is 2.
    EXPECT_EQ(counters.m_cRejected, 2u);
    EXPECT_EQ(counters.m_cEndOfStreams, 1u);
}

}  // namespace
