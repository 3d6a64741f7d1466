// The picture as the file describes it, in the VIDEOINFOHEADER2 of every type
// that carries one: the display aspect ratio, the interlacing and the colour
// description. Each case lists what ffprobe reads from the fixture (checked
// against libavformat's open) and what Microsoft documents for those values.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "filter/orva_splitter.h"
#include "fixtures/fixture_path.h"
#include "media/stream_info.h"
#include "media/type_test_support.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace {

using namespace type_test;

// dwInterlaceFlags bits (AMINTERLACE_*), as documented for VIDEOINFOHEADER2.
constexpr DWORD kIsInterlaced = 0x01;
constexpr DWORD kField1First = 0x04;
constexpr DWORD kFieldPatBothRegular = 0x20;
constexpr DWORD kDisplayModeBobOrWeave = 0x80;
// A frame of both fields per sample, shown bob or weave.
constexpr DWORD kInterlacedFrames = kIsInterlaced | kFieldPatBothRegular | kDisplayModeBobOrWeave;

// What ffprobe prints for the stream (sample_aspect_ratio, display_aspect_ratio,
// field_order, color_range, color_space, color_primaries, color_transfer,
// chroma_location).
struct Probe {
    const char* sar;
    const char* dar;
    const char* fieldOrder;
    const char* range;
    const char* space;
    const char* primaries;
    const char* transfer;
    const char* chroma;
};

// Media Foundation's values for the colour fields; all 0 where no colour
// description is expected.
struct MfColour {
    DWORD range;     // MFNominalRange: 16_235 = 2, 0_255 = 1
    DWORD matrix;    // MFVideoTransferMatrix: BT709 1, BT601 2, BT2020_10 4
    DWORD primaries; // MFVideoPrimaries: BT709 2, BT2020 9
    DWORD transfer;  // MFVideoTransferFunction: 709 5, 2084 15, HLG 16
    DWORD chroma;    // MFVideoChromaSubsampling: MPEG2 (horizontally cosited, planes aligned) 5
};

struct PictureCase {
    const char* name;
    const char* file;
    Probe probe;
    std::vector<const GUID*> formatTypes; // of the offered types, in order
    DWORD interlaceFlags;
    MfColour colour;
};

void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

const GUID* const kMpeg2 = &FORMAT_MPEG2Video;
const GUID* const kVih2 = &FORMAT_VideoInfo2;
const GUID* const kVih = &FORMAT_VideoInfo;
constexpr MfColour kNoColour{0, 0, 0, 0, 0};

