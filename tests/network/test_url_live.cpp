// A live MPEG-TS over UDP, sent by ffmpeg in real time: the source opens it
// where it joins, tells no duration (E_NOTIMPL) and no seeking capability,
// refuses every repositioning without touching the stream, and plays with
// times that start from the first packet; Stop ends it while the sender
// goes on, and it plays again after.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "fixtures/fixture_path.h"
#include "local_servers.h"
#include "media/reference_time.h"
#include "tools/run_tool.h"
#include "url_graph.h"

namespace {

// What the sender plays, over and over: a stream that never ends.
constexpr char kLiveFixture[] = "mpeg2_ac3.ts";
// The samples each pin must get to count as playing.
constexpr ULONG kLiveSamples = 8;
// A play that joins the stream again starts its streams within this of its
// first packet (the muxer interleaves them far closer).
constexpr REFERENCE_TIME kJoinWindow = kUnitsPerSecond / 2;

class UrlLive : public UrlGraphTest {};

TEST_F(UrlLive, UdpTransportStreamPlaysFromWhereItJoinsAndRefusesSeeks)
{
    const int port = FreePort(true);
    ASSERT_NE(port, 0);
    const std::string url = "udp://127.0.0.1:" + std::to_string(port);
    CChildProcess sender({"ffmpeg", "-nostdin", "-v", "error", "-re", "-stream_loop", "-1", "-i",
                          FixturePath(kLiveFixture), "-c", "copy", "-f", "mpegts", url + "?pkt_size=1316"});
    ASSERT_TRUE(sender.Started());
    ASSERT_EQ(LoadName(url), S_OK);

    CInterfacePtr<IMediaSeeking> pSeeking;
    ASSERT_EQ(m_pSource->QueryInterface(IID_IMediaSeeking, pSeeking.ReceiveVoid()), S_OK);
    DWORD caps = 0;
    ASSERT_EQ(pSeeking->GetCapabilities(&caps), S_OK);
    EXPECT_EQ(caps & (AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                      AM_SEEKING_CanGetDuration),
              0u);
    LONGLONG duration = 0;
    EXPECT_EQ(pSeeking->GetDuration(&duration), E_NOTIMPL);
    LONGLONG position = kUnitsPerSecond;
    EXPECT_EQ(pSeeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
              E_NOTIMPL);

    RenderPins();
    ASSERT_FALSE(m_sinks.empty());
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first run" : "after a stop");
        ASSERT_EQ(m_pGraph->Run(), S_OK);
        for (const auto& entry : m_sinks) {
            EXPECT_TRUE(entry.second->WaitForSamples(kLiveSamples, kWaitMs)) << PinName(entry.first);
        }
        // Refused while it plays, with no flush: the stream goes on as it was.
        EXPECT_EQ(pSeeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr,
                                         AM_SEEKING_NoPositioning),
                  E_NOTIMPL);
        // Each play is timed from the first packets it read. The first play
        // starts at the container's start, as any file does; a play that
        // joins again starts at its first packet's time, and a packet of
        // another stream read just after it may start a little before.
        REFERENCE_TIME rtEarliest = kNoTime;
        for (const auto& entry : m_sinks) {
            EXPECT_EQ(entry.second->Counters().m_cBeginFlushes, 0u) << PinName(entry.first);
            for (const CSinkEvent& e : entry.second->Events()) {
                if (e.m_kind == SinkEventKind::kSample && e.m_bHasStart) {
                    EXPECT_GE(e.m_rtStart, run == 0 ? 0 : -kJoinWindow) << PinName(entry.first);
                    EXPECT_LT(e.m_rtStart, kJoinWindow) << PinName(entry.first);
                    rtEarliest = rtEarliest == kNoTime ? e.m_rtStart : std::min(rtEarliest, e.m_rtStart);
                    break;
                }
            }
        }
        if (run == 0) {
            EXPECT_EQ(rtEarliest, 0);
        }
        EXPECT_EQ(m_pGraph->Stop(), S_OK);
        for (auto& entry : m_sinks) {
            entry.second->Record().Clear();
        }
    }
}

// A playlist that has no end yet is live as well: the library starts it near
// its last segments and waits for more; Stop ends that wait.
TEST_F(UrlLive, HlsPlaylistWithoutAnEndIsLive)
{
    CTempFolder served;
    CNginx nginx(served.Path());
    ASSERT_TRUE(nginx.Running());
    const std::string vod = served.Path() + "/vod.m3u8";
    const ToolRun made = RunTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", FixturePath("h264_aac.ts"), "-c",
                                  "copy", "-f", "hls", "-hls_time", "1", "-hls_list_size", "0", vod});
    ASSERT_EQ(made.status, 0) << made.err;
    // The same segments, the list still open.
    std::string playlist = ReadFileBytes(vod);
    const size_t end = playlist.find("#EXT-X-ENDLIST");
    ASSERT_NE(end, std::string::npos);
    ASSERT_TRUE(WriteFileBytes(served.Path() + "/live.m3u8", playlist.substr(0, end)));

    ASSERT_EQ(LoadName(nginx.Url("/live.m3u8")), S_OK);
    CInterfacePtr<IMediaSeeking> pSeeking;
    ASSERT_EQ(m_pSource->QueryInterface(IID_IMediaSeeking, pSeeking.ReceiveVoid()), S_OK);
    DWORD caps = 0;
    ASSERT_EQ(pSeeking->GetCapabilities(&caps), S_OK);
    EXPECT_EQ(caps & (AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetDuration), 0u);
    LONGLONG duration = 0;
    EXPECT_EQ(pSeeking->GetDuration(&duration), E_NOTIMPL);
    RenderPins();
    ASSERT_EQ(m_pGraph->Run(), S_OK);
    for (const auto& entry : m_sinks) {
        EXPECT_TRUE(entry.second->WaitForSamples(1, kWaitMs)) << PinName(entry.first);
    }
    LONGLONG position = kUnitsPerSecond;
    EXPECT_EQ(pSeeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
              E_NOTIMPL);
    EXPECT_EQ(m_pGraph->Stop(), S_OK);
}

} // namespace
