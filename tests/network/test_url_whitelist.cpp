// A name reaches only the protocols of its scheme's row: each URL of the
// table below, which libavformat opens as media when its protocol is
// allowed, opens nothing through the source filter and asks no server for
// anything; a playlist on disk cannot send the library to the network, and
// one from the network cannot send it to a local file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "fixtures/fixture_path.h"
#include "local_servers.h"
#include "url_graph.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/base64.h>
}

namespace {

// Every protocol of the table, for the check that the URLs would open.
constexpr char kEveryProtocol[] = "concat,subfile,pipe,data,cache,file,http,tcp,crypto";

// Whether libavformat opens the name with these protocols allowed.
bool LibraryOpens(const std::string& url, const char* whitelist)
{
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "protocol_whitelist", whitelist, 0);
    AVFormatContext* ctx = nullptr;
    const int ret = avformat_open_input(&ctx, url.c_str(), nullptr, &opts);
    av_dict_free(&opts);
    const bool bOpened = ret >= 0 && avformat_find_stream_info(ctx, nullptr) >= 0 && ctx->nb_streams > 0;
    avformat_close_input(&ctx);
    return bOpened;
}

// A WAV file of a few silent samples (RIFF, PCM, 8 kHz mono 16-bit): media
// small enough for a data: URL.
std::string TinyWav()
{
    const uint32_t cbData = 64;
    std::string wav = "RIFF";
    auto add32 = [&wav](uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            wav.push_back(char((v >> (8 * i)) & 0xFF));
        }
    };
    auto add16 = [&wav](uint16_t v) {
        wav.push_back(char(v & 0xFF));
        wav.push_back(char(v >> 8));
    };
    add32(36 + cbData);
    wav += "WAVEfmt ";
    add32(16);
    add16(1);       // PCM
    add16(1);       // mono
    add32(8000);    // samples a second
    add32(16000);   // bytes a second
    add16(2);       // block align
    add16(16);      // bits per sample
    wav += "data";
    add32(cbData);
    wav.append(cbData, '\0');
    return wav;
}

std::string DataUrl(const std::string& bytes)
{
    std::string text(AV_BASE64_SIZE(bytes.size()), '\0');
    av_base64_encode(&text[0], int(text.size()), reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size()));
    text.resize(text.find('\0'));
    return "data:audio/wav;base64," + text;
}

class UrlWhitelist : public UrlGraphTest {
protected:
    void SetUp() override
    {
        UrlGraphTest::SetUp();
        ASSERT_TRUE(m_nginx.Running());
    }
    void ExpectRefused(const std::string& url)
    {
        EXPECT_TRUE(FAILED(LoadName(url)));
        EXPECT_TRUE(Splitter()->Pins().empty());
        EXPECT_TRUE(Splitter()->Demuxer().FileName().empty());
    }

    CTempFolder m_served;
    CNginx m_nginx{m_served.Path()};
};

struct CForbiddenCase {
    const char* protocol;
    std::string url;
    bool bOpensWhenAllowed; // the library's open shows the URL is media
};

TEST_F(UrlWhitelist, EveryForbiddenProtocolIsRefused)
{
    const std::string ts = FixturePath("h264_aac.ts");
    const int fd = open(ts.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string wav = TinyWav();
    const CForbiddenCase cases[] = {
        {"concat", "concat:" + ts + "|" + ts, true},
        {"subfile", "subfile,,start,0,end,0,,:" + ts, true},
        {"pipe", "pipe:" + std::to_string(fd), true},
        {"fd", "fd:" + std::to_string(fd), false}, // no such protocol in this library
        {"data", DataUrl(wav), true},
        {"cache", "cache:" + m_nginx.Url("/fixtures/h264_aac.ts?via=cache"), true},
        // Not opened here: the library's own reader thread of "async" races
        // on its buffer as the thread sanitizer sees it.
        {"async", "async:" + m_nginx.Url("/fixtures/h264_aac.ts?via=async"), false},
        {"crypto", "crypto:" + ts, false}, // without a key it reads nothing
        {"crypto over http", "crypto+" + m_nginx.Url("/fixtures/h264_aac.ts?via=crypto"), false},
    };
    for (const CForbiddenCase& c : cases) {
        SCOPED_TRACE(c.protocol);
        if (c.bOpensWhenAllowed) {
            // The pipe's reads move the descriptor: back to the start after.
            EXPECT_TRUE(LibraryOpens(c.url, kEveryProtocol));
            lseek(fd, 0, SEEK_SET);
        }
        // Nor does the refused open reach the server.
        const size_t cbLog = m_nginx.AccessLog().size();
        ExpectRefused(c.url);
        EXPECT_EQ(m_nginx.AccessLog().size(), cbLog) << m_nginx.AccessLog();
    }
    close(fd);
}

TEST_F(UrlWhitelist, APlaylistOnDiskCannotReachTheNetwork)
{
    const std::string playlist = m_served.Path() + "/to_network.m3u8";
    ASSERT_TRUE(WriteFileBytes(playlist, "#EXTM3U\n#EXT-X-TARGETDURATION:3\n#EXTINF:2.0,\n" +
                                             m_nginx.Url("/fixtures/h264_aac.ts?via=local-playlist") +
                                             "\n#EXT-X-ENDLIST\n"));
    EXPECT_TRUE(LibraryOpens(playlist, "file,http,tcp"));
    const size_t cRequests = m_nginx.AccessLog().size();
    ExpectRefused(playlist);
    EXPECT_EQ(m_nginx.AccessLog().size(), cRequests) << m_nginx.AccessLog();
}

TEST_F(UrlWhitelist, APlaylistFromTheNetworkCannotReachALocalFile)
{
    ASSERT_TRUE(WriteFileBytes(m_served.Path() + "/to_file.m3u8",
                               "#EXTM3U\n#EXT-X-TARGETDURATION:3\n#EXTINF:2.0,\nfile://" +
                                   FixturePath("h264_aac.ts") + "\n#EXT-X-ENDLIST\n"));
    const std::string url = m_nginx.Url("/to_file.m3u8");
    EXPECT_TRUE(LibraryOpens(url, "file,http,tcp"));
    ExpectRefused(url);
}

} // namespace
