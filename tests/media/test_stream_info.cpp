// Media types and format blocks of CStreamInfo: on streams made up here for
// the cases that no fixture holds, and on every fixture's streams after Load,
// byte for byte against blocks assembled from the expected field values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "filter/orva_splitter.h"
#include "fixtures/fixture_path.h"
#include "media/codec_tags.h"
#include "media/stream_info.h"
#include "media/video_format.h"
#include "platform/linux/test_hooks.h"
#include "media/type_test_support.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

namespace {

using namespace type_test;

// An AVC configuration record: version 1, profile 100, compatibility 0,
// level 31, the given length-size byte, one 20-byte SPS and one 4-byte PPS.
Bytes AvcRecord(BYTE lengthSizeByte)
{
    return Concat({{0x01, 0x64, 0x00, 0x1F, lengthSizeByte, 0xE1, 0x00, 0x14},
                   Counting(20, 0x67),
                   {0x01, 0x00, 0x04, 0x68, 0xEE, 0x3C, 0x80}});
}
// What the sequence header of that record holds: each unit with its length.
Bytes AvcParamSets()
{
    return Concat({{0x00, 0x14}, Counting(20, 0x67), {0x00, 0x04, 0x68, 0xEE, 0x3C, 0x80}});
}

const Bytes kTenBytes = Counting(10, 0xA0);
const Bytes kMpeg1Sequence = {0x00, 0x00, 0x01, 0xB3, 0x14, 0x00, 0xF0, 0x13, 0xFF, 0xFF, 0xE0, 0x18};
const Bytes kAnnexB = {0x00, 0x00, 0x00, 0x01, 0x67, 0x64, 0x00, 0x1F, 0xAC, 0x00, 0x00, 0x01, 0x68, 0xEE};

// Every made-up video stream is 320x240, 25 frames a second, 1.5 Mb/s, 24
// bits, and comes with a container tag that the look-up must replace.
constexpr uint32_t kContainerTag = 0x12345678;
VideoHeader Made(DWORD biSize, DWORD compression)
{
    return {320, 240, 1500000, 400000, biSize, 24, compression, 230400};
}

struct VideoCase {
    const char* name;
    AVCodecID id;
    const char* container;
    Bytes extradata;
    int profile;
    int level;
    GUID subtype;
    GUID formattype;
    Bytes block;
    uint32_t codecTag; // in the stream after the build
    GUID olderSubtype = GUID_NULL; // offered second with the same block; GUID_NULL: none
    Bytes olderBlock = {};         // the older type's block where it differs
};

void PrintTo(const VideoCase& c, std::ostream* os) { *os << c.name; }

const VideoCase kVideoCases[] = {
    {"VC1InMpegTs", AV_CODEC_ID_VC1, "mpegts", kTenBytes, -99, -99, Sub("WVC1"), FORMAT_VideoInfo2,
     Vih2Block(Made(51, FourCCTag("WVC1")), Concat({{0x00}, kTenBytes})), FourCCTag("WVC1")},
    {"VC1InMatroska", AV_CODEC_ID_VC1, "matroska,webm", kTenBytes, -99, -99, Sub("WVC1"), FORMAT_VideoInfo2,
     Vih2Block(Made(50, FourCCTag("WVC1")), kTenBytes), FourCCTag("WVC1")},
    {"VC1InMpegTsWithoutExtradata", AV_CODEC_ID_VC1, "mpegts", {}, -99, -99, Sub("WVC1"), FORMAT_VideoInfo2,
     Vih2Block(Made(40, FourCCTag("WVC1"))), FourCCTag("WVC1")},
    {"RV40", AV_CODEC_ID_RV40, "rm", {}, -99, -99, Sub("RV40"), FORMAT_VideoInfo2,
     Vih2Block(Made(40, FourCCTag("RV40"))), FourCCTag("RV40")},
    {"Mpeg1SequenceHeader", AV_CODEC_ID_MPEG1VIDEO, "mpeg", kMpeg1Sequence, -99, -99, MEDIASUBTYPE_MPEG1Payload,
     FORMAT_MPEGVideo, Mpeg1Block(Made(40, FourCCTag("mpg1")), kMpeg1Sequence), FourCCTag("mpg1")},
    // MPEG-2 video as MEDIASUBTYPE_MPEG2_VIDEO first, as the FourCC "mpg2" second.
    {"Mpeg2UnknownProfileAndLevel", AV_CODEC_ID_MPEG2VIDEO, "mpegts", kTenBytes, -99, -99,
     MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video, Mpeg2Block(Made(40, FourCCTag("mpg2")), 0, 0, 0, kTenBytes),
     FourCCTag("mpg2"), Sub("mpg2")},
    {"Mpeg2MainAtHigh", AV_CODEC_ID_MPEG2VIDEO, "mpeg", kTenBytes, 4, 4, MEDIASUBTYPE_MPEG2_VIDEO,
     FORMAT_MPEG2Video, Mpeg2Block(Made(40, FourCCTag("mpg2")), 4, 4, 0, kTenBytes), FourCCTag("mpg2"),
     Sub("mpg2")},
    // The AVC record path: profile and level from the record, not the stream.
    {"AvcRecordFourByteLengths", AV_CODEC_ID_H264, "matroska,webm", AvcRecord(0xFF), 77, 30, MEDIASUBTYPE_AVC1,
     FORMAT_MPEG2Video, Mpeg2Block(Made(40, FourCCTag("AVC1")), 100, 31, 4, AvcParamSets()), FourCCTag("AVC1")},
    {"AvcRecordOneByteLengths", AV_CODEC_ID_H264, "mov,mp4,m4a,3gp,3g2,mj2", AvcRecord(0xFC), 77, 30,
     MEDIASUBTYPE_AVC1, FORMAT_MPEG2Video, Mpeg2Block(Made(40, FourCCTag("AVC1")), 100, 31, 1, AvcParamSets()),
     FourCCTag("AVC1")},
    // "mpegtsraw" is another demuxer: only "mpegts" itself is a transport stream.
    {"AvcRecordInMpegTsRaw", AV_CODEC_ID_H264, "mpegtsraw", AvcRecord(0xFF), 77, 30, MEDIASUBTYPE_AVC1,
     FORMAT_MPEG2Video, Mpeg2Block(Made(40, FourCCTag("AVC1")), 100, 31, 4, AvcParamSets()), FourCCTag("AVC1")},
    // A record cut off after its level byte: the missing bytes read as zero.
    {"AvcRecordCutShort", AV_CODEC_ID_H264, "matroska,webm", {0x01, 0x42, 0xC0, 0x15}, 77, 30, MEDIASUBTYPE_AVC1,
     FORMAT_MPEG2Video, Mpeg2Block(Made(40, FourCCTag("AVC1")), 66, 21, 1, {}), FourCCTag("AVC1")},
    {"H264WithoutExtradata", AV_CODEC_ID_H264, "matroska,webm", {}, 77, 30, MEDIASUBTYPE_AVC1, FORMAT_MPEG2Video,
     Mpeg2Block(Made(40, FourCCTag("AVC1")), 77, 30, 0, {}), FourCCTag("AVC1")},
    // In a transport stream the extradata is Annex B, copied as it is.
    {"H264InMpegTs", AV_CODEC_ID_H264, "mpegts", kAnnexB, 100, 31, MEDIASUBTYPE_H264, FORMAT_MPEG2Video,
     Mpeg2Block(Made(40, FourCCTag("H264")), 100, 31, 0, kAnnexB), FourCCTag("AVC1")},
    {"Mpeg4WithExtradata", AV_CODEC_ID_MPEG4, "avi", kTenBytes, 0, 1, Sub("FMP4"), FORMAT_VideoInfo,
     VihBlock(Made(50, FourCCTag("FMP4")), kTenBytes), FourCCTag("FMP4")},
    {"H263IKeepsTheH263Subtype", AV_CODEC_ID_H263I, "avi", {}, -99, -99, MEDIASUBTYPE_H263, FORMAT_VideoInfo,
     VihBlock(Made(40, FourCCTag("I263"))), FourCCTag("I263")},
    // No tag in the tables nor a type of its own: the container's tag is dropped too.
    {"CodecWithoutTag", AV_CODEC_ID_HAP, "mov,mp4,m4a,3gp,3g2,mj2", {}, 0, -99, FourCCSubtype(0),
     FORMAT_VideoInfo, VihBlock(Made(40, 0)), 0},
};

class VideoTypes : public ::testing::TestWithParam<VideoCase> {};

TEST_P(VideoTypes, HeaderAndFormatBlock)
{
    const VideoCase& c = GetParam();
    MadeStream s(AVMEDIA_TYPE_VIDEO, c.id);
    s.Par()->width = 320;
    s.Par()->height = 240;
    s.Par()->bit_rate = 1500000;
    s.Par()->bits_per_coded_sample = 24;
    s.Par()->profile = c.profile;
    s.Par()->level = c.level;
    s.Par()->codec_tag = kContainerTag;
    s.Get()->r_frame_rate = AVRational{25, 1};
    s.SetExtradata(c.extradata);

    HRESULT hr = E_UNEXPECTED;
    CStreamInfo info(s.Get(), c.container, &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(info.containerFormat, c.container);
    ExpectHeader(info.mtype, VideoType(c.subtype, c.formattype));
    EXPECT_TRUE(BlockIs(info.mtype, c.block));
    EXPECT_EQ(s.Par()->codec_tag, c.codecTag);
    ExpectOlderType(info, VideoType(c.olderSubtype, c.formattype), c.block);
}

INSTANTIATE_TEST_SUITE_P(Made, VideoTypes, ::testing::ValuesIn(kVideoCases),
                         [](const ::testing::TestParamInfo<VideoCase>& info) { return TestName(info.param.name); });

// 10,000,000 over the frame rate in single precision, cut toward zero; no
// frame rate gives 0.
TEST(VideoFrameDuration, FromTheStreamsFrameRate)
{
    struct Case {
        AVRational rate;
        REFERENCE_TIME avgTimePerFrame;
    };
    const Case cases[] = {
        {{25, 1}, 400000},     {{24000, 1001}, 417083}, {{30000, 1001}, 333666}, {{1, 1}, 10000000},
        {{0, 1}, 0},           {{5, 0}, 0},             {{0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate.num) + "/" + std::to_string(c.rate.den));
        EXPECT_EQ(AverageTimePerFrame(c.rate), c.avgTimePerFrame);

        MadeStream s(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_MPEG4);
        s.Get()->r_frame_rate = c.rate;
        HRESULT hr = E_UNEXPECTED;
        CStreamInfo info(s.Get(), "avi", &hr);
        ASSERT_EQ(hr, S_OK);
        ASSERT_GE(info.mtype.cbFormat, 88u);
        EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER*>(info.mtype.pbFormat)->AvgTimePerFrame,
                  c.avgTimePerFrame);
    }
}

// The parameter sets of an AVC record, each with its 2-byte length, SPS
// first; a unit that runs past the record ends its pass.
TEST(AvcParamSets, CopiesWholeUnitsWithinTheRecord)
{
    struct Case {
        const char* what;
        Bytes record;
        Bytes sets;
    };
    const Case cases[] = {
        {"one SPS of 20 and one PPS of 4 bytes", AvcRecord(0xFF), AvcParamSets()},
        {"two SPS, then a PPS count of 0xE1 over two PPS: only the low five bits count",
         {0x01, 0x64, 0x00, 0x1F, 0xFF, 0x02, 0x00, 0x01, 0xA1, 0x00, 0x02, 0xB1, 0xB2, 0xE1, 0x00, 0x01, 0xC1,
          0x00, 0x01, 0xD1},
         {0x00, 0x01, 0xA1, 0x00, 0x02, 0xB1, 0xB2, 0x00, 0x01, 0xC1}},
        {"shorter than its header", {0x01, 0x64, 0x00, 0x1F}, {}},
        {"no parameter sets", {0x01, 0x64, 0x00, 0x1F, 0xFF, 0xE0, 0x00}, {}},
        {"SPS running past the end", Concat({{0x01, 0x64, 0x00, 0x1F, 0xFF, 0xE1, 0x00, 0x14}, Counting(10, 1)}),
         {}},
        {"second SPS running past the end",
         {0x01, 0x64, 0x00, 0x1F, 0xFF, 0xE2, 0x00, 0x02, 0xAA, 0xBB, 0x00, 0x09, 0xCC},
         {0x00, 0x02, 0xAA, 0xBB}},
        {"SPS ending with the record, no PPS count",
         {0x01, 0x64, 0x00, 0x1F, 0xFF, 0xE1, 0x00, 0x02, 0xAA, 0xBB},
         {0x00, 0x02, 0xAA, 0xBB}},
        {"PPS running past the end",
         {0x01, 0x64, 0x00, 0x1F, 0xFF, 0xE1, 0x00, 0x01, 0xAA, 0x01, 0x00, 0x05, 0xBB},
         {0x00, 0x01, 0xAA}},
    };
    constexpr BYTE kUntouched = 0xCC;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes dest(c.record.size() + 8, kUntouched);
        const ULONG written = ExtractAVCParamSets(c.record.data(), dest.data(), ULONG(c.record.size()));
        ASSERT_EQ(written, c.sets.size());
        EXPECT_EQ(Bytes(dest.begin(), dest.begin() + written), c.sets);
        EXPECT_EQ(Bytes(dest.begin() + written, dest.end()), Bytes(dest.size() - written, kUntouched));
    }
}

