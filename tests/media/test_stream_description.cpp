/*
 * Checks the one-line text that BuildStreamDescription makes of an AVStream: a type prefix, then
 * title or language, then codec, picture or sound details and bit rate. Most tests build streams
 * by hand: NewStream adds one to the fixture's context, Tag, Video and Audio fill it in, and
 * Describe narrows the result for comparison with a plain string. The UTF-16 tests compare the
 * wide text directly, since Describe takes nothing above 0xFF. One test opens real media files
 * instead and compares only the text before the first comma.
 */
#include "media/stream_description.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
}

#include <gtest/gtest.h>

#include "fixtures/fixture_path.h"

#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

// For contexts made by avformat_alloc_context that never opened an input. Freeing the context
// frees its streams too, so a stream pointer must not outlive it.
struct FormatContextDeleter {
    void operator()(AVFormatContext* ctx) const { avformat_free_context(ctx); }
};

// A container with streams whose parameters a test sets by hand.
class StreamDescription : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_ctx.reset(avformat_alloc_context());
        ASSERT_NE(m_ctx, nullptr);
    }

    // Adds streams up to and including index and returns the last one.
    AVStream* NewStream(int index, AVMediaType type, AVCodecID id)
    {
        // Stays null if the context already holds a stream at index, because the loop then adds
        // nothing. Callers must therefore ask for an index not yet present. On an empty context,
        // index 3 adds streams 0 to 3 and returns the last, which is how a case gets the number
        // seen in "Stream #3".
        AVStream* s = nullptr;
        while (static_cast<int>(m_ctx->nb_streams) <= index) {
            s = avformat_new_stream(m_ctx.get(), nullptr);
            if (!s) {
                // ASSERT macros work only in functions returning void, so the failure is recorded
                // here and null returned; callers check for null before they use the stream.
                ADD_FAILURE() << "avformat_new_stream";
                return nullptr;
            }
        }
        s->codecpar->codec_type = type;
        s->codecpar->codec_id = id;
        return s;
    }

    // The cases of this narrow form are single-byte text.
    static std::string Describe(const AVStream* s)
    {
        const WString text = BuildStreamDescription(s);
        std::string narrow;
        for (WCHAR c : text) {
            // A wider character fails the test but the loop goes on, as a function returning a
            // string cannot use ASSERT_LE. Values up to 0xFF become one byte each, so the expected
            // strings are Latin-1, not UTF-8.
            EXPECT_LE(c, 0xFF);
            narrow.push_back(char(c));
        }
        return narrow;
    }

    std::unique_ptr<AVFormatContext, FormatContextDeleter> m_ctx;
};

// The dictionary copies key and value, so temporaries may be passed. With flags 0 a second call
// for the same key replaces the value, which tests that retag one stream rely on.
void Tag(AVStream* s, const char* key, const char* value)
{
    av_dict_set(&s->metadata, key, value, 0);
}

// One row of the Samples table. The index matters where the text falls back to the stream's
// number; setup may be empty when type and codec are enough.
struct DescriptionCase {
    const char* label;
    int index;
    AVMediaType type;
    AVCodecID id;
    std::function<void(AVStream*)> setup;
    const char* text;
};

// A format of -1 means none, and a format, size or bit rate passed as -1 or 0 is expected to be
// missing from the text.
void Video(AVCodecParameters* par, int format, int width, int height, int64_t bitRate)
{
    par->format = format;
    par->width = width;
    par->height = height;
    par->bit_rate = bitRate;
}

void Audio(AVCodecParameters* par, int sampleRate, int channels, int format, int64_t bitRate)
{
    par->sample_rate = sampleRate;
    // Releases what the old layout may hold and zeroes it. With channels at 0 it stays that way,
    // which gives the "0 channels" case.
    av_channel_layout_uninit(&par->ch_layout);
    if (channels > 0) {
        av_channel_layout_default(&par->ch_layout, channels);
    }
    par->format = format;
    par->bit_rate = bitRate;
}

