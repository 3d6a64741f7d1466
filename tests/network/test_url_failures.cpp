// A network source never hangs the graph: AbortOperation ends a Load that
// waits for a server that never answers, Stop ends a read that waits for
// data that never comes, a connection that drops in mid-file (and cannot be
// had again) ends the play with EC_ERRORABORT and an end of stream on every
// pin. A Load in progress tells how far it has got; a failed one says why.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>

#include "filter/url_scheme.h"
extern "C" {
#include <libavformat/avformat.h>
}
#include "fixtures/fixture_path.h"
#include "media/reference_time.h"
#include "local_servers.h"
#include "tools/run_tool.h"
#include "url_graph.h"

namespace {

// An abort or a stop must end the wait well before the read timeout would
// have: a bound of half of it, generous for what takes the library a tenth
// of a second, and short of what the timeout alone would do.
constexpr auto kEndBound = std::chrono::microseconds(kReadTimeoutMicroseconds / 2);
constexpr int kServedBoundMs = 10000;
// What the faulty server sends a part of: a transport stream (which an open
// must read packets of) long enough that half of it opens: the fixture
// played five times over, by ffmpeg.
constexpr char kServedFixture[] = "h264_aac.ts";
constexpr char kServedLoops[] = "4";
// What an open cannot do with: a few transport packets.
constexpr size_t kTooSmallToOpen = 4096;
// Reading comes to a wait this near the end of what it has (a packet or two).
constexpr int64_t kReadAheadMargin = 8192;

using Clock = std::chrono::steady_clock;

// The latest start among the packets of the file that end within its first
// bytes, on the file's time line (0 at the container's start).
REFERENCE_TIME LastStartWithin(const std::string& path, int64_t bytes)
{
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0) {
        return 0;
    }
    avformat_find_stream_info(ctx, nullptr);
    REFERENCE_TIME rtLast = 0;
    AVPacket* pkt = av_packet_alloc();
    while (pkt && av_read_frame(ctx, pkt) >= 0) {
        if (pkt->pos >= 0 && pkt->pos + pkt->size <= bytes && pkt->pts != AV_NOPTS_VALUE) {
            const AVRational tb = ctx->streams[pkt->stream_index]->time_base;
            rtLast = std::max(rtLast, av_rescale_q(pkt->pts - av_rescale_q(ctx->start_time, AV_TIME_BASE_Q, tb), tb,
                                                   AVRational{1, int(kUnitsPerSecond)}));
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&ctx);
    return rtLast;
}

class UrlFailures : public UrlGraphTest {
protected:
    static void SetUpTestSuite()
    {
        s_folder = new CTempFolder;
        s_served = s_folder->Path() + "/long.ts";
        const ToolRun made = RunTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-stream_loop", kServedLoops, "-i", FixturePath(kServedFixture),
                                      "-c", "copy", "-f", "mpegts", s_served});
        s_body = made.status == 0 ? ReadFileBytes(s_served) : std::string();
    }
    static void TearDownTestSuite()
    {
        delete s_folder;
        s_folder = nullptr;
    }
    void SetUp() override
    {
        UrlGraphTest::SetUp();
        ASSERT_FALSE(s_body.empty());
    }

    static CTempFolder* s_folder;
    static std::string s_served;
    static std::string s_body;
};

CTempFolder* UrlFailures::s_folder = nullptr;
std::string UrlFailures::s_served;
std::string UrlFailures::s_body;

