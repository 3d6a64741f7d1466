// A thousand seeks, stream switches, pauses, runs and stops in a row, drawn
// from a fixed seed, while a file plays: every call returns, every segment a
// sink sees ends with at most one end of stream, and once stopped no sample
// of any allocator is still out.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "pins/output_pin.h"
#include "seeking_support.h"

namespace {

constexpr int kOperations = 1000;
constexpr std::mt19937::result_type kSeed = 20240615;
// Far beyond what the sequence needs, also under the thread sanitizer.
constexpr auto kSequenceBound = std::chrono::seconds(120);

// kPlay lets one pin's sink take a few samples (or reach the end of the
// segment) before the next operation, so that they meet data in flight.
enum class Operation { kSeek, kSeekToStart, kSwitch, kPause, kRun, kStop, kPlay };
const char* const kOperationNames[] = {"seek", "seek to start", "switch", "pause", "run", "stop", "play"};

// Relative weights of the operations, in the order of Operation.
const double kWeights[] = {30, 5, 10, 10, 10, 10, 25};
constexpr ULONG kMaxPlaySamples = 20;

// Aborts the program when the sequence stops making progress: a call that
// never returns leaves nothing to clean up safely.
class CWatchdog
{
public:
    CWatchdog(const std::atomic<int>& step, const std::atomic<int>& operation)
        : m_thread([this, &step, &operation] {
              std::unique_lock<std::mutex> lock(m_mtx);
              if (!m_cv.wait_for(lock, kSequenceBound, [this] { return m_bDone; })) {
                  std::fprintf(stderr, "stress: step %d (%s) did not return\n", step.load(),
                               kOperationNames[operation.load()]);
                  std::abort();
              }
          })
    {
    }
    ~CWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mtx);
            m_bDone = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mtx;
    std::condition_variable m_cv;
    bool m_bDone = false;
    std::thread m_thread;
};

// At most one end of stream per segment, and no sample after it: what
// follows the end of stream before the next segment can only be flushes.
void ExpectWholeSegments(CRecordingSink* pSink)
{
    const std::vector<CSinkEvent> events = pSink->Events();
    ASSERT_EQ(pSink->Counters().m_cEventsDropped, 0u);
    size_t first = 0;
    while (first < events.size()) {
        size_t end = first + 1;
        while (end < events.size() && events[end].m_kind != SinkEventKind::kNewSegment)
            end++;
        const std::vector<CSinkEvent> segment(events.begin() + std::ptrdiff_t(first),
                                              events.begin() + std::ptrdiff_t(end));
        int cEndOfStreams = 0;
        bool bSampleAfterEnd = false;
        for (const CSinkEvent& event : segment) {
            if (event.m_kind == SinkEventKind::kEndOfStream)
                cEndOfStreams++;
            else if (event.m_kind == SinkEventKind::kSample && cEndOfStreams > 0)
                bSampleAfterEnd = true;
        }
        EXPECT_LE(cEndOfStreams, 1) << "events " << first << "-" << end << ": " << DescribeEvents(segment);
        EXPECT_FALSE(bSampleAfterEnd) << "events " << first << "-" << end << ": " << DescribeEvents(segment);
        first = end;
    }
}

// Whether the sink's current segment has had its end of stream.
bool IsAtEndOfSegment(CRecordingSink* pSink)
{
    const std::vector<CSinkEvent> events = pSink->Events();
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        if (it->m_kind == SinkEventKind::kEndOfStream)
            return true;
        if (it->m_kind == SinkEventKind::kNewSegment || it->m_kind == SinkEventKind::kBeginFlush)
            return false;
    }
    return false;
}

// Waits until the sink has taken cSamples more samples or the end of its
// segment; false when it makes no progress within the bound.
bool PlaysOn(CRecordingSink* pSink, ULONG cSamples)
{
    const CSinkCounters before = pSink->Counters();
    if (IsAtEndOfSegment(pSink))
        return true;
    return pSink->Record().WaitUntil(
        [&before, cSamples](const CSinkCounters& c) {
            return c.m_cSamples >= before.m_cSamples + cSamples || c.m_cEndOfStreams > before.m_cEndOfStreams;
        },
        kWaitMs);
}