// Bit rates are cut to whole kb/s, not rounded: 999 shows as 0 kb/s. For PCM the stated rate gives
// way to a computed one: 44100 Hz * 2 channels * 16 bits = 1411200, shown as 1411 and not as the
// 64 that was set.
const DescriptionCase kDescriptionCases[] = {
    {"video with language", 0, AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264,
     [](AVStream* s) {
         Video(s->codecpar, AV_PIX_FMT_YUV420P, 1920, 1080, 0);
         Tag(s, "language", "eng");
     },
     "V: English (h264, yuv420p, 1920x1080)"},
    {"video with title, no format, no size", 0, AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264,
     [](AVStream* s) {
         // Format and size drop out without leaving empty commas; 2500999 / 1000 gives 2500.
         Video(s->codecpar, -1, 0, 0, 2500999);
         Tag(s, "title", "Main");
     },
     "V: Main (h264, 2500 kb/s)"},
    {"video without tags: no brackets, any bit rate above 0 shown", 0, AVMEDIA_TYPE_VIDEO,
     AV_CODEC_ID_H264, [](AVStream* s) { Video(s->codecpar, AV_PIX_FMT_YUV420P, 640, 480, 999); },
     "V: h264, yuv420p, 640x480, 0 kb/s"},
    {"audio with title and language", 1, AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AC3,
     [](AVStream* s) {
         // Beside a title the language tag is shown raw in brackets, "[ger]"; on its own it would
         // be turned into a name, as "eng" becomes "English" above.
         Audio(s->codecpar, 48000, 6, AV_SAMPLE_FMT_S16, 448000);
         Tag(s, "title", "Commentary");
         Tag(s, "language", "ger");
     },
     "A: Commentary [ger] (ac3, 48000 Hz, 5.1, s16, 448 kb/s)"},
    // The profile as the library names it; a long one is not cut.
    {"audio profile", 1, AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_DTS,
     [](AVStream* s) {
         Audio(s->codecpar, 48000, 2, AV_SAMPLE_FMT_FLTP, 0);
         s->codecpar->profile = FF_PROFILE_DTS_HD_MA;
     },
     "A: dts (DTS-HD MA), 48000 Hz, stereo, fltp"},
    {"video profile", 0, AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264,
     [](AVStream* s) {
         Video(s->codecpar, AV_PIX_FMT_YUV420P10LE, 1920, 1080, 0);
         s->codecpar->profile = FF_PROFILE_H264_HIGH_10;
         Tag(s, "language", "eng");
     },
     "V: English (h264 (High 10), yuv420p10le, 1920x1080)"},
    {"long profile name", 0, AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_MPEG4,
     [](AVStream* s) {
         Video(s->codecpar, -1, 0, 0, 0);
         s->codecpar->profile = FF_PROFILE_MPEG4_ADVANCED_REAL_TIME;
     },
     "V: mpeg4 (Advanced Real Time Simple Profile)"},
    {"pcm bit rate from its sample size", 1, AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_PCM_S16LE,
     [](AVStream* s) { Audio(s->codecpar, 44100, 2, AV_SAMPLE_FMT_S16, 64000); },
     "A: pcm_s16le, 44100 Hz, stereo, s16, 1411 kb/s"},
    {"audio without rate, layout or format", 1, AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AC3,
     [](AVStream* s) {
         // A missing rate or format is left out, but the channel count is printed even at 0. The
         // tag "xx" has no name to show and appears as it is.
         Audio(s->codecpar, 0, 0, -1, 0);
         Tag(s, "language", "xx");
     },
     "A: xx (ac3, 0 channels)"},
    {"pcm with absurd rate and channels saturates", 1, AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_PCM_S32LE,
     [](AVStream* s) {
         // 2147483647 * 2147483647 * 32 bits is about 1.5e20, beyond a signed 64-bit integer. The
         // expected rate is the largest such value, 9223372036854775807, divided by 1000.
         Audio(s->codecpar, 0x7FFFFFFF, 0, -1, 0);
         // Set by hand because Audio was given 0 channels. An unspecified order has only a count,
         // so the text shows the number and no layout name.
         s->codecpar->ch_layout.order = AV_CHANNEL_ORDER_UNSPEC;
         s->codecpar->ch_layout.nb_channels = 0x7FFFFFFF;
     },
     "A: pcm_s32le, 2147483647 Hz, 2147483647 channels, 9223372036854775 kb/s"},
    {"subtitle without tags", 3, AVMEDIA_TYPE_SUBTITLE, AV_CODEC_ID_SUBRIP, nullptr,
     "S: Stream #3"},
    {"subtitle with language", 2, AVMEDIA_TYPE_SUBTITLE, AV_CODEC_ID_SUBRIP,
     [](AVStream* s) { Tag(s, "language", "fre"); }, "S: French"},
    {"subtitle with one-letter language", 2, AVMEDIA_TYPE_SUBTITLE, AV_CODEC_ID_SUBRIP,
     [](AVStream* s) { Tag(s, "language", "e"); }, "S: e"},
    {"subtitle with title only", 2, AVMEDIA_TYPE_SUBTITLE, AV_CODEC_ID_SUBRIP,
     [](AVStream* s) { Tag(s, "title", "Signs"); }, "S: Signs"},
    {"subtitle with title and language", 2, AVMEDIA_TYPE_SUBTITLE, AV_CODEC_ID_ASS,
     [](AVStream* s) {
         Tag(s, "title", "Signs");
         Tag(s, "language", "nob");
         // Must not show up: a subtitle's text has no codec details or bit rate.
         s->codecpar->bit_rate = 5000;
     },
     "S: Signs [nob]"},
    {"subtitle widens Latin-1 names", 2, AVMEDIA_TYPE_SUBTITLE, AV_CODEC_ID_SUBRIP,
     [](AVStream* s) { Tag(s, "language", "nb"); },
     "S: Bokm\xE5" "l, Norwegian"},
    {"data stream", 4, AVMEDIA_TYPE_DATA, AV_CODEC_ID_BIN_DATA,
     [](AVStream* s) { Tag(s, "language", "eng"); }, "Unknown: Stream 4"},
    {"no decoder and no descriptor", 0, AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_NONE,
     [](AVStream* s) {
         Video(s->codecpar, -1, 0, 0, 0);
         // MKTAG puts the first character in the lowest byte, so the hex form reads backwards: '1'
         // is 0x31, 'Z' 0x5A, 'Y' 0x59, 'X' 0x58.
         s->codecpar->codec_tag = MKTAG('X', 'Y', 'Z', '1');
     },
     "V: XYZ1 / 0x315A5958"},
    {"tag text is cut at 31 characters", 0, AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_NONE,
     [](AVStream* s) {
         Video(s->codecpar, -1, 0, 0, 0);
         // 0xC8 is 200 and is written "[200]". Four of those take 20 characters, " / " 3 and the
         // hex number 10, 33 in all; the cut at 31 loses the last two digits.
         s->codecpar->codec_tag = 0xC8C8C8C8;
     },
     "V: [200][200][200][200] / 0xC8C8C8"},
    {"tag of zero", 1, AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_NONE,
     [](AVStream* s) { Audio(s->codecpar, 8000, 1, -1, 0); },
     "A: [0][0][0][0] / 0x0000, 8000 Hz, mono"},
};