struct AudioCase {
    const char* name;
    AVCodecID id;
    int channels;
    int sampleRate;
    int64_t bitRate;
    int blockAlign;
    int bitsPerCodedSample;
    AVSampleFormat sampleFormat;
    Bytes extradata;
    GUID subtype;
    ULONG sampleSize;
    Bytes block;
    GUID olderSubtype = GUID_NULL; // offered second with the same block; GUID_NULL: none
    Bytes olderBlock = {};         // the older type's block where it differs
};

void PrintTo(const AudioCase& c, std::ostream* os) { *os << c.name; }

const Bytes kAacConfig = {0x12, 0x10};

const AudioCase kAudioCases[] = {
    // No block alignment given: bits times channels over eight.
    {"Pcm16Stereo", AV_CODEC_ID_PCM_S16LE, 2, 44100, 1411200, 0, 16, AV_SAMPLE_FMT_S16, {}, FourCCSubtype(1), 1,
     WaveBlock(0x0001, 2, 44100, 176400, 4, 16)},
    {"PcmWithItsOwnBlockAlign", AV_CODEC_ID_PCM_S16LE, 2, 44100, 1411200, 6, 16, AV_SAMPLE_FMT_S16, {},
     FourCCSubtype(1), 1, WaveBlock(0x0001, 2, 44100, 176400, 6, 16)},
    // MPEG audio that the container gave no block for: the blocks documented for
    // its tags, wBitsPerSample 0, samples of 256000 bytes. MP3: nBlockAlign 1,
    // MPEGLAYER3_ID_MPEG, padding as ISO says, frames of 144 x 96000 / 48000 bytes.
    {"Mp3Float", AV_CODEC_ID_MP3, 2, 48000, 96000, 0, 0, AV_SAMPLE_FMT_FLTP, {}, FourCCSubtype(0x55), 256000,
     WaveBlock(0x0055, 2, 48000, 12000, 1, 0, MpegLayer3WaveFields(1, 0, 288, 1, 0))},
    // MPEG-2's half rates: frames of 576 samples, 72 x 32000 / 22050 bytes rounded down.
    {"Mp3HalfRate", AV_CODEC_ID_MP3, 1, 22050, 32000, 0, 0, AV_SAMPLE_FMT_FLTP, {}, FourCCSubtype(0x55), 256000,
     WaveBlock(0x0055, 1, 22050, 4000, 1, 0, MpegLayer3WaveFields(1, 0, 104, 1, 0))},
    // No bit rate: frames of any length.
    {"Mp3WithoutBitRate", AV_CODEC_ID_MP3, 2, 48000, 0, 0, 0, AV_SAMPLE_FMT_FLTP, {}, FourCCSubtype(0x55), 256000,
     WaveBlock(0x0055, 2, 48000, 0, 1, 0, MpegLayer3WaveFields(1, 0, 1, 1, 0))},
    // Layer 2 at an MPEG-1 rate: frames of 144 x 128000 / 48000 = 384 bytes,
    // ACM_MPEG_LAYER2, ACM_MPEG_STEREO, no emphasis (1), ACM_MPEG_ID_MPEG1.
    {"Mp2Planar16", AV_CODEC_ID_MP2, 2, 48000, 128000, 0, 0, AV_SAMPLE_FMT_S16P, {}, FourCCSubtype(0x50), 256000,
     WaveBlock(0x0050, 2, 48000, 16000, 384, 0, Mpeg1WaveFields(2, 128000, 1, 0, 1, 0x10))},
    // Mono at a half rate: ACM_MPEG_SINGLECHANNEL and no MPEG-1 flag.
    {"Mp2HalfRateMono", AV_CODEC_ID_MP2, 1, 24000, 64000, 0, 0, AV_SAMPLE_FMT_S16P, {}, FourCCSubtype(0x50), 256000,
     WaveBlock(0x0050, 1, 24000, 8000, 384, 0, Mpeg1WaveFields(2, 64000, 8, 0, 1, 0))},
    // Layer 1 counts 4-byte slots: 4 x (12 x 192000 / 44100 rounded down) = 208 bytes.
    {"Mp1", AV_CODEC_ID_MP1, 2, 44100, 192000, 0, 0, AV_SAMPLE_FMT_S16P, {}, FourCCSubtype(0x50), 256000,
     WaveBlock(0x0050, 2, 44100, 24000, 208, 0, Mpeg1WaveFields(1, 192000, 1, 0, 1, 0x10))},
    // The container's own extension (an AVI's MPEG1WAVEFORMAT) stays as it came,
    // with the bit count of the sample format.
    {"Mp2WithTheContainersBlock", AV_CODEC_ID_MP2, 2, 48000, 128000, 0, 0, AV_SAMPLE_FMT_S16P,
     Mpeg1WaveFields(2, 128000, 1, 0, 1, 0x10), FourCCSubtype(0x50), 256000,
     WaveBlock(0x0050, 2, 48000, 16000, 4, 16, Mpeg1WaveFields(2, 128000, 1, 0, 1, 0x10))},
    // GSM 6.10: 320 samples in blocks of 65 bytes, 8000 x 65 / 320 bytes a
    // second, wBitsPerSample 0, with or without the container's extension.
    {"Gsm610", AV_CODEC_ID_GSM_MS, 1, 8000, 13000, 65, 0, AV_SAMPLE_FMT_S16, {0x40, 0x01}, FourCCSubtype(0x31),
     256000, WaveBlock(0x0031, 1, 8000, 1625, 65, 0, {0x40, 0x01})},
    {"Gsm610WithoutExtradata", AV_CODEC_ID_GSM_MS, 1, 8000, 0, 0, 0, AV_SAMPLE_FMT_S16, {}, FourCCSubtype(0x31),
     256000, WaveBlock(0x0031, 1, 8000, 1625, 65, 0, {0x40, 0x01})},
    // Compressed: the bit count of the sample format, samples of 256000 bytes.
    {"Ac3", AV_CODEC_ID_AC3, 6, 48000, 448000, 0, 0, AV_SAMPLE_FMT_FLTP, {}, MEDIASUBTYPE_DOLBY_AC3, 256000,
     WaveBlock(0x2000, 6, 48000, 56000, 24, 32)},
    // TrueHD has no tag of its own; as AC-3 it is offered only second.
    {"TrueHd", AV_CODEC_ID_TRUEHD, 8, 48000, 0, 0, 0, AV_SAMPLE_FMT_S32, {}, MEDIASUBTYPE_DOLBY_TRUEHD, 256000,
     WaveBlock(0x0000, 8, 48000, 0, 32, 32), MEDIASUBTYPE_DOLBY_AC3},
    {"Eac3", AV_CODEC_ID_EAC3, 2, 48000, 192000, 0, 0, AV_SAMPLE_FMT_FLTP, {}, MEDIASUBTYPE_DOLBY_DDPLUS, 256000,
     WaveBlock(WORD(FourCCTag("EAC3") & 0xFFFF), 2, 48000, 24000, 8, 32), Sub("EAC3"),
     // The FourCC type names 'EAC3' in SubFormat (offset 24) of WAVEFORMATEXTENSIBLE.
     WaveBlock(WAVE_FORMAT_EXTENSIBLE, 2, 48000, 24000, 8, 32,
               Concat({LittleEndian({{32, 2}, {SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT, 4}}),
                       LittleEndian({{FourCCTag("EAC3"), 4}, {0x0000, 2}, {0x0010, 2}}),
                       {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}))},
    {"AacWithConfig", AV_CODEC_ID_AAC, 2, 48000, 128000, 0, 0, AV_SAMPLE_FMT_FLTP, kAacConfig,
     MEDIASUBTYPE_RAW_AAC1, 256000, WaveBlock(0x00FF, 2, 48000, 16000, 8, 32, kAacConfig)},
    // The subtype of the format tag 0x2001 (WAVE_FORMAT_DTS2), then the older DTS subtype.
    {"Dts", AV_CODEC_ID_DTS, 6, 48000, 1536000, 0, 0, AV_SAMPLE_FMT_FLTP, {}, FourCCSubtype(0x2001), 256000,
     WaveBlock(0x2001, 6, 48000, 192000, 24, 32), MEDIASUBTYPE_DTS},
    {"Vorbis", AV_CODEC_ID_VORBIS, 2, 44100, 0, 0, 0, AV_SAMPLE_FMT_FLTP, kTenBytes, MEDIASUBTYPE_Vorbis, 256000,
     WaveBlock(0x6771, 2, 44100, 0, 8, 32, kTenBytes)},
    {"CodecWithoutTag", AV_CODEC_ID_APE, 2, 48000, 0, 0, 0, AV_SAMPLE_FMT_S16P, {}, FourCCSubtype(0), 256000,
     WaveBlock(0x0000, 2, 48000, 0, 4, 16)},
    // Neither a bit count nor a sample format: nothing to derive, nothing to trip on.
    {"NoSampleFormat", AV_CODEC_ID_AC3, 2, 48000, 0, 0, 0, AV_SAMPLE_FMT_NONE, {}, MEDIASUBTYPE_DOLBY_AC3, 256000,
     WaveBlock(0x2000, 2, 48000, 0, 0, 0)},
};

class AudioTypes : public ::testing::TestWithParam<AudioCase> {};

TEST_P(AudioTypes, HeaderAndFormatBlock)
{
    const AudioCase& c = GetParam();
    MadeStream s(AVMEDIA_TYPE_AUDIO, c.id);
    av_channel_layout_default(&s.Par()->ch_layout, c.channels);
    s.Par()->sample_rate = c.sampleRate;
    s.Par()->bit_rate = c.bitRate;
    s.Par()->block_align = c.blockAlign;
    s.Par()->bits_per_coded_sample = c.bitsPerCodedSample;
    s.Par()->format = c.sampleFormat;
    s.Par()->codec_tag = kContainerTag;
    s.SetExtradata(c.extradata);

    HRESULT hr = E_UNEXPECTED;
    CStreamInfo info(s.Get(), "matroska,webm", &hr);
    ASSERT_EQ(hr, S_OK);
    ExpectHeader(info.mtype, AudioType(c.subtype, c.sampleSize));
    EXPECT_TRUE(BlockIs(info.mtype, c.block));
    EXPECT_EQ(s.Par()->codec_tag, CodecGetTag(audioTagLists, c.id));
    ExpectOlderType(info, AudioType(c.olderSubtype, c.sampleSize), c.olderBlock.empty() ? c.block : c.olderBlock);
}

INSTANTIATE_TEST_SUITE_P(Made, AudioTypes, ::testing::ValuesIn(kAudioCases),
                         [](const ::testing::TestParamInfo<AudioCase>& info) { return TestName(info.param.name); });

// Every offered audio type names one format twice, in its subtype and in its
// block: a FourCC subtype ({tag-0000-0010-8000-00AA00389B71}) is wFormatTag, or,
// for WAVE_FORMAT_EXTENSIBLE, SubFormat (Microsoft's convention for format tags).
TEST(AudioTypes, SubtypeAndFormatTagAgree)
{
    const GUID base = FourCCSubtype(0);
    for (const CodecTagRow* const* list = audioTagLists; *list; ++list) {
        for (const CodecTagRow* row = *list; row->id != AV_CODEC_ID_NONE; ++row) {
            SCOPED_TRACE(avcodec_get_name(row->id));
            MadeStream s(AVMEDIA_TYPE_AUDIO, row->id);
            av_channel_layout_default(&s.Par()->ch_layout, 2);
            s.Par()->sample_rate = 48000;
            s.Par()->format = AV_SAMPLE_FMT_S16;
            HRESULT hr = E_UNEXPECTED;
            CStreamInfo info(s.Get(), "matroska,webm", &hr);
            ASSERT_EQ(hr, S_OK);
            for (const CMediaType& mt : info.OfferedTypes()) {
                ASSERT_GE(mt.cbFormat, sizeof(WAVEFORMATEX));
                const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
                GUID named = FourCCSubtype(wfx->wFormatTag);
                if (wfx->wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
                    ASSERT_GE(mt.cbFormat, sizeof(WAVEFORMATEXTENSIBLE));
                    named = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(mt.pbFormat)->SubFormat;
                }
                const bool bFourCCSubtype = std::memcmp(&mt.subtype.Data2, &base.Data2, 12) == 0;
                if (bFourCCSubtype) {
                    EXPECT_TRUE(mt.subtype == named) << std::hex << mt.subtype.Data1 << " / " << named.Data1;
                }
            }
        }
    }
}

TEST(SubtitleTypes, SubtypeByCodecTeletextRefused)
{
    struct Case {
        AVCodecID id;
        GUID subtype;
    };
    const Case cases[] = {
        {AV_CODEC_ID_DVD_SUBTITLE, MEDIASUBTYPE_VOBSUB},
        {AV_CODEC_ID_DVB_SUBTITLE, MEDIASUBTYPE_DVB_SUBTITLES},
        {AV_CODEC_ID_TEXT, MEDIASUBTYPE_UTF8},
        {AV_CODEC_ID_SUBRIP, MEDIASUBTYPE_UTF8},
        {AV_CODEC_ID_SSA, MEDIASUBTYPE_SSA},
        {AV_CODEC_ID_ASS, MEDIASUBTYPE_SSA},
        {AV_CODEC_ID_HDMV_PGS_SUBTITLE, MEDIASUBTYPE_HDMVSUB},
        // Plain text once mov_text has lost its framing on the way.
        {AV_CODEC_ID_MOV_TEXT, MEDIASUBTYPE_UTF8},
        {AV_CODEC_ID_WEBVTT, MEDIASUBTYPE_UTF8},
        // Offered, with no subtype of its own.
        {AV_CODEC_ID_XSUB, GUID_NULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(avcodec_get_name(c.id));
        MadeStream s(AVMEDIA_TYPE_SUBTITLE, c.id);
        HRESULT hr = E_UNEXPECTED;
        CStreamInfo info(s.Get(), "matroska,webm", &hr);
        ASSERT_EQ(hr, S_OK);
        ExpectHeader(info.mtype, SubtitleType(c.subtype));
        EXPECT_TRUE(BlockIs(info.mtype, SubtitleBlock("", "")));
    }

    MadeStream teletext(AVMEDIA_TYPE_SUBTITLE, AV_CODEC_ID_DVB_TELETEXT);
    HRESULT hr = S_OK;
    CStreamInfo info(teletext.Get(), "mpegts", &hr);
    EXPECT_EQ(hr, E_FAIL);
}

TEST(SubtitleTypes, LanguageAndTitleAreCutToTheirFields)
{
    struct Case {
        const char* what;
        const char* language; // null: no tag
        std::string title;    // empty: no tag
        Bytes extradata;
        Bytes block;
    };
    const std::string longTitle = std::string(150, 'T') + std::string(150, 'u');
    // U+1F600 127 times, in UTF-8 and in UTF-16.
    std::string kGrinning127;
    std::u16string kGrinning127Wide;
    for (int i = 0; i < 127; ++i) {
        kGrinning127 += "\xF0\x9F\x98\x80";
        kGrinning127Wide += u"\xD83D\xDE00";
    }
    const Case cases[] = {
        {"seven letters and 300 characters", "english", longTitle, {},
         SubtitleBlock("eng", longTitle.substr(0, 255))},
        {"exactly three letters, extradata behind", "fre", "Forced", kTenBytes,
         SubtitleBlock("fre", "Forced", kTenBytes)},
        // The title is UTF-8 (U+00E9 is the Latin-1 byte E9 widened); bytes
        // that are not UTF-8 widen each to the character of its value.
        {"two letters, UTF-8 title", "de", "Caf\xC3\xA9", {}, SubtitleBlock("de", "Caf\xE9")},
        {"a title that is not UTF-8", "de", "Caf\xE9 cr\xE8me", {}, SubtitleBlock("de", "Caf\xE9 cr\xE8me")},
        // 255 UTF-16 units: "a" and 127 pairs fit; "ab" and 127 pairs lose
        // the whole last pair, not half of it.
        {"surrogate pairs up to the limit", "de", "a" + kGrinning127, {},
         SubtitleBlock("de", u"a" + kGrinning127Wide)},
        {"a surrogate pair across the limit", "de", "ab" + kGrinning127, {},
         SubtitleBlock("de", u"ab" + kGrinning127Wide.substr(0, 252))},
        {"no tags", nullptr, "", {}, SubtitleBlock("", "")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MadeStream s(AVMEDIA_TYPE_SUBTITLE, AV_CODEC_ID_SUBRIP);
        if (c.language) {
            s.SetMetadata("language", c.language);
        }
        if (!c.title.empty()) {
            s.SetMetadata("title", c.title);
        }
        s.SetExtradata(c.extradata);
        HRESULT hr = E_UNEXPECTED;
        CStreamInfo info(s.Get(), "matroska,webm", &hr);
        ASSERT_EQ(hr, S_OK);
        EXPECT_TRUE(BlockIs(info.mtype, c.block));
    }
}

TEST(StreamKinds, DataAndAttachmentStreamsAreRefused)
{
    for (AVMediaType type : {AVMEDIA_TYPE_DATA, AVMEDIA_TYPE_ATTACHMENT, AVMEDIA_TYPE_UNKNOWN}) {
        SCOPED_TRACE(int(type));
        MadeStream s(type, AV_CODEC_ID_NONE);
        HRESULT hr = S_OK;
        CStreamInfo info(s.Get(), "matroska,webm", &hr);
        EXPECT_EQ(hr, E_FAIL);
        ExpectHeader(info.mtype, {GUID_NULL, GUID_NULL, GUID_NULL, TRUE, FALSE, 1});
        EXPECT_EQ(info.mtype.cbFormat, 0u);
        EXPECT_EQ(info.mtype.pbFormat, nullptr);
    }
}

TEST(StreamKinds, FormatBlockWithoutMemoryIsOutOfMemory)
{
    struct Case {
        const char* what;
        AVMediaType type;
        AVCodecID id;
        const char* container;
    };
    const Case cases[] = {
        {"VIDEOINFOHEADER", AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_MPEG4, "avi"},
        {"VIDEOINFOHEADER2", AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_VC1, "mpegts"},
        {"MPEG1VIDEOINFO", AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_MPEG1VIDEO, "mpeg"},
        {"MPEG2VIDEOINFO", AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264, "matroska,webm"},
        {"WAVEFORMATEX", AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AAC, "matroska,webm"},
        {"SUBTITLEINFO", AVMEDIA_TYPE_SUBTITLE, AV_CODEC_ID_ASS, "matroska,webm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MadeStream s(c.type, c.id);
        s.SetExtradata(AvcRecord(0xFF));
        HRESULT hr = S_OK;
        OrvaTestFailTaskMemAllocs(1);
        CStreamInfo info(s.Get(), c.container, &hr);
        OrvaTestFailTaskMemAllocs(0);
        EXPECT_EQ(hr, E_OUTOFMEMORY);
    }
}

// ---- the fixtures' streams after Load -----------------------------------------------------

// The extradata that libavformat reports, of the size the fixture was made with.
Bytes Extradata(const AVCodecParameters* par, int size)
{
    EXPECT_EQ(par->extradata_size, size);
    return par->extradata_size > 0 ? Bytes(par->extradata, par->extradata + par->extradata_size) : Bytes();
}

DWORD BitRate(const AVCodecParameters* par) { return DWORD(par->bit_rate); }

// The SPS and PPS of the fixtures' 45-byte avcC record (one SPS of 25 bytes
// at byte 6, one PPS of 5 bytes at byte 34), each with its length.
Bytes FixtureAvcParamSets(const AVCodecParameters* par)
{
    const Bytes record = Extradata(par, 45);
    if (record.size() != 45) {
        return {};
    }
    EXPECT_EQ(record[5] & 0x1F, 1);
    EXPECT_EQ(record[33] & 0x1F, 1);
    return Concat({Slice(record.data(), 6, 2 + 25), Slice(record.data(), 34, 2 + 5)});
}

using BlockFor = std::function<Bytes(const AVCodecParameters*)>;

struct FixtureCase {
    const char* file;
    int type;
    size_t listPos;
    int streamIndex;
    TypeHeader header;
    BlockFor block;
    uint32_t codecTag; // in the stream after the open
    GUID olderSubtype = GUID_NULL; // offered second with the same block; GUID_NULL: none
    Bytes olderBlock = {};         // the older type's block where it differs
};

void PrintTo(const FixtureCase& c, std::ostream* os)
{
    *os << c.file << " type " << c.type << " entry " << c.listPos;
}

// H.264 High@1.3 320x240 25 fps from an avcC record, as the Matroska fixtures hold it.
const BlockFor kMkvH264 = [](const AVCodecParameters* par) {
    return Mpeg2Block({320, 240, 0, 400000, 40, 0, FourCCTag("AVC1"), 0}, 100, 13, 4, FixtureAvcParamSets(par));
};
// The same stream in MP4, where the library knows its bit rate and bit count.
const BlockFor kMp4H264 = [](const AVCodecParameters* par) {
    return Mpeg2Block({320, 240, BitRate(par), 400000, 40, 24, FourCCTag("AVC1"), 230400}, 100, 13, 4,
                      FixtureAvcParamSets(par));
};
// AAC-LC stereo 48 kHz in Matroska: 32 coded bits, no bit rate.
const BlockFor kMkvAac = [](const AVCodecParameters* par) {
    return WaveBlock(0x00FF, 2, 48000, 0, 8, 32, Extradata(par, 5));
};
// MPEG-2 Main@High 64x48 with a 22-byte sequence header, in the generated transport streams.
const BlockFor kSmallMpeg2 = [](const AVCodecParameters* par) {
    return Mpeg2Block({64, 48, 0, 400000, 40, 0, FourCCTag("mpg2"), 0}, 4, 8, 0, Extradata(par, 22));
};
// MP2 stereo 48 kHz 128 kb/s with no block from the container: MPEG1WAVEFORMAT,
// frames of 144 x 128000 / 48000 bytes.
const BlockFor kMp2Block = [](const AVCodecParameters*) {
    return WaveBlock(0x0050, 2, 48000, 16000, 384, 0, Mpeg1WaveFields(2, 128000, 1, 0, 1, 0x10));
};

const TypeHeader kAvc1 = VideoType(MEDIASUBTYPE_AVC1, FORMAT_MPEG2Video);
const TypeHeader kMpg2 = VideoType(MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video);
const TypeHeader kAac = AudioType(MEDIASUBTYPE_RAW_AAC1, 1);
const TypeHeader kMp2 = AudioType(FourCCSubtype(0x50), 256000);

const FixtureCase kFixtureCases[] = {
    {"h264_aac.mkv", kStreamVideo, 0, 0, kAvc1, kMkvH264, FourCCTag("AVC1")},
    {"h264_aac.mkv", kStreamAudio, 0, 1, kAac, kMkvAac, 0x00FF},
    {"chapters.mkv", kStreamVideo, 0, 0, kAvc1, kMkvH264, FourCCTag("AVC1")},
    {"chapters.mkv", kStreamAudio, 0, 1, kAac, kMkvAac, 0x00FF},
    {"truncated.mkv", kStreamVideo, 0, 0, kAvc1, kMkvH264, FourCCTag("AVC1")},
    {"truncated.mkv", kStreamAudio, 0, 1, kAac, kMkvAac, 0x00FF},
    {"h264_aac.mp4", kStreamVideo, 0, 0, kAvc1, kMp4H264, FourCCTag("AVC1")},
    {"h264_aac.mp4", kStreamAudio, 0, 1, kAac,
     [](const AVCodecParameters* par) {
         return WaveBlock(0x00FF, 2, 48000, DWORD(par->bit_rate / 8), 4, 16, Extradata(par, 5));
     },
     0x00FF},
    {"subs_movtext.mp4", kStreamVideo, 0, 0, kAvc1, kMp4H264, FourCCTag("AVC1")},
    // H.264 in a transport stream: Annex B extradata verbatim, the stream keeps the table's tag.
    {"h264_mp2.ts", kStreamVideo, 0, 0, VideoType(MEDIASUBTYPE_H264, FORMAT_MPEG2Video),
     [](const AVCodecParameters* par) {
         return Mpeg2Block({320, 240, 0, 400000, 40, 0, FourCCTag("H264"), 0}, 100, 13, 0, Extradata(par, 35));
     },
     FourCCTag("AVC1")},
    {"h264_mp2.ts", kStreamAudio, 0, 1, kMp2, kMp2Block, 0x0050},
    {"mpeg1_mp2.mpg", kStreamVideo, 0, 0, VideoType(MEDIASUBTYPE_MPEG1Payload, FORMAT_MPEGVideo),
     [](const AVCodecParameters* par) {
         return Mpeg1Block({320, 240, BitRate(par), 400000, 40, 0, FourCCTag("mpg1"), 0}, Extradata(par, 12));
     },
     FourCCTag("mpg1")},
    {"mpeg1_mp2.mpg", kStreamAudio, 0, 1, kMp2, kMp2Block, 0x0050},
    {"mpeg2_ac3.ts", kStreamVideo, 0, 0, kMpg2,
     [](const AVCodecParameters* par) {
         return Mpeg2Block({320, 240, 0, 400000, 40, 0, FourCCTag("mpg2"), 0}, 4, 8, 0, Extradata(par, 22));
     },
     FourCCTag("mpg2"), Sub("mpg2")},
    {"mpeg2_ac3.ts", kStreamAudio, 0, 1, AudioType(MEDIASUBTYPE_DOLBY_AC3, 256000),
     [](const AVCodecParameters*) { return WaveBlock(0x2000, 2, 48000, 24000, 8, 32); }, 0x2000},
    {"mpeg4_mp3.avi", kStreamVideo, 0, 0, VideoType(Sub("FMP4"), FORMAT_VideoInfo),
     [](const AVCodecParameters* par) {
         return VihBlock({320, 240, BitRate(par), 400000, 70, 24, FourCCTag("FMP4"), 230400}, Extradata(par, 30));
     },
     FourCCTag("FMP4")},
    // MP3 in AVI: the container's block alignment and its 12-byte MPEGLAYER3 extension.
    {"mpeg4_mp3.avi", kStreamAudio, 0, 1, AudioType(FourCCSubtype(0x55), 256000),
     [](const AVCodecParameters* par) { return WaveBlock(0x0055, 2, 48000, 12000, 1152, 32, Extradata(par, 12)); },
     0x0055},
    // Codecs that the tag tables predate: VP9 as "VP90", Opus as WAVE_FORMAT_OPUS with its OpusHead.
    {"vp9_opus.webm", kStreamVideo, 0, 0, VideoType(Sub("VP90"), FORMAT_VideoInfo),
     [](const AVCodecParameters*) { return VihBlock({320, 240, 0, 400000, 40, 0, FourCCTag("VP90"), 0}); },
     FourCCTag("VP90")},
    {"vp9_opus.webm", kStreamAudio, 0, 1, AudioType(FourCCSubtype(0x704F), 1),
     [](const AVCodecParameters* par) { return WaveBlock(0x704F, 2, 48000, 0, 4, 16, Extradata(par, 19)); },
     0x704F},
    {"flv1_mp3.flv", kStreamVideo, 0, 1, VideoType(Sub("FLV1"), FORMAT_VideoInfo2),
     [](const AVCodecParameters*) { return Vih2Block({320, 240, 200000, 400000, 40, 0, FourCCTag("FLV1"), 0}); },
     FourCCTag("FLV1")},
    // MP3 with no block from FLV: MPEGLAYER3WAVEFORMAT, frames of 144 x 96000 / 44100 bytes.
    {"flv1_mp3.flv", kStreamAudio, 0, 0, AudioType(FourCCSubtype(0x55), 1),
     [](const AVCodecParameters*) {
         return WaveBlock(0x0055, 2, 44100, 12000, 1, 0, MpegLayer3WaveFields(1, 0, 313, 1, 0));
     },
     0x0055},
    {"pcm_s16.wav", kStreamAudio, 0, 0, AudioType(FourCCSubtype(1), 1),
     [](const AVCodecParameters*) { return WaveBlock(0x0001, 2, 44100, 176400, 4, 16); }, 0x0001},
    {"aac_only.m4a", kStreamAudio, 0, 0, kAac,
     [](const AVCodecParameters* par) {
         return WaveBlock(0x00FF, 1, 48000, DWORD(par->bit_rate / 8), 2, 16, Extradata(par, 5));
     },
     0x00FF},
    {"multi.mkv", kStreamVideo, 0, 0, kAvc1, kMkvH264, FourCCTag("AVC1")},
    {"multi.mkv", kStreamAudio, 0, 1, kAac, kMkvAac, 0x00FF},
    // AC-3 with 32 coded bits: not the compressed sample size.
    {"multi.mkv", kStreamAudio, 1, 2, AudioType(MEDIASUBTYPE_DOLBY_AC3, 1),
     [](const AVCodecParameters*) { return WaveBlock(0x2000, 2, 48000, 16000, 8, 32); }, 0x2000},
    {"multi.mkv", kStreamSubtitle, 1, 3, SubtitleType(MEDIASUBTYPE_UTF8),
     [](const AVCodecParameters*) { return SubtitleBlock("eng", ""); }, 0},
    {"multi.mkv", kStreamSubtitle, 2, 4, SubtitleType(MEDIASUBTYPE_SSA),
     [](const AVCodecParameters* par) { return SubtitleBlock("fre", "", Extradata(par, 510)); }, 0},
    {"subs_only.mkv", kStreamSubtitle, 1, 0, SubtitleType(MEDIASUBTYPE_UTF8),
     [](const AVCodecParameters*) { return SubtitleBlock("eng", ""); }, 0},
    // mov_text as UTF-8 text; subtitle tags are not looked up: the container's stays.
    {"subs_movtext.mp4", kStreamSubtitle, 1, 1, SubtitleType(MEDIASUBTYPE_UTF8),
     [](const AVCodecParameters* par) { return SubtitleBlock("eng", "", Extradata(par, 68)); }, FourCCTag("tx3g")},
    {"ts_subtitles.ts", kStreamVideo, 0, 0, kMpg2, kSmallMpeg2, FourCCTag("mpg2"), Sub("mpg2")},
    {"ts_subtitles.ts", kStreamSubtitle, 1, 1, SubtitleType(MEDIASUBTYPE_DVB_SUBTITLES),
     [](const AVCodecParameters* par) { return SubtitleBlock("eng", "", Extradata(par, 5)); }, 0x0006},
    {"programs_empty0.ts", kStreamVideo, 0, 0, kMpg2, kSmallMpeg2, FourCCTag("mpg2"), Sub("mpg2")},
    {"programs_empty0.ts", kStreamAudio, 0, 1, kMp2, kMp2Block, 0x0050},
    {"programs_order.ts", kStreamAudio, 0, 3, AudioType(MEDIASUBTYPE_DOLBY_AC3, 256000),
     [](const AVCodecParameters*) { return WaveBlock(0x2000, 2, 48000, 16000, 8, 32); }, 0x2000},
    {"programs_order.ts", kStreamAudio, 1, 1, kMp2, kMp2Block, 0x0050},
    // Codecs of Windows' own decoders, the blocks as the files' headers give them.
    {"cinepak_adpcm_ms.avi", kStreamVideo, 0, 0, VideoType(Sub("cvid"), FORMAT_VideoInfo),
     [](const AVCodecParameters* par) {
         return VihBlock({160, 120, BitRate(par), 400000, 40, 24, FourCCTag("cvid"), 57600});
     },
     FourCCTag("cvid")},
    // MS ADPCM: 1024-byte blocks of 4-bit samples, the 32-byte ADPCMWAVEFORMAT extension.
    {"cinepak_adpcm_ms.avi", kStreamAudio, 0, 1, AudioType(FourCCSubtype(0x0002), 1),
     [](const AVCodecParameters* par) { return WaveBlock(0x0002, 2, 22050, 16000, 1024, 4, Extradata(par, 32)); },
     0x0002},
    {"adpcm_ima.wav", kStreamAudio, 0, 0, AudioType(FourCCSubtype(0x0011), 1),
     [](const AVCodecParameters* par) { return WaveBlock(0x0011, 2, 22050, 16000, 1024, 4, Extradata(par, 2)); },
     0x0011},
    {"alaw.wav", kStreamAudio, 0, 0, AudioType(FourCCSubtype(0x0006), 1),
     [](const AVCodecParameters*) { return WaveBlock(0x0006, 1, 8000, 8000, 1, 8); }, 0x0006},
    {"mulaw.wav", kStreamAudio, 0, 0, AudioType(FourCCSubtype(0x0007), 1),
     [](const AVCodecParameters*) { return WaveBlock(0x0007, 1, 8000, 8000, 1, 8); }, 0x0007},
    {"gsm_ms.wav", kStreamAudio, 0, 0, AudioType(FourCCSubtype(0x0031), 256000),
     [](const AVCodecParameters*) { return WaveBlock(0x0031, 1, 8000, 1625, 65, 0, {0x40, 0x01}); }, 0x0031},
    {"wmv2_wmav2.asf", kStreamVideo, 0, 0, VideoType(Sub("WMV2"), FORMAT_VideoInfo),
     [](const AVCodecParameters* par) {
         return VihBlock({320, 240, 0, 400000, 44, 24, FourCCTag("WMV2"), 230400}, Extradata(par, 4));
     },
     FourCCTag("WMV2")},
    {"wmv2_wmav2.asf", kStreamAudio, 0, 1, AudioType(FourCCSubtype(0x0161), 1),
     [](const AVCodecParameters* par) { return WaveBlock(0x0161, 2, 44100, 8000, 371, 16, Extradata(par, 10)); },
     0x0161},
    // MPEG-4 64x48 at one frame a second.
    {"chapters_ns.mkv", kStreamVideo, 0, 0, VideoType(Sub("FMP4"), FORMAT_VideoInfo),
     [](const AVCodecParameters* par) {
         return VihBlock({64, 48, 0, 10000000, 70, 0, FourCCTag("FMP4"), 0}, Extradata(par, 30));
     },
     FourCCTag("FMP4")},
};

using FixtureTypes = FilterPerCase<FixtureCase>;

TEST_P(FixtureTypes, MediaTypeOfTheListedStream)
{
    const FixtureCase& c = GetParam();
    const std::string path = FixturePath(c.file);
    const WString name(path.begin(), path.end());
    ASSERT_EQ(m_pFilter->Load(name.c_str(), nullptr), S_OK);

    const CStreamList& list = m_pFilter->Streams(c.type);
    ASSERT_LT(c.listPos, list.Size());
    const StreamEntry& e = list.At(c.listPos);
    ASSERT_EQ(e.streamIndex, c.streamIndex);
    const AVCodecParameters* par = m_pFilter->FormatContext()->streams[e.streamIndex]->codecpar;

    ExpectHeader(e.pStreamInfo->mtype, c.header);
    EXPECT_TRUE(BlockIs(e.pStreamInfo->mtype, c.block(par)));
    EXPECT_EQ(par->codec_tag, c.codecTag);
    TypeHeader older = c.header;
    older.subtype = c.olderSubtype;
    ExpectOlderType(*e.pStreamInfo, older, c.block(par));
}

std::string FixtureCaseName(const ::testing::TestParamInfo<FixtureCase>& info)
{
    static const char* const kTypes[] = {"video", "audio", "subtitle"};
    return TestName(info.param.file) + "_" + kTypes[info.param.type] + std::to_string(info.param.listPos);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureTypes, ::testing::ValuesIn(kFixtureCases), FixtureCaseName);

} // namespace
