// Over HTTP from nginx, a file plays as the same file on disk: orva-play's
// trace of the URL equals that of the local name, pin by pin (types, samples
// with their times, sizes, flags and CRCs, flushes, new segments, ends of
// stream), from the start, after a seek (range requests) and with the key
// frames that a second open of the file gives; an HLS playlist of segments
// made by ffmpeg plays and seeks as the same playlist on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixtures/fixture_path.h"
#include "local_servers.h"
#include "tools/run_tool.h"
#include "tools/trace_lines.h"

namespace {

// One run may not outlast this (a hang fails rather than blocks).
constexpr const char* kRunTimeoutSeconds = "60";
// The HLS segments' length in seconds: more than one segment per fixture.
constexpr const char* kHlsSegmentSeconds = "1";

ToolRun Play(const std::vector<std::string>& options, const std::string& name)
{
    std::vector<std::string> command{"timeout", kRunTimeoutSeconds, BuiltProgram("orva-play"), "--json"};
    command.insert(command.end(), options.begin(), options.end());
    command.push_back(name);
    return RunTool(command);
}

void ExpectSamePlay(const std::vector<std::string>& options, const std::string& local, const std::string& url)
{
    const ToolRun want = Play(options, local);
    const ToolRun got = Play(options, url);
    ASSERT_EQ(want.status, 0) << want.err;
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_GT((HasSeek(options) ? SinceLastSegment(ByPin(want.out)) : ByPin(want.out)).size(), 2u);
    ExpectSameTrace(want.out, got.out, HasSeek(options), "local", "over HTTP");
}

struct CTraceCase {
    const char* file;
    std::vector<std::string> options;
};

class UrlTraces : public ::testing::Test {
protected:
    CTempFolder m_served;
    CNginx m_nginx{m_served.Path()};
};

TEST_F(UrlTraces, OneFileOfEachContainerPlaysAndSeeksAsTheLocalFile)
{
    ASSERT_TRUE(m_nginx.Running());
    const CTraceCase cases[] = {
        {"h264_aac.mkv", {}},
        {"h264_aac.mp4", {}},
        {"h264_aac.mov", {}},
        {"mpeg4_mp3.avi", {}},
        {"mpeg2_ac3.ts", {}},
        {"h264_ac3.m2ts", {}},
        {"h264_aac.flv", {}},
        {"theora_vorbis.ogg", {}},
        {"vp9_opus.webm", {}},
        {"mpeg1_mp2.mpg", {}},
        {"pcm_s16.wav", {}},
        {"h264_raw.h264", {}},
        {"aac_only.m4a", {}},
        {"h264_aac.mkv", {"--seek", "1.5"}},
        {"h264_aac.mp4", {"--seek", "0.5"}},
        {"mpeg2_ac3.ts", {"--seek", "1.2"}},
        {"h264_raw.h264", {"--seek", "1.5"}}, // no duration, and still a file that seeks
        {"chapters.mkv", {"--chapters", "--keyframes"}},
        {"flv1_mp3.flv", {"--keyframes"}},
    };
    for (const CTraceCase& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.options.empty() ? "" : " " + c.options.front()));
        ExpectSamePlay(c.options, FixturePath(c.file), m_nginx.Url(std::string("/fixtures/") + c.file));
    }
    // The files came from the server, and the seeks through range requests.
    const std::string log = m_nginx.AccessLog();
    EXPECT_NE(log.find("GET /fixtures/h264_aac.mkv "), std::string::npos);
    EXPECT_NE(log.find("\" 206 "), std::string::npos) << log;
}

TEST_F(UrlTraces, HlsPlaylistPlaysAndSeeksAsTheSamePlaylistOnDisk)
{
    ASSERT_TRUE(m_nginx.Running());
    const std::string playlist = m_served.Path() + "/h264_aac.m3u8";
    const ToolRun made = RunTool({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i",
                                  FixturePath("h264_aac.ts"), "-c", "copy", "-f", "hls", "-hls_time",
                                  kHlsSegmentSeconds, "-hls_playlist_type", "vod", playlist});
    ASSERT_EQ(made.status, 0) << made.err;
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--seek", "1.5"}}) {
        SCOPED_TRACE(options.empty() ? "from the start" : "seek");
        ExpectSamePlay(options, playlist, m_nginx.Url("/h264_aac.m3u8"));
    }
    // The segments came from the server.
    EXPECT_NE(m_nginx.AccessLog().find("GET /h264_aac1.ts"), std::string::npos);
}

} // namespace