TEST_F(StreamDescription, Samples)
{
    for (const DescriptionCase& c : kDescriptionCases) {
        SCOPED_TRACE(c.label);
        // Each row starts from an empty context. Without this, the second row's index 0 would
        // already exist and NewStream would return null.
        m_ctx.reset(avformat_alloc_context());
        ASSERT_NE(m_ctx, nullptr);
        AVStream* s = NewStream(c.index, c.type, c.id);
        ASSERT_NE(s, nullptr);
        // Calling an empty std::function throws, and the row without setup has one.
        if (c.setup) {
            c.setup(s);
        }
        EXPECT_EQ(Describe(s), c.text);
    }
}

TEST_F(StreamDescription, DescriptorNameWithoutDecoder)
{
    const AVCodecDescriptor* descriptor = nullptr;
    // Null asks for the first descriptor and comes back after the last, so a null descriptor after
    // the loop means no codec matched. Which codec is found depends on how the library was built.
    while ((descriptor = avcodec_descriptor_next(descriptor)) != nullptr) {
        if (descriptor->type == AVMEDIA_TYPE_VIDEO && !avcodec_find_decoder(descriptor->id)) {
            break;
        }
    }
    if (!descriptor) {
        GTEST_SKIP() << "every video codec of this library has a decoder";
    }
    AVStream* s = NewStream(0, AVMEDIA_TYPE_VIDEO, descriptor->id);
    ASSERT_NE(s, nullptr);
    Video(s->codecpar, -1, 320, 240, 0);
    // Set so that the test can tell the two fallbacks apart: the descriptor's name must win over
    // the tag's text.
    s->codecpar->codec_tag = MKTAG('A', 'B', 'C', 'D');
    EXPECT_EQ(Describe(s), std::string("V: ") + descriptor->name + ", 320x240");
}