TEST_F(UrlFailures, AbortOperationEndsAStalledOpenWithNothingOpen)
{
    const std::string& body = s_body;
    // The headers and a part too small to open from, then nothing: the open
    // waits in the middle of its reads, where QueryProgress tells how far.
    for (const CFaultyServer::Fault fault : {CFaultyServer::Fault::kNeverAnswers,
                                             CFaultyServer::Fault::kPartThenHolds}) {
        SCOPED_TRACE(fault == CFaultyServer::Fault::kNeverAnswers ? "never answers" : "part, then nothing");
        const size_t part = kTooSmallToOpen;
        CFaultyServer server(fault, body, part);
        ASSERT_TRUE(server.Listening());
        m_pSource.Reset();
        m_pSource = NewSplitter();
        ASSERT_TRUE(m_pSource);
        CORVASplitter* pSource = Splitter();
        CInterfacePtr<IAMOpenProgress> pProgress;
        ASSERT_EQ(m_pSource->QueryInterface(IID_IAMOpenProgress, pProgress.ReceiveVoid()), S_OK);
        const std::basic_string<WCHAR> url = Wide(server.Url("/stalled.ts"));
        std::future<HRESULT> load =
            std::async(std::launch::async, [pSource, &url] { return pSource->Load(url.c_str(), nullptr); });
        ASSERT_TRUE(server.WaitUntilServed(kServedBoundMs));
        if (fault == CFaultyServer::Fault::kPartThenHolds) {
            // The bytes sent and the length the headers announced.
            LONGLONG total = 0;
            LONGLONG current = 0;
            EXPECT_TRUE(WaitFor([&] {
                return pProgress->QueryProgress(&total, &current) == S_OK && current == LONGLONG(part);
            })) << current;
            EXPECT_EQ(total, LONGLONG(body.size()));
        }
        const Clock::time_point aborted = Clock::now();
        EXPECT_EQ(pProgress->AbortOperation(), S_OK);
        ASSERT_EQ(load.wait_for(kEndBound), std::future_status::ready);
        const double latencyMs = std::chrono::duration<double, std::milli>(Clock::now() - aborted).count();
        RecordProperty(fault == CFaultyServer::Fault::kNeverAnswers ? "abort_ms_never_answers" : "abort_ms_part",
                       std::to_string(latencyMs));
        std::printf("abort latency: %.1f ms\n", latencyMs);
        EXPECT_EQ(load.get(), E_ABORT);
        EXPECT_TRUE(pSource->Pins().empty());
        LPOLESTR name = nullptr;
        EXPECT_EQ(pSource->GetCurFile(&name, nullptr), S_OK);
        EXPECT_EQ(name, nullptr);
        CoTaskMemFree(name);
    }
}

TEST_F(UrlFailures, StopEndsAReadThatWaitsForDataThatNeverComes)
{
    const size_t part = s_body.size() / 2;
    CFaultyServer server(CFaultyServer::Fault::kPartThenHolds, s_body, part);
    ASSERT_TRUE(server.Listening());
    ASSERT_EQ(LoadName(server.Url("/held.ts")), S_OK);
    RenderPins();
    ASSERT_EQ(m_pGraph->Run(), S_OK);
    ASSERT_TRUE(server.WaitUntilServed(kServedBoundMs));
    // Reading has come to within a few packets of the part's end, where it
    // waits for the rest (mostly it waits already when the stop comes).
    const REFERENCE_TIME rtNearEnd = LastStartWithin(s_served, int64_t(part) - kReadAheadMargin);
    ASSERT_GT(rtNearEnd, 0);
    EXPECT_TRUE(WaitFor([&] { return Splitter()->Seeking().Current() >= rtNearEnd; }));
    CTestGraph* pGraph = m_pGraph.Get();
    const Clock::time_point stopped = Clock::now();
    std::future<HRESULT> stop = std::async(std::launch::async, [pGraph] { return pGraph->Stop(); });
    ASSERT_EQ(stop.wait_for(kEndBound), std::future_status::ready);
    std::printf("stop latency: %.1f ms\n",
                std::chrono::duration<double, std::milli>(Clock::now() - stopped).count());
    EXPECT_EQ(stop.get(), S_OK);
    // The stop ended the read; nothing failed.
    for (const LONG code : TakeEvents()) {
        EXPECT_NE(code, EC_ERRORABORT);
    }
    for (auto& entry : m_sinks) {
        entry.second->Record().Clear();
    }
    ExpectStoppedAndSilent();
}

