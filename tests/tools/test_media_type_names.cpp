// The names orva-play gives media types: Microsoft's documented GUIDs under
// their SDK names, FourCCs by their characters, WAVE format tags by their
// WAVE_FORMAT_ names, the bare GUID for anything else; and a name for every
// type the filter offers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "json_line.h"
#include "media/media_types.h"
#include "media_type_names.h"
#include "platform/base/mediatype.h"

extern "C" {
#include <libavcodec/codec_desc.h>
}

namespace {

GUID Parse(const char* text)
{
    std::u16string wide(text, text + std::strlen(text));
    GUID guid = GUID_NULL;
    EXPECT_EQ(CLSIDFromString(reinterpret_cast<LPCOLESTR>(wide.c_str()), &guid), S_OK) << text;
    return guid;
}

constexpr const char* kVideo = "{73646976-0000-0010-8000-00AA00389B71}";
constexpr const char* kAudio = "{73647561-0000-0010-8000-00AA00389B71}";
constexpr const char* kSubtitle = "{E487EB08-6B26-4BE9-9DD3-993434D313FD}";

// Values as Microsoft and the codecs' registrations document them; a FourCC
// subtype is {FOURCC-0000-0010-8000-00AA00389B71} with the first character
// in the lowest byte, a WAVE tag {0000TAG-...} likewise.
TEST(MediaTypeNames, DocumentedSubtypes)
{
    struct Case {
        const char* majortype;
        const char* subtype;
        const char* name;
    };
    const Case cases[] = {
        {kVideo, "{31435641-0000-0010-8000-00AA00389B71}", "AVC1"},
        {kVideo, "{34363248-0000-0010-8000-00AA00389B71}", "H264"},
        {kVideo, "{31435648-0000-0010-8000-00AA00389B71}", "HVC1"},
        {kVideo, "{43564548-0000-0010-8000-00AA00389B71}", "HEVC"},
        {kVideo, "{31305641-0000-0010-8000-00AA00389B71}", "AV01"},
        {kVideo, "{30395056-0000-0010-8000-00AA00389B71}", "VP90"},
        {kVideo, "{68637061-0000-0010-8000-00AA00389B71}", "apch"},
        {kVideo, "{6E637061-0000-0010-8000-00AA00389B71}", "apcn"},
        {kVideo, "{E06D8026-DB46-11CF-B4D1-00805F6CBBEA}", "MPEG2_VIDEO"},
        {kVideo, "{E436EB81-524F-11CE-9F53-0020AF0BA770}", "MPEG1Payload"},
        {kAudio, "{00000001-0000-0010-8000-00AA00389B71}", "PCM"},
        {kAudio, "{00000003-0000-0010-8000-00AA00389B71}", "IEEE_FLOAT"},
        {kAudio, "{00000050-0000-0010-8000-00AA00389B71}", "MPEG"},
        {kAudio, "{00000055-0000-0010-8000-00AA00389B71}", "MPEGLAYER3"},
        {kAudio, "{000000FF-0000-0010-8000-00AA00389B71}", "RAW_AAC1"},
        {kAudio, "{00001600-0000-0010-8000-00AA00389B71}", "MPEG_ADTS_AAC"},
        {kAudio, "{00002001-0000-0010-8000-00AA00389B71}", "DTS2"},
        {kAudio, "{0000704F-0000-0010-8000-00AA00389B71}", "OPUS"},
        {kAudio, "{00006C61-0000-0010-8000-00AA00389B71}", "ALAC"},
        {kAudio, "{0000F1AC-0000-0010-8000-00AA00389B71}", "FLAC"},
        {kAudio, "{E06D802C-DB46-11CF-B4D1-00805F6CBBEA}", "DOLBY_AC3"},
        {kAudio, "{A7FB87AF-2D02-42FB-A4D4-05CD93843BDD}", "DOLBY_DDPLUS"},
        {kAudio, "{EB27CEC4-163E-4CA3-8B74-8E25F91B517E}", "DOLBY_TRUEHD"},
        {kAudio, "{E06D8033-DB46-11CF-B4D1-00805F6CBBEA}", "DTS"},
        {kAudio, "{CDDCA2D5-6D75-4F98-840E-737BEDD5C63B}", "Vorbis"},
        {kSubtitle, "{87C0B230-03A8-4FDF-8010-B27A5848200D}", "UTF8"},
        {kSubtitle, "{3020560F-255A-4DDC-806E-6C5CC6DCD70A}", "SSA"},
        {kSubtitle, "{F7239E31-9599-4E43-8DD5-FBAF75CF37F1}", "VOBSUB"},
        {kSubtitle, "{34FFCBC3-D5B3-4171-9002-D4C60301697F}", "DVB_SUBTITLES"},
        {kSubtitle, "{04EBA53E-9330-436C-9133-553EC87031DC}", "HDMVSUB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SubtypeName(Parse(c.majortype), Parse(c.subtype)), c.name) << c.subtype;
    }
    EXPECT_EQ(MajorTypeName(Parse(kVideo)), "Video");
    EXPECT_EQ(MajorTypeName(Parse(kAudio)), "Audio");
    EXPECT_EQ(MajorTypeName(Parse(kSubtitle)), "Subtitle");
}

TEST(MediaTypeNames, UnknownTypesAreTheBareGuid)
{
    const GUID unknown = Parse("{12345678-9ABC-DEF0-1234-56789ABCDEF0}");
    EXPECT_EQ(MajorTypeName(unknown), "12345678-9ABC-DEF0-1234-56789ABCDEF0");
    EXPECT_EQ(SubtypeName(Parse(kVideo), unknown), "12345678-9ABC-DEF0-1234-56789ABCDEF0");
    // A WAVE tag nobody registered, and FourCC codes that are no characters.
    EXPECT_EQ(SubtypeName(Parse(kAudio), Parse("{0000ABCD-0000-0010-8000-00AA00389B71}")),
              "0000ABCD-0000-0010-8000-00AA00389B71");
    EXPECT_EQ(SubtypeName(Parse(kVideo), Parse("{10000001-0000-0010-8000-00AA00389B71}")),
              "10000001-0000-0010-8000-00AA00389B71");
    EXPECT_EQ(SubtypeName(Parse(kVideo), Parse("{00000000-0000-0010-8000-00AA00389B71}")),
              "00000000-0000-0010-8000-00AA00389B71");

    CMediaType mt;
    mt.SetType(&MEDIATYPE_Video);
    mt.SetFormatType(&unknown);
    EXPECT_EQ(FormatName(mt), "12345678-9ABC-DEF0-1234-56789ABCDEF0");
}

TEST(MediaTypeNames, FormatBlocksByTheirStructure)
{
    struct Case {
        const char* formattype;
        const char* name;
    };
    const Case cases[] = {
        {"{05589F80-C356-11CE-BF01-00AA0055595A}", "VIDEOINFOHEADER"},
        {"{F72A76A0-EB0A-11D0-ACE4-0000C0CC16BA}", "VIDEOINFOHEADER2"},
        {"{05589F82-C356-11CE-BF01-00AA0055595A}", "MPEG1VIDEOINFO"},
        {"{E06D80E3-DB46-11CF-B4D1-00805F6CBBEA}", "MPEG2VIDEOINFO"},
        {"{05589F81-C356-11CE-BF01-00AA0055595A}", "WAVEFORMATEX"},
        {"{A33D2F7D-96BC-4337-B23B-A8B9FBC295E9}", "SUBTITLEINFO"},
    };
    for (const Case& c : cases) {
        CMediaType mt;
        const GUID format = Parse(c.formattype);
        mt.SetFormatType(&format);
        EXPECT_EQ(FormatName(mt), c.name) << c.formattype;
    }

    // A WAVEFORMATEX block is named for what its tag says it is.
    CMediaType pcm;
    pcm.SetType(&MEDIATYPE_Audio);
    pcm.SetSubtype(&MEDIASUBTYPE_PCM);
    pcm.SetFormatType(&FORMAT_WaveFormatEx);
    // WAVEFORMATEXTENSIBLE: 40 bytes, wFormatTag 0xFFFE at 0, cbSize 22 at 16.
    BYTE extensible[40] = {0xFE, 0xFF};
    extensible[16] = 22;
    ASSERT_TRUE(pcm.SetFormat(extensible, sizeof extensible));
    EXPECT_EQ(MediaTypeName(pcm), "Audio / PCM / WAVEFORMATEXTENSIBLE, 40 bytes");
    BYTE plain[18] = {0x01, 0x00};
    ASSERT_TRUE(pcm.SetFormat(plain, sizeof plain));
    EXPECT_EQ(MediaTypeName(pcm), "Audio / PCM / WAVEFORMATEX, 18 bytes");

    CMediaType avc;
    avc.SetType(&MEDIATYPE_Video);
    avc.SetSubtype(&MEDIASUBTYPE_AVC1);
    avc.SetFormatType(&FORMAT_MPEG2Video);
    BYTE block[167] = {};
    ASSERT_TRUE(avc.SetFormat(block, sizeof block));
    EXPECT_EQ(MediaTypeName(avc), "Video / AVC1 / MPEG2VIDEOINFO, 167 bytes");
}

// Every codec the library knows, as the filter would offer it: each part of
// its media type has a name. A codec for which the filter has no subtype at
// all (the zero tag) is left out: there is nothing to name.
TEST(MediaTypeNames, EveryTypeTheFilterOffersHasAName)
{
    const GUID noTag = FourCCSubtype(0);
    int named = 0;
    for (const AVCodecDescriptor* d = avcodec_descriptor_next(nullptr); d; d = avcodec_descriptor_next(d)) {
        CMediaType mt;
        if (d->type == AVMEDIA_TYPE_VIDEO) {
            mt = GetVideoMediaType(d->id);
        } else if (d->type == AVMEDIA_TYPE_AUDIO) {
            mt = GetAudioMediaType(d->id);
        } else if (d->type == AVMEDIA_TYPE_SUBTITLE) {
            const GUID subtype = GetSubtitleSubtype(d->id);
            mt.SetType(&MEDIATYPE_Subtitle);
            mt.SetSubtype(&subtype);
            mt.SetFormatType(&FORMAT_SubtitleInfo);
        } else {
            continue;
        }
        if (mt.subtype == noTag) {
            continue;
        }
        EXPECT_NE(MajorTypeName(mt.majortype), GuidText(mt.majortype)) << d->name;
        EXPECT_NE(SubtypeName(mt.majortype, mt.subtype), GuidText(mt.subtype)) << d->name;
        EXPECT_NE(FormatName(mt), GuidText(mt.formattype)) << d->name;
        ++named;
    }
    EXPECT_GT(named, 100);
}

} // namespace