TEST_F(StreamDescription, LongTextIsCutAt127)
{
    AVStream* s = NewStream(0, AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AC3);
    ASSERT_NE(s, nullptr);
    const std::string title(200, 't');
    Tag(s, "title", title.c_str());
    Audio(s->codecpar, 48000, 2, AV_SAMPLE_FMT_FLTP, 192000);
    // 127 characters less the 3 of "A: " leave 124 for the title; the codec details are lost
    // entirely.
    EXPECT_EQ(Describe(s), "A: " + title.substr(0, kDescriptionSize - 1 - 3));

    // A title that leaves room for part of the codec text: the piece is cut there.
    const std::string shorter(kDescriptionSize - 1 - 3 - 2 - 2, 't');
    Tag(s, "title", shorter.c_str());
    // 3 for "A: ", 120 for the title, 2 for " (" and 2 for "ac" make 127, so the codec name loses
    // its "3".
    EXPECT_EQ(Describe(s), "A: " + shorter + " (ac");

    // A subtitle's single piece is cut the same way.
    AVStream* sub = NewStream(1, AVMEDIA_TYPE_SUBTITLE, AV_CODEC_ID_SUBRIP);
    ASSERT_NE(sub, nullptr);
    Tag(sub, "title", title.c_str());
    Tag(sub, "language", "eng");
    EXPECT_EQ(Describe(sub), "S: " + title.substr(0, kDescriptionSize - 1 - 3));
}

// Titles and language tags are UTF-8 (the library's metadata); the language
// table's names stay Latin-1; text that is not UTF-8 widens byte by byte.
TEST_F(StreamDescription, MetadataIsReadAsUtf8)
{
    struct Case {
        const char* what;
        const char* title;    // null: no tag
        const char* language; // null: no tag
        std::u16string text;
    };
    // Some literals are split after an escape because the next letter, such as the 'a' of "ais",
    // is a hex digit and would be read as part of it. The lone byte E9 is no complete UTF-8
    // sequence, so it widens to U+00E9.
    const Case cases[] = {
        {"UTF-8 title", "Fran\xC3\xA7" "ais", nullptr, u"A: Fran\u00E7ais (ac3, 48000 Hz, stereo, fltp, 192 kb/s)"},
        {"UTF-8 title with a language", "Caf\xC3\xA9 cr\xC3\xA8me", "fre",
         u"A: Caf\u00E9 cr\u00E8me [fre] (ac3, 48000 Hz, stereo, fltp, 192 kb/s)"},
        {"title outside the BMP", "\xF0\x9F\x8E\xAC", nullptr,
         u"A: \xD83C\xDFAC (ac3, 48000 Hz, stereo, fltp, 192 kb/s)"},
        {"Latin-1 bytes, not UTF-8", "Caf\xE9", nullptr, u"A: Caf\u00E9 (ac3, 48000 Hz, stereo, fltp, 192 kb/s)"},
        {"a tag that no row names", nullptr, "\xC3\xA7\xC3\xA7", u"A: \u00E7\u00E7 (ac3, 48000 Hz, stereo, fltp, 192 kb/s)"},
        {"the table's Latin-1 name", nullptr, "nob", u"A: Bokm\u00E5l, Norwegian (ac3, 48000 Hz, stereo, fltp, 192 kb/s)"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new stream for each case, so that no tag carries over: the third case would otherwise
        // still have the second's "fre".
        AVStream* s = NewStream(index++, AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AC3);
        ASSERT_NE(s, nullptr);
        if (c.title) {
            Tag(s, "title", c.title);
        }
        if (c.language) {
            Tag(s, "language", c.language);
        }
        Audio(s->codecpar, 48000, 2, AV_SAMPLE_FMT_FLTP, 192000);
        EXPECT_EQ(BuildStreamDescription(s), c.text);
    }
}

// The cut at 127 UTF-16 units keeps a surrogate pair whole or drops it whole.
TEST_F(StreamDescription, CutKeepsSurrogatePairsWhole)
{
    std::string utf8;
    std::u16string utf16;
    for (int i = 0; i < 70; ++i) {
        utf8 += "\xF0\x9F\x98\x80";
        // The same character, U+1F600, as a surrogate pair. Seventy pairs are 140 units, more than
        // the text can hold.
        utf16 += u"\xD83D\xDE00";
    }
    AVStream* s = NewStream(0, AVMEDIA_TYPE_SUBTITLE, AV_CODEC_ID_SUBRIP);
    ASSERT_NE(s, nullptr);
    // "S: " and 124 units: 62 pairs. One more letter first leaves room for
    // 123 units, 61 pairs and half of one: the half is dropped.
    Tag(s, "title", utf8.c_str());
    EXPECT_EQ(BuildStreamDescription(s), u"S: " + utf16.substr(0, 124));
    Tag(s, "title", ("x" + utf8).c_str());
    // 4 units of "S: x" and 122 of pairs make 126, one short of the limit, since a 127th would be
    // half a pair.
    EXPECT_EQ(BuildStreamDescription(s), u"S: x" + utf16.substr(0, 122));
}

// For contexts that avformat_open_input opened: this closes the file as well as freeing the
// context. The call nulls only the local copy of the pointer.
struct InputCloser {
    void operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }
};