TEST_F(UrlFailures, ADroppedConnectionEndsWithErrorAbortAndEndOfStreamOnEveryPin)
{
    CFaultyServer server(CFaultyServer::Fault::kPartThenCloses, s_body, s_body.size() / 2);
    ASSERT_TRUE(server.Listening());
    ASSERT_EQ(LoadName(server.Url("/dropped.ts")), S_OK);
    RenderPins();
    ASSERT_FALSE(m_sinks.empty());
    ASSERT_EQ(m_pGraph->Run(), S_OK);
    LONG code = 0;
    EXPECT_EQ(m_pGraph->WaitForCompletion(kGraphWaitMs, &code), S_OK);
    EXPECT_EQ(code, EC_ERRORABORT);
    for (const auto& entry : m_sinks) {
        EXPECT_TRUE(entry.second->WaitForEndOfStream(kWaitMs)) << PinName(entry.first);
    }
    EXPECT_EQ(m_pGraph->Stop(), S_OK);
}

TEST_F(UrlFailures, ProgressOfALoadIsTheFileServed)
{
    CTempFolder served;
    CNginx nginx(served.Path());
    ASSERT_TRUE(nginx.Running());
    ASSERT_EQ(LoadName(nginx.Url("/fixtures/h264_aac.mp4")), S_OK);
    CInterfacePtr<IAMOpenProgress> pProgress;
    ASSERT_EQ(m_pSource->QueryInterface(IID_IAMOpenProgress, pProgress.ReceiveVoid()), S_OK);
    LONGLONG total = 0;
    LONGLONG current = 0;
    EXPECT_EQ(pProgress->QueryProgress(&total, &current), S_OK);
    EXPECT_EQ(total, LONGLONG(std::filesystem::file_size(FixturePath("h264_aac.mp4"))));
    EXPECT_GT(current, 0);
    EXPECT_LE(current, total);
    EXPECT_EQ(pProgress->QueryProgress(nullptr, &current), E_POINTER);
    // No Load under way: nothing to abort, and the source plays on.
    EXPECT_EQ(pProgress->AbortOperation(), S_OK);
    RenderPins();
    RunToCompletion();
}

struct CFailureCase {
    const char* what;
    std::string url;
    HRESULT hr;
    const char* reason; // orva-play's
};

TEST_F(UrlFailures, AFailedLoadSaysWhy)
{
    CTempFolder served;
    CNginx nginx(served.Path());
    ASSERT_TRUE(nginx.Running());
    const CFailureCase cases[] = {
        {"nothing listens", "http://127.0.0.1:" + std::to_string(FreePort(false)) + "/a.ts",
         HRESULT_FROM_WIN32(ERROR_CONNECTION_REFUSED), "cannot connect"},
        {"no such file", nginx.Url("/fixtures/no_such_file.ts"), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
         "no such file on the server"},
        {"not media", nginx.Url("/fixtures/text.txt"), E_FAIL, "not a media file the library can read"},
    };
    for (const CFailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LoadName(c.url), c.hr);
        EXPECT_TRUE(Splitter()->Pins().empty());
        const ToolRun run = RunTool({BuiltProgram("orva-play"), c.url});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "orva-play: " + c.url + ": " + c.reason + "\n");
    }
}

TEST_F(UrlFailures, GetCurFileGivesTheUrlAsGiven)
{
    CTempFolder served;
    CNginx nginx(served.Path());
    ASSERT_TRUE(nginx.Running());
    // A scheme's letter case is no part of it (RFC 3986).
    std::string url = nginx.Url("/fixtures/h264_aac.mkv");
    url.replace(0, 4, "HTTP");
    ASSERT_EQ(LoadName(url), S_OK);
    LPOLESTR name = nullptr;
    ASSERT_EQ(Splitter()->GetCurFile(&name, nullptr), S_OK);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::basic_string<WCHAR>(name), Wide(url));
    CoTaskMemFree(name);
}

} // namespace