// The pins' queue lengths and the sink's latest events.
std::string DescribeStall(const CSplitterGraph& graph, CRecordingSink* pSink)
{
    constexpr size_t kLatestEvents = 30;
    std::string text = "queued:";
    for (CORVAOutputPin* pPin : graph.Filter()->Pins())
        text += " " + std::to_string(pPin->QueueSize());
    std::vector<CSinkEvent> events = pSink->Events();
    if (events.size() > kLatestEvents)
        events.erase(events.begin(), events.end() - std::ptrdiff_t(kLatestEvents));
    return text + "; latest events: " + DescribeEvents(events);
}

void ExpectNoSampleOut(const CSplitterGraph& graph)
{
    for (const CInterfacePtr<CRecordingSink>& pSink : graph.Sinks())
        EXPECT_EQ(ProbeAllocatorSamples(pSink.Get()), S_OK);
}

// multi.mkv: one video, two audio and two subtitle streams (with the
// no-subtitles entry, six to choose from); about 2 s.
TEST(StressSeeking, ThousandOperationsWhilePlaying)
{
    CSplitterGraph graph;
    ASSERT_EQ(graph.Open("multi.mkv"), S_OK);
    ASSERT_EQ(graph.Sinks().size(), 3u);
    CTestGraph* pGraph = graph.Graph();
    IAMStreamSelect* pSelect = graph.Filter();
    DWORD cStreams = 0;
    ASSERT_EQ(pSelect->Count(&cStreams), S_OK);
    ASSERT_EQ(cStreams, 6u);
    LONGLONG rtDuration = 0;
    ASSERT_EQ(graph.Seeking()->GetDuration(&rtDuration), S_OK);

    std::mt19937 rng(kSeed);
    std::discrete_distribution<int> pickOperation(std::begin(kWeights), std::end(kWeights));
    std::uniform_int_distribution<LONGLONG> pickPosition(-Ms(500), rtDuration + Ms(500));
    std::uniform_int_distribution<LONG> pickStream(0, LONG(cStreams) - 1);
    std::uniform_int_distribution<ULONG> pickSamples(1, kMaxPlaySamples);
    std::uniform_int_distribution<size_t> pickPin(0, 2);

    ASSERT_EQ(pGraph->Run(), S_OK);
    std::atomic<int> step{0};
    std::atomic<int> operation{0};
    {
        CWatchdog watchdog(step, operation);
        for (int i = 0; i < kOperations; i++) {
            const auto op = static_cast<Operation>(pickOperation(rng));
            step = i;
            operation = static_cast<int>(op);
            SCOPED_TRACE(testing::Message() << "step " << i << ": " << kOperationNames[static_cast<int>(op)]);
            switch (op) {
            case Operation::kSeek:
            case Operation::kSeekToStart: {
                LONGLONG position = op == Operation::kSeek ? pickPosition(rng) : 0;
                EXPECT_EQ(pGraph->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
                break;
            }
            case Operation::kSwitch:
                EXPECT_EQ(pSelect->Enable(pickStream(rng), AMSTREAMSELECTENABLE_ENABLE), S_OK);
                break;
            case Operation::kPause:
                EXPECT_EQ(pGraph->Pause(), S_OK);
                break;
            case Operation::kRun:
                EXPECT_EQ(pGraph->Run(), S_OK);
                break;
            case Operation::kStop:
                EXPECT_EQ(pGraph->Stop(), S_OK);
                ExpectNoSampleOut(graph);
                break;
            case Operation::kPlay: {
                const size_t pin = pickPin(rng);
                const ULONG cSamples = pickSamples(rng);
                const std::vector<CInterfacePtr<CRecordingSink>> sinks = graph.Sinks();
                // A pin that stops delivering ends the sequence: what
                // follows would only wait on it again.
                if (pGraph->State() != State_Stopped && pin < sinks.size()) {
                    ASSERT_TRUE(PlaysOn(sinks[pin].Get(), cSamples)) << DescribeStall(graph, sinks[pin].Get());
                }
                break;
            }
            }
        }

        // Still whole: the file plays from the start to its end.
        ASSERT_EQ(pGraph->Stop(), S_OK);
        LONGLONG position = 0;
        ASSERT_EQ(pGraph->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
        ASSERT_EQ(pGraph->Run(), S_OK);
        LONG lEvCode = 0;
        EXPECT_EQ(pGraph->WaitForCompletion(LONG(kWaitMs), &lEvCode), S_OK);
        EXPECT_EQ(pGraph->Stop(), S_OK);
    }
    ExpectNoSampleOut(graph);
    for (const CInterfacePtr<CRecordingSink>& pSink : graph.RenderedSinks())
        ExpectWholeSegments(pSink.Get());
}

}  // namespace