struct FixtureCase {
    const char* file;
    int stream;
    // ffprobe's codec_name, with its profile in brackets where it names one.
    const char* codecText;
};

// The format as the file's codec names it, not the decoder that would play it
// (libdav1d, mp3float, dca); MP4's "und" tracks read as Matroska's untagged ones:
// the codec text follows the type's prefix directly.
const FixtureCase kFixtureCases[] = {
    {"av1_flac.mkv", 0, "av1 (Main)"},
    {"av1_flac.mkv", 1, "flac"},
    {"dts.mkv", 0, "dts (DTS)"},
    {"mpeg4_mp3.avi", 0, "mpeg4 (Simple Profile)"},
    {"mpeg4_mp3.avi", 1, "mp3"},
    {"flv1_mp3.flv", 1, "flv1"},
    {"h264_aac.mkv", 0, "h264 (High)"},
    {"h264_aac.mkv", 1, "aac (LC)"},
    {"h264_aac.mp4", 0, "h264 (High)"},
    {"h264_aac.mp4", 1, "aac (LC)"},
    {"prores.mov", 0, "prores (HQ)"},
    {"truehd.mkv", 0, "truehd"},
};

TEST_F(StreamDescription, FixturesNameTheFormatAndProfile)
{
    for (const FixtureCase& c : kFixtureCases) {
        SCOPED_TRACE(std::string(c.file) + " #" + std::to_string(c.stream));
        AVFormatContext* raw = nullptr;
        ASSERT_GE(avformat_open_input(&raw, FixturePath(c.file).c_str(), nullptr, nullptr), 0);
        // Takes ownership only after a successful open, since a failed one frees the context
        // itself. It comes before the next assertions so that their early return still closes the
        // file.
        std::unique_ptr<AVFormatContext, InputCloser> in(raw);
        ASSERT_GE(avformat_find_stream_info(in.get(), nullptr), 0);
        ASSERT_LT(unsigned(c.stream), in->nb_streams);
        const AVStream* s = in->streams[c.stream];
        const char* prefix = s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? "V: " : "A: ";
        const std::string text = Describe(s);
        // The codec text ends at the first comma, or at the end of the text if there is none: "V:
        // h264 (High), yuv420p" would be compared as "V: h264 (High)".
        EXPECT_EQ(text.substr(0, text.find(',')), std::string(prefix) + c.codecText) << text;
    }
}

TEST_F(StreamDescription, UndeterminedLanguageIsNoLanguage)
{
    AVStream* s = NewStream(0, AVMEDIA_TYPE_SUBTITLE, AV_CODEC_ID_SUBRIP);
    ASSERT_NE(s, nullptr);
    Tag(s, "language", "und");
    EXPECT_EQ(Describe(s), "S: Stream #0");
    // The "und" tag is still set, so this also checks that no "[und]" follows the title.
    Tag(s, "title", "Signs");
    EXPECT_EQ(Describe(s), "S: Signs");
    AVStream* a = NewStream(1, AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AC3);
    ASSERT_NE(a, nullptr);
    // Upper case, to check that the comparison ignores case.
    Tag(a, "language", "UND");
    Audio(a->codecpar, 48000, 2, AV_SAMPLE_FMT_FLTP, 192000);
    EXPECT_EQ(Describe(a), "A: ac3, 48000 Hz, stereo, fltp, 192 kb/s");
}

TEST_F(StreamDescription, NullStreamGivesEmptyText)
{
    EXPECT_EQ(Describe(nullptr), "");
}

} // namespace
