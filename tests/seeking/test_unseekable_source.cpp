// A file that cannot be positioned (here read through a named pipe, which the
// library cannot seek): the filter says so in its capabilities and refuses a
// seek without flushing anything, and playback goes on to the end; a graph
// that had completed stays complete. A file that can no longer be opened
// again still goes back to its start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "seeking_support.h"

namespace {

constexpr DWORD kPositioning = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards;

// A named pipe in a fresh folder, fed with a fixture's bytes by a thread of
// its own (the writer's open waits for the reader's).
class CFixturePipe
{
public:
    explicit CFixturePipe(const std::string& fixture)
    {
        char dir[] = "/tmp/orva-pipe-XXXXXX";
        if (mkdtemp(dir) == nullptr)
            return;
        m_dir = dir;
        m_path = m_dir + "/stream";
        if (mkfifo(m_path.c_str(), 0600) != 0)
            return;
        std::ifstream in(FixturePath(fixture), std::ios::binary);
        m_bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        m_writer = std::thread([this]() {
            if (FILE* f = std::fopen(m_path.c_str(), "wb")) {
                std::fwrite(m_bytes.data(), 1, m_bytes.size(), f);
                std::fclose(f);
            }
        });
    }
    ~CFixturePipe()
    {
        if (m_writer.joinable())
            m_writer.join();
        unlink(m_path.c_str());
        rmdir(m_dir.c_str());
    }
    const std::string& Path() const { return m_path; }
    bool Ready() const { return m_writer.joinable() && !m_bytes.empty(); }

private:
    std::string m_dir;
    std::string m_path;
    std::vector<char> m_bytes;
    std::thread m_writer;
};

TEST(UnseekableSource, RefusesSeeksWithoutFlushingAndPlaysOn)
{
    CFixturePipe pipe("h264_mp2.ts");
    ASSERT_TRUE(pipe.Ready());
    CSplitterGraph graph;
    ASSERT_EQ(graph.OpenPath(pipe.Path()), S_OK);
    IMediaSeeking* pSeeking = graph.Seeking();
    DWORD caps = 0;
    ASSERT_EQ(pSeeking->GetCapabilities(&caps), S_OK);
    EXPECT_EQ(caps & kPositioning, 0u);
    DWORD asked = AM_SEEKING_CanSeekAbsolute;
    EXPECT_EQ(pSeeking->CheckCapabilities(&asked), E_FAIL);

    const std::vector<CInterfacePtr<CRecordingSink>> sinks = graph.Sinks();
    ASSERT_EQ(sinks.size(), 2u);
    ASSERT_EQ(graph.Graph()->Run(), S_OK);
    for (const CInterfacePtr<CRecordingSink>& pSink : sinks)
        ASSERT_TRUE(pSink->WaitForSamples(1, kWaitMs));
    LONGLONG position = Ms(1000);
    EXPECT_TRUE(FAILED(pSeeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, 0)));
    LONG lEvCode = 0;
    ASSERT_EQ(graph.Graph()->WaitForCompletion(LONG(kWaitMs), &lEvCode), S_OK);
    // Through the graph, once the file has ended: nothing changes.
    position = 0;
    EXPECT_TRUE(FAILED(graph.Graph()->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, 0)));
    ASSERT_EQ(graph.Graph()->WaitForCompletion(LONG(kWaitMs), &lEvCode), S_OK);
    for (const CInterfacePtr<CRecordingSink>& pSink : sinks) {
        const std::vector<CSinkEvent> events = pSink->Events();
        SCOPED_TRACE(DescribeEvents(events));
        EXPECT_TRUE(EventsOfKind(events, SinkEventKind::kBeginFlush).empty());
        EXPECT_EQ(EventsOfKind(events, SinkEventKind::kNewSegment).size(), 1u);
        EXPECT_EQ(EventsOfKind(events, SinkEventKind::kEndOfStream).size(), 1u);
    }
}

// FLV goes back to its start by opening the file again (its first packets,
// read while the library probed it, carry no durations). Once the file is
// gone from its folder (the open file stays readable), the library's own
// seek to the first packet takes the place of the open: the seek still
// plays from the start, and seeking is still offered.
TEST(UnseekableSource, FileThatCannotBeOpenedAgainStillGoesBackToItsStart)
{
    char dir[] = "/tmp/orva-gone-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/flv1_mp3.flv";
    {
        std::ifstream in(FixturePath("flv1_mp3.flv"), std::ios::binary);
        std::ofstream out(path, std::ios::binary);
        out << in.rdbuf();
    }
    CSplitterGraph graph;
    ASSERT_EQ(graph.OpenPath(path), S_OK);
    const std::vector<CInterfacePtr<CRecordingSink>> sinks = graph.Sinks();
    ASSERT_EQ(sinks.size(), 2u);
    ASSERT_EQ(graph.Graph()->Run(), S_OK);
    LONG lEvCode = 0;
    ASSERT_EQ(graph.Graph()->WaitForCompletion(LONG(kWaitMs), &lEvCode), S_OK);
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(rmdir(dir), 0);

    LONGLONG position = 0;
    ASSERT_EQ(graph.Graph()->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
    ASSERT_EQ(graph.Graph()->WaitForCompletion(LONG(kWaitMs), &lEvCode), S_OK);
    for (const CInterfacePtr<CRecordingSink>& pSink : sinks) {
        const std::vector<CSinkEvent> events = pSink->Events();
        SCOPED_TRACE(DescribeEvents(events));
        const std::vector<CSinkEvent> samples = EventsOfKind(events, SinkEventKind::kSample);
        // The first play's first sample comes again after the seek's segment.
        ASSERT_EQ(EventsOfKind(events, SinkEventKind::kNewSegment).size(), 2u);
        size_t second = 0;
        while (second < events.size() && !(events[second].m_kind == SinkEventKind::kBeginFlush))
            second++;
        auto replayed = std::find_if(events.begin() + long(second), events.end(),
                                     [](const CSinkEvent& e) { return e.m_kind == SinkEventKind::kSample; });
        ASSERT_NE(replayed, events.end());
        ASSERT_FALSE(samples.empty());
        EXPECT_EQ(replayed->m_dwCrc, samples.front().m_dwCrc);
        EXPECT_EQ(replayed->m_rtStart, samples.front().m_rtStart);
    }
    DWORD caps = 0;
    ASSERT_EQ(graph.Seeking()->GetCapabilities(&caps), S_OK);
    EXPECT_NE(caps & AM_SEEKING_CanSeekAbsolute, 0u);
}

}  // namespace