const PictureCase kPictureCases[] = {
    // Pixels that are not square.
    {"H264MatroskaWide", "aspect_h264.mkv",
     {"64:45", "16:9", "progressive", "unknown", "unknown", "unknown", "unknown", "left"},
     {kMpeg2}, 0, kNoColour},
    {"H264Mp4Pasp", "aspect_h264.mp4",
     {"64:45", "16:9", "progressive", "unknown", "unknown", "unknown", "unknown", "left"},
     {kMpeg2}, 0, kNoColour},
    {"ContainerOverCodec", "aspect_container.mkv",
     {"16:15", "4:3", "progressive", "unknown", "unknown", "unknown", "unknown", "left"}, {kMpeg2}, 0, kNoColour},
    {"Mpeg2TransportWide", "aspect_mpeg2.ts",
     {"64:45", "16:9", "progressive", "tv", "unknown", "unknown", "unknown", "left"},
     {kMpeg2, kMpeg2}, 0, kNoColour},
    // VIDEOINFOHEADER cannot say it: a VIDEOINFOHEADER2 comes first.
    {"Mpeg4AviPixelAspect", "aspect_mpeg4.avi",
     {"4:3", "16:9", "unknown", "unknown", "unknown", "unknown", "unknown", "left"},
     {kVih2, kVih}, 0, kNoColour},
    // Fields.
    {"TopFieldFirst", "interlaced_tff.ts", {"1:1", "1:1", "tt", "unknown", "unknown", "unknown", "unknown", "left"},
     {kMpeg2}, kInterlacedFrames | kField1First, kNoColour},
    {"BottomFieldFirst", "interlaced_bff.ts", {"1:1", "1:1", "bb", "unknown", "unknown", "unknown", "unknown", "left"},
     {kMpeg2}, kInterlacedFrames, kNoColour},
    // Stored bottom first, shown top first; and the other way round.
    {"TopShownFirst", "field_bt.mkv", {"1:1", "1:1", "bt", "unknown", "unknown", "unknown", "unknown", "left"},
     {kMpeg2}, kInterlacedFrames | kField1First, kNoColour},
    {"BottomShownFirst", "field_tb.mkv", {"1:1", "1:1", "tb", "unknown", "unknown", "unknown", "unknown", "left"},
     {kMpeg2}, kInterlacedFrames, kNoColour},
    // Colour.
    {"Hdr10", "color_hdr10.mkv", {"1:1", "1:1", "progressive", "tv", "bt2020nc", "bt2020", "smpte2084", "left"},
     {kMpeg2}, 0, {2, 4, 9, 15, 5}},
    {"Hlg", "color_hlg.mkv", {"1:1", "1:1", "progressive", "tv", "bt2020nc", "bt2020", "arib-std-b67", "left"},
     {kMpeg2}, 0, {2, 4, 9, 16, 5}},
    {"Bt709", "color_bt709.mp4", {"1:1", "1:1", "progressive", "tv", "bt709", "bt709", "bt709", "left"},
     {kMpeg2}, 0, {2, 1, 2, 5, 5}},
    // Primaries and transfer unstated: they stay unknown.
    {"FullRangeBt601", "color_full601.mkv",
     {"1:1", "1:1", "progressive", "pc", "smpte170m", "unknown", "unknown", "left"},
     {kMpeg2}, 0, {1, 2, 0, 0, 5}},
    // Nothing stated beyond what every decoder assumes: the blocks of before.
    {"PlainH264", "h264_aac.mkv", {"1:1", "4:3", "progressive", "unknown", "unknown", "unknown", "unknown", "left"},
     {kMpeg2}, 0, kNoColour},
    {"PlainMpeg2LimitedRange", "mpeg2_ac3.ts",
     {"1:1", "4:3", "progressive", "tv", "unknown", "unknown", "unknown", "left"},
     {kMpeg2, kMpeg2}, 0, kNoColour},
    {"PlainHevc", "hevc_opus.mkv", {"1:1", "4:3", "progressive", "tv", "unknown", "unknown", "unknown", "left"},
     {kMpeg2}, 0, kNoColour},
    {"PlainMpeg4", "mpeg4_mp3.avi", {"1:1", "4:3", "unknown", "unknown", "unknown", "unknown", "unknown", "left"},
     {kVih}, 0, kNoColour},
};

std::string Ratio(AVRational r) { return std::to_string(r.num) + ":" + std::to_string(r.den); }

const char* FieldOrderName(AVFieldOrder order)
{
    switch (order) {
    case AV_FIELD_PROGRESSIVE:
        return "progressive";
    case AV_FIELD_TT:
        return "tt";
    case AV_FIELD_BB:
        return "bb";
    case AV_FIELD_TB:
        return "tb";
    case AV_FIELD_BT:
        return "bt";
    default:
        return "unknown";
    }
}

// "16:9" as its two numbers.
void ParseRatio(const char* text, DWORD* x, DWORD* y)
{
    unsigned a = 0;
    unsigned b = 0;
    ASSERT_EQ(std::sscanf(text, "%u:%u", &a, &b), 2) << text;
    *x = a;
    *y = b;
}

// The DXVA_ExtendedFormat fields above the AMCONTROL flags, at the offsets
// Microsoft documents: SampleFormat 8 bits (the flags), VideoChromaSubsampling
// 4, NominalRange 3, VideoTransferMatrix 3, VideoLighting 4, VideoPrimaries 5,
// VideoTransferFunction 5.
DWORD ExpectedControlFlags(const MfColour& c)
{
    if (c.range == 0 && c.matrix == 0 && c.primaries == 0 && c.transfer == 0 && c.chroma == 0) {
        return 0;
    }
    constexpr DWORD kUsed = 0x01;
    constexpr DWORD kColorInfoPresent = 0x80;
    return kUsed | kColorInfoPresent | (c.chroma << 8) | (c.range << 12) | (c.matrix << 15) | (c.primaries << 22) |
           (c.transfer << 27);
}

using PictureTypes = FilterPerCase<PictureCase>;

