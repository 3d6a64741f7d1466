// Every stream of the corpus through the filter and the reference decoder
// (orva-play --decode): the decoder connects with the pin's first media type
// and decodes frame for frame what libavcodec decodes from the file's own
// packets and codec parameters.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <utility>

#include "decode_oracle.h"
#include "decode_trace.h"
#include "fixtures/fixture_path.h"

namespace {

constexpr long kDefaultStreams = -1;

struct CRoundTripRow {
    const char* m_pName;
    const char* m_pFixture;
    int m_iStream;       // libavformat's stream index
    long m_lSelect;      // IAMStreamSelect index to enable first, or kDefaultStreams
    const char* m_pPin;  // the pin that carries it
    // The codec the decoder names from the media type: the file's, except
    // where the type names another coding of the same content.
    const char* m_pCodec;
};

void PrintTo(const CRoundTripRow& row, std::ostream* os)
{
    *os << row.m_pName;
}

// Stream layouts from FIXTURES.md.
const CRoundTripRow kRows[] = {
    {"H264AacMkvVideo", "h264_aac.mkv", 0, kDefaultStreams, "Video", "h264"},
    {"H264AacMkvAudio", "h264_aac.mkv", 1, kDefaultStreams, "Audio", "aac"},
    {"H264AacMp4Video", "h264_aac.mp4", 0, kDefaultStreams, "Video", "h264"},
    {"H264AacMp4Audio", "h264_aac.mp4", 1, kDefaultStreams, "Audio", "aac"},
    {"H264Mp2TsVideo", "h264_mp2.ts", 0, kDefaultStreams, "Video", "h264"},
    {"H264Mp2TsAudio", "h264_mp2.ts", 1, kDefaultStreams, "Audio", "mp2"},
    {"Mpeg4Mp3AviVideo", "mpeg4_mp3.avi", 0, kDefaultStreams, "Video", "mpeg4"},
    {"Mpeg4Mp3AviAudio", "mpeg4_mp3.avi", 1, kDefaultStreams, "Audio", "mp3"},
    {"Flv1Mp3FlvAudio", "flv1_mp3.flv", 0, kDefaultStreams, "Audio", "mp3"},
    {"Flv1Mp3FlvVideo", "flv1_mp3.flv", 1, kDefaultStreams, "Video", "flv1"},
    {"PcmS16Wav", "pcm_s16.wav", 0, kDefaultStreams, "Audio", "pcm_s16le"},
    {"Mpeg1Mp2MpgVideo", "mpeg1_mp2.mpg", 0, kDefaultStreams, "Video", "mpeg1video"},
    {"Mpeg1Mp2MpgAudio", "mpeg1_mp2.mpg", 1, kDefaultStreams, "Audio", "mp2"},
    {"Mpeg2Ac3TsVideo", "mpeg2_ac3.ts", 0, kDefaultStreams, "Video", "mpeg2video"},
    {"Mpeg2Ac3TsAudio", "mpeg2_ac3.ts", 1, kDefaultStreams, "Audio", "ac3"},
    {"Mpeg4Mp2MkvVideo", "mpeg4_mp2_10s.mkv", 0, kDefaultStreams, "Video", "mpeg4"},
    {"Mpeg4Mp2MkvAudio", "mpeg4_mp2_10s.mkv", 1, kDefaultStreams, "Audio", "mp2"},
    {"AacOnlyM4a", "aac_only.m4a", 0, kDefaultStreams, "Audio", "aac"},
    // Select: 0 video; 1, 2 audio; 3 no subtitles, 4 SubRip, 5 ASS.
    {"MultiMkvVideo", "multi.mkv", 0, kDefaultStreams, "Video", "h264"},
    {"MultiMkvAac", "multi.mkv", 1, kDefaultStreams, "Audio", "aac"},
    {"MultiMkvAc3", "multi.mkv", 2, 2, "Audio", "ac3"},
    // UTF-8 text is plain text to a decoder of the subtype.
    {"MultiMkvSubRip", "multi.mkv", 3, 4, "Subtitle", "text"},
    {"MultiMkvAss", "multi.mkv", 4, 5, "Subtitle", "ass"},
    {"SubsOnlyMkvSubRip", "subs_only.mkv", 0, 1, "Subtitle", "text"},
    {"TheoraVorbisOggVideo", "theora_vorbis.ogg", 0, kDefaultStreams, "Video", "theora"},
    {"TheoraVorbisOggAudio", "theora_vorbis.ogg", 1, kDefaultStreams, "Audio", "vorbis"},
    // Today's codecs.
    {"HevcOpusMkvVideo", "hevc_opus.mkv", 0, kDefaultStreams, "Video", "hevc"},
    {"HevcOpusMkvAudio", "hevc_opus.mkv", 1, kDefaultStreams, "Audio", "opus"},
    {"HevcAacMp4Video", "hevc_aac.mp4", 0, kDefaultStreams, "Video", "hevc"},
    {"HevcAacMp4Audio", "hevc_aac.mp4", 1, kDefaultStreams, "Audio", "aac"},
    {"HevcAacTsVideo", "hevc_aac.ts", 0, kDefaultStreams, "Video", "hevc"},
    {"HevcAacTsAudio", "hevc_aac.ts", 1, kDefaultStreams, "Audio", "aac"},
    {"H264AacTsVideo", "h264_aac.ts", 0, kDefaultStreams, "Video", "h264"},
    {"H264AacTsAudio", "h264_aac.ts", 1, kDefaultStreams, "Audio", "aac"},
    {"H264AnnexBAviVideo", "h264_annexb.avi", 0, kDefaultStreams, "Video", "h264"},
    {"Av1FlacMkvVideo", "av1_flac.mkv", 0, kDefaultStreams, "Video", "av1"},
    {"Av1FlacMkvAudio", "av1_flac.mkv", 1, kDefaultStreams, "Audio", "flac"},
    {"Vp9OpusWebmVideo", "vp9_opus.webm", 0, kDefaultStreams, "Video", "vp9"},
    {"Vp9OpusWebmAudio", "vp9_opus.webm", 1, kDefaultStreams, "Audio", "opus"},
    {"OpusOgg", "opus.ogg", 0, kDefaultStreams, "Audio", "opus"},
    {"AlacM4a", "alac.m4a", 0, kDefaultStreams, "Audio", "alac"},
    {"PcmS24FivePointOneWav", "pcm_s24_51.wav", 0, kDefaultStreams, "Audio", "pcm_s24le"},
    // Big-endian samples reach the pin swapped, as little-endian PCM.
    {"PcmS16BeMov", "pcm_s16be.mov", 0, kDefaultStreams, "Audio", "pcm_s16le"},
    {"Eac3Mkv", "eac3.mkv", 0, kDefaultStreams, "Audio", "eac3"},
    {"TruehdMkv", "truehd.mkv", 0, kDefaultStreams, "Audio", "truehd"},
    {"DtsMkv", "dts.mkv", 0, kDefaultStreams, "Audio", "dts"},
    {"ProresMov", "prores.mov", 0, kDefaultStreams, "Video", "prores"},
    // Codecs that Windows decodes with ACM, Video for Windows and DMO codecs of its own.
    {"CinepakAdpcmMsAviVideo", "cinepak_adpcm_ms.avi", 0, kDefaultStreams, "Video", "cinepak"},
    {"CinepakAdpcmMsAviAudio", "cinepak_adpcm_ms.avi", 1, kDefaultStreams, "Audio", "adpcm_ms"},
    {"AdpcmImaWav", "adpcm_ima.wav", 0, kDefaultStreams, "Audio", "adpcm_ima_wav"},
    {"AlawWav", "alaw.wav", 0, kDefaultStreams, "Audio", "pcm_alaw"},
    {"MulawWav", "mulaw.wav", 0, kDefaultStreams, "Audio", "pcm_mulaw"},
    {"GsmMsWav", "gsm_ms.wav", 0, kDefaultStreams, "Audio", "gsm_ms"},
    {"Wmv2Wmav2AsfVideo", "wmv2_wmav2.asf", 0, kDefaultStreams, "Video", "wmv2"},
    {"Wmv2Wmav2AsfAudio", "wmv2_wmav2.asf", 1, kDefaultStreams, "Audio", "wmav2"},
    // Select: 0 video; 1 no subtitles, 2 the text stream.
    {"WebvttMkv", "subs_webvtt.mkv", 1, 2, "Subtitle", "text"},
    {"MovTextMp4", "subs_movtext.mp4", 1, 2, "Subtitle", "text"},
    // The picture's shape, fields and colour in the VIDEOINFOHEADER2.
    {"AspectH264MkvVideo", "aspect_h264.mkv", 0, kDefaultStreams, "Video", "h264"},
    {"AspectH264Mp4Video", "aspect_h264.mp4", 0, kDefaultStreams, "Video", "h264"},
    {"AspectMpeg2TsVideo", "aspect_mpeg2.ts", 0, kDefaultStreams, "Video", "mpeg2video"},
    {"AspectMpeg4AviVideo", "aspect_mpeg4.avi", 0, kDefaultStreams, "Video", "mpeg4"},
    {"InterlacedTffTsVideo", "interlaced_tff.ts", 0, kDefaultStreams, "Video", "h264"},
    {"FieldBtMkvVideo", "field_bt.mkv", 0, kDefaultStreams, "Video", "h264"},
    {"ColorHdr10MkvVideo", "color_hdr10.mkv", 0, kDefaultStreams, "Video", "h264"},
    {"ColorFull601MkvVideo", "color_full601.mkv", 0, kDefaultStreams, "Video", "h264"},
};

class RoundTrip : public ::testing::TestWithParam<CRoundTripRow> {
protected:
    // One run of the tool per file and selection, shared by the rows.
    static const CDecodeTrace& Trace(const std::string& fixture, long select)
    {
        static std::map<std::pair<std::string, long>, CDecodeTrace> traces;
        const auto key = std::make_pair(fixture, select);
        auto it = traces.find(key);
        if (it == traces.end()) {
            CDecodeTrace trace;
            EXPECT_TRUE(RunDecodeTrace(FixturePath(fixture), select, &trace));
            it = traces.emplace(key, trace).first;
        }
        return it->second;
    }
};

TEST_P(RoundTrip, DecodedFramesEqualTheLibraryDecodingTheFile)
{
    const CRoundTripRow& row = GetParam();
    COracleDecode oracle;
    ASSERT_TRUE(DecodeStreamOfFile(FixturePath(row.m_pFixture), row.m_iStream, &oracle)) << row.m_pFixture;
    ASSERT_TRUE(oracle.bHasDecoder) << oracle.codec << " has no decoder here";
    ASSERT_FALSE(oracle.crcs.empty());
    EXPECT_EQ(oracle.errors, 0);

    const CDecodeTrace& trace = Trace(row.m_pFixture, row.m_lSelect);
    ASSERT_EQ(trace.status, 0);
    // The pin's stream is the enabled entry of its group, the file's stream.
    const long group = std::string(row.m_pPin) == "Video" ? 0 : std::string(row.m_pPin) == "Audio" ? 1 : 2;
    const CTraceStream* pEntry = nullptr;
    for (const CTraceStream& s : trace.streams) {
        if (s.group == group && s.bEnabled) {
            pEntry = &s;
        }
    }
    ASSERT_NE(pEntry, nullptr);
    if (row.m_lSelect != kDefaultStreams) {
        EXPECT_EQ(pEntry->index, row.m_lSelect);
    }

    const auto it = trace.pins.find(row.m_pPin);
    ASSERT_NE(it, trace.pins.end()) << "no pin " << row.m_pPin << " decoded";
    const CPinDecode& pin = it->second;
    ASSERT_TRUE(pin.bSummary);
    // A decoder takes the first type the pin offers when it can decode it.
    EXPECT_EQ(pin.subtype, pEntry->subtype);
    EXPECT_EQ(pin.codec, row.m_pCodec);
    EXPECT_EQ(pin.errors, 0);
    EXPECT_EQ(pin.decoded, int64_t(pin.crcs.size()));
    EXPECT_EQ(pin.crcs.size(), oracle.crcs.size());
    size_t differ = 0;
    for (size_t i = 0; i < pin.crcs.size() && i < oracle.crcs.size(); ++i) {
        if (pin.crcs[i] != oracle.crcs[i]) {
            if (differ++ == 0) {
                ADD_FAILURE() << "frame " << i << " differs first";
            }
        }
    }
    EXPECT_EQ(differ, 0u) << "frames that differ";
    std::printf("decode: %s stream %d: codec %s (%s), type %s / %s, %lld frames, oracle %zu, %s\n", row.m_pFixture,
                row.m_iStream, pin.codec.c_str(), pin.decoder.c_str(), pin.subtype.c_str(), pin.formattype.c_str(),
                static_cast<long long>(pin.decoded), oracle.crcs.size(),
                differ == 0 && pin.crcs.size() == oracle.crcs.size() ? "equal" : "DIFFERENT");
}

INSTANTIATE_TEST_SUITE_P(Corpus, RoundTrip, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.m_pName); });

}  // namespace