TEST_P(PictureTypes, Vih2SaysWhatTheFileStates)
{
    const PictureCase& c = GetParam();
    const std::string path = FixturePath(c.file);

    // The fixture reads as the case says.
    AVFormatContext* raw = nullptr;
    ASSERT_GE(avformat_open_input(&raw, path.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(raw, nullptr), 0);
    AVStream* st = raw->streams[0];
    const AVCodecParameters* par = st->codecpar;
    const int width = par->width;
    const int height = par->height;
    AVRational sar = av_guess_sample_aspect_ratio(raw, st, nullptr);
    if (sar.num == 0) {
        sar = AVRational{1, 1}; // ffprobe prints an unknown ratio as 1:1 once decoded
    }
    EXPECT_EQ(Ratio(sar), c.probe.sar);
    EXPECT_STREQ(FieldOrderName(par->field_order), c.probe.fieldOrder);
    EXPECT_STREQ(av_color_range_name(par->color_range), c.probe.range);
    EXPECT_STREQ(av_color_space_name(par->color_space), c.probe.space);
    EXPECT_STREQ(av_color_primaries_name(par->color_primaries), c.probe.primaries);
    EXPECT_STREQ(av_color_transfer_name(par->color_trc), c.probe.transfer);
    EXPECT_STREQ(av_chroma_location_name(par->chroma_location), c.probe.chroma);
    avformat_close_input(&raw);

    // Square pixels keep the frame's own size as the ratio.
    DWORD wantX = DWORD(width);
    DWORD wantY = DWORD(height);
    if (std::strcmp(c.probe.sar, "1:1") != 0) {
        ParseRatio(c.probe.dar, &wantX, &wantY);
    }

    const WString name(path.begin(), path.end());
    ASSERT_EQ(m_pFilter->Load(name.c_str(), nullptr), S_OK);
    const CStreamList& list = m_pFilter->Streams(kStreamVideo);
    ASSERT_GE(list.Size(), 1u);
    const std::vector<CMediaType> types = list.At(0).pStreamInfo->OfferedTypes();
    ASSERT_EQ(types.size(), c.formatTypes.size());
    for (size_t i = 0; i < types.size(); ++i) {
        SCOPED_TRACE("offered type " + std::to_string(i));
        ASSERT_TRUE(types[i].formattype == *c.formatTypes[i]);
        if (types[i].formattype == FORMAT_VideoInfo) {
            continue; // no room for any of it
        }
        ASSERT_GE(types[i].cbFormat, sizeof(VIDEOINFOHEADER2));
        VIDEOINFOHEADER2 vih2;
        std::memcpy(&vih2, types[i].pbFormat, sizeof(vih2));
        EXPECT_EQ(vih2.dwPictAspectRatioX, wantX);
        EXPECT_EQ(vih2.dwPictAspectRatioY, wantY);
        EXPECT_EQ(vih2.dwInterlaceFlags, c.interlaceFlags);
        EXPECT_EQ(vih2.dwControlFlags, ExpectedControlFlags(c.colour));
        EXPECT_EQ(vih2.dwCopyProtectFlags, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PictureTypes, ::testing::ValuesIn(kPictureCases),
                         [](const ::testing::TestParamInfo<PictureCase>& info) { return TestName(info.param.name); });

// The VIDEOINFOHEADER2 put before a VIDEOINFOHEADER describes the same frames:
// the same rectangles, rate and time per frame, the same bitmap header and
// the bytes after it.
TEST(PictureAspectType, Vih2AgreesWithTheOlderVih)
{
    const std::string path = FixturePath("aspect_mpeg4.avi");
    AVFormatContext* ctx = nullptr;
    ASSERT_GE(avformat_open_input(&ctx, path.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(ctx, nullptr), 0);
    HRESULT hr = E_FAIL;
    CStreamInfo info(ctx->streams[0], ctx->iformat->name, &hr);
    avformat_close_input(&ctx);
    ASSERT_EQ(hr, S_OK);
    ASSERT_TRUE(info.mtype.formattype == FORMAT_VideoInfo2);
    ASSERT_EQ(info.olderTypes.size(), 1u);
    const CMediaType& older = info.olderTypes[0];
    ASSERT_TRUE(older.formattype == FORMAT_VideoInfo);
    EXPECT_TRUE(info.mtype.majortype == older.majortype);
    EXPECT_TRUE(info.mtype.subtype == older.subtype);

    constexpr size_t kCommonHead = offsetof(VIDEOINFOHEADER, bmiHeader); // rcSource .. AvgTimePerFrame
    const Bytes vih(older.pbFormat, older.pbFormat + older.cbFormat);
    const Bytes vih2(info.mtype.pbFormat, info.mtype.pbFormat + info.mtype.cbFormat);
    ASSERT_EQ(vih2.size() - offsetof(VIDEOINFOHEADER2, bmiHeader), vih.size() - kCommonHead);
    EXPECT_EQ(Slice(vih2.data(), 0, kCommonHead), Slice(vih.data(), 0, kCommonHead));
    EXPECT_EQ(Slice(vih2.data(), offsetof(VIDEOINFOHEADER2, bmiHeader), vih.size() - kCommonHead),
              Slice(vih.data(), kCommonHead, vih.size() - kCommonHead));
}

// Streams made up for what no fixture shows: colour values that Media
// Foundation has no value for, only the values every decoder fills in, and a
// ratio whose product outgrows 32 bits.
struct MadeCase {
    const char* name;
    AVColorSpace space;
    AVColorPrimaries primaries;
    AVColorRange range;
    AVChromaLocation chroma;
};

TEST(PictureMadeUp, NothingMediaFoundationCouldNameLeavesTheFlagsAlone)
{
    const MadeCase cases[] = {
        {"RgbMatrix", AVCOL_SPC_RGB, AVCOL_PRI_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, AVCHROMA_LOC_UNSPECIFIED},
        {"FilmPrimaries", AVCOL_SPC_UNSPECIFIED, AVCOL_PRI_FILM, AVCOL_RANGE_UNSPECIFIED, AVCHROMA_LOC_LEFT},
        {"LimitedRangeLeftSiting", AVCOL_SPC_UNSPECIFIED, AVCOL_PRI_UNSPECIFIED, AVCOL_RANGE_MPEG, AVCHROMA_LOC_LEFT},
    };
    for (const MadeCase& c : cases) {
        SCOPED_TRACE(c.name);
        MadeStream s(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264);
        s.Par()->width = 64;
        s.Par()->height = 64;
        s.Par()->color_space = c.space;
        s.Par()->color_primaries = c.primaries;
        s.Par()->color_range = c.range;
        s.Par()->chroma_location = c.chroma;
        HRESULT hr = E_FAIL;
        CStreamInfo info(s.Get(), "matroska,webm", &hr);
        ASSERT_EQ(hr, S_OK);
        ASSERT_TRUE(info.mtype.formattype == FORMAT_MPEG2Video);
        VIDEOINFOHEADER2 vih2;
        std::memcpy(&vih2, info.mtype.pbFormat, sizeof(vih2));
        EXPECT_EQ(vih2.dwControlFlags, 0u);
        EXPECT_EQ(vih2.dwPictAspectRatioX, 64u);
        EXPECT_EQ(vih2.dwPictAspectRatioY, 64u);
    }
}

// A file may state any number for its colour (found by the fuzzer: a
// transfer characteristic of 162, which no enumeration of the library names):
// a number that nothing names is unknown, and the rest is still described.
TEST(PictureMadeUp, ColourNumbersThatNoEnumerationNamesAreUnknown)
{
    MadeStream s(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264);
    s.Par()->width = 64;
    s.Par()->height = 64;
    s.Par()->color_primaries = AVCOL_PRI_BT709;
    const int unnamed = 162;
    std::memcpy(&s.Par()->color_trc, &unnamed, sizeof unnamed);
    std::memcpy(&s.Par()->color_space, &unnamed, sizeof unnamed);
    HRESULT hr = E_FAIL;
    CStreamInfo info(s.Get(), "matroska,webm", &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_TRUE(info.mtype.formattype == FORMAT_MPEG2Video);
    VIDEOINFOHEADER2 vih2;
    std::memcpy(&vih2, info.mtype.pbFormat, sizeof(vih2));
    // AMCONTROL_USED | AMCONTROL_COLORINFO_PRESENT, MFVideoPrimaries_BT709 (2)
    // in the primaries' 5 bits from bit 22; matrix and transfer 0 (unknown).
    EXPECT_EQ(vih2.dwControlFlags, 0x81u | (2u << 22));
}

TEST(PictureMadeUp, AspectOfHugeSizesStaysCloseWithoutWrapping)
{
    MadeStream s(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_MPEG4);
    s.Par()->width = 0x7FFFFFFF;
    s.Par()->height = 3;
    s.Par()->sample_aspect_ratio = AVRational{64, 45};
    HRESULT hr = E_FAIL;
    CStreamInfo info(s.Get(), "avi", &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_TRUE(info.mtype.formattype == FORMAT_VideoInfo2);
    VIDEOINFOHEADER2 vih2;
    std::memcpy(&vih2, info.mtype.pbFormat, sizeof(vih2));
    ASSERT_GT(vih2.dwPictAspectRatioX, 0u);
    ASSERT_GT(vih2.dwPictAspectRatioY, 0u);
    const double want = double(0x7FFFFFFF) * 64 / (3.0 * 45);
    const double got = double(vih2.dwPictAspectRatioX) / double(vih2.dwPictAspectRatioY);
    EXPECT_NEAR(got / want, 1.0, 1e-6);
}

} // namespace
