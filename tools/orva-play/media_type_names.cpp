/*
 * Turns the GUIDs and format tag of an AM_MEDIA_TYPE into text for people to read. MediaTypeName
 * joins the results of the three other public functions, and each of those searches a constant
 * table and falls back to GuidText when nothing matches, so an unknown type still prints.
 * SubtypeName has a middle step: a GUID with the FourCC pattern is split by the size of Data1 into
 * a character code or a WAVE format tag. Nothing is kept between calls.
 */
#include "media_type_names.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "json_line.h"

namespace {

struct GuidName {
    GUID guid;
    const char* name;
};

struct TagName {
    uint16_t tag;
    const char* name;
};

// Documented subtypes that are not FourCCs, written out here: not every one of
// them is in both SDKs' headers.
constexpr GUID kDolbyDDPlus = {0xA7FB87AF, 0x2D02, 0x42FB, {0xA4, 0xD4, 0x05, 0xCD, 0x93, 0x84, 0x3B, 0xDD}};
constexpr GUID kDolbyTrueHD = {0xEB27CEC4, 0x163E, 0x4CA3, {0x8B, 0x74, 0x8E, 0x25, 0xF9, 0x1B, 0x51, 0x7E}};
constexpr GUID kMpeg2Video = {0xE06D8026, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
constexpr GUID kMpeg2Audio = {0xE06D802B, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
constexpr GUID kDvdLpcmAudio = {0xE06D8032, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
constexpr GUID kMpeg1Packet = {0xE436EB80, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr GUID kMpeg1Audio = {0xE436EB87, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr GUID kFormatNone = {0x0F6417D6, 0xC318, 0x11D0, {0xA4, 0x3F, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

const GuidName kMajorTypes[] = {
    {MEDIATYPE_Video, "Video"},
    {MEDIATYPE_Audio, "Audio"},
    {MEDIATYPE_Subtitle, "Subtitle"},
    {MEDIATYPE_Text, "Text"},
    {MEDIATYPE_Stream, "Stream"},
};

// Subtypes by GUID, before the FourCC rule.
const GuidName kSubtypes[] = {
    {MEDIASUBTYPE_MPEG1Payload, "MPEG1Payload"},
    {kMpeg1Packet, "MPEG1Packet"},
    {kMpeg1Audio, "MPEG1Audio"},
    {kMpeg2Video, "MPEG2_VIDEO"},
    {kMpeg2Audio, "MPEG2_AUDIO"},
    {kDvdLpcmAudio, "DVD_LPCM_AUDIO"},
    {MEDIASUBTYPE_DOLBY_AC3, "DOLBY_AC3"},
    {kDolbyDDPlus, "DOLBY_DDPLUS"},
    {kDolbyTrueHD, "DOLBY_TRUEHD"},
    {MEDIASUBTYPE_DTS, "DTS"},
    {MEDIASUBTYPE_Vorbis, "Vorbis"},
    {MEDIASUBTYPE_UTF8, "UTF8"},
    {MEDIASUBTYPE_SSA, "SSA"},
    {MEDIASUBTYPE_VOBSUB, "VOBSUB"},
    {MEDIASUBTYPE_DVB_SUBTITLES, "DVB_SUBTITLES"},
    {MEDIASUBTYPE_HDMVSUB, "HDMVSUB"},
    {GUID_NULL, "GUID_NULL"},
};

// WAVE format tags by their WAVE_FORMAT_ names (mmreg.h); a few that FFmpeg
// gave tags of its own to are named for their codec.
const TagName kWaveTags[] = {
    {0x0001, "PCM"},
    {0x0002, "ADPCM"},
    {0x0003, "IEEE_FLOAT"},
    {0x0006, "ALAW"},
    {0x0007, "MULAW"},
    {0x000A, "WMAVOICE9"},
    {0x0011, "DVI_ADPCM"},
    {0x0020, "YAMAHA_ADPCM"},
    {0x0022, "DSPGROUP_TRUESPEECH"},
    {0x0031, "GSM610"},
    {0x0045, "SHARP_G726"},
    {0x0050, "MPEG"},
    {0x0055, "MPEGLAYER3"},
    {0x0057, "AMR_NB"},
    {0x0058, "AMR_WB"},
    {0x0061, "ESPCM"},
    {0x0062, "VOXWARE"},
    {0x0069, "VOXWARE_BYTE_ALIGNED"},
    {0x00FF, "RAW_AAC1"},
    {0x0130, "SIPROLAB_ACEPLNET"},
    {0x0160, "MSAUDIO1"},
    {0x0161, "WMAUDIO2"},
    {0x0162, "WMAUDIO3"},
    {0x0163, "WMAUDIO_LOSSLESS"},
    {0x0200, "CREATIVE_ADPCM"},
    {0x0270, "SONY_SCX"},
    {0x0401, "INTEL_MUSIC_CODER"},
    {0x1500, "SOUNDSPACE_MUSICOMPRESS"},
    {0x1501, "TRUESPEECH"},
    {0x1600, "MPEG_ADTS_AAC"},
    {0x2000, "DVM"},
    {0x2001, "DTS2"},
    {0x2048, "SONIC"},
    {0x4143, "DIVIO_MPEG4_AAC"},
    {0x5346, "ADPCM_SWF"},
    {0x626E, "AMR_NB"},
    {0x6771, "OGG_VORBIS_MODE_3_PLUS"},
    {0x6C61, "ALAC"},
    {0x6C75, "MULAW"},
    {0x704F, "OPUS"},
    {0x706D, "FAAD_AAC"},
    {0xF1AC, "FLAC"},
    {0xFFFE, "EXTENSIBLE"},
};

// Two rows share the name "none", so a block marked kFormatNone and one whose formattype was left
// as GUID_NULL read the same.
const GuidName kFormats[] = {
    {FORMAT_VideoInfo, "VIDEOINFOHEADER"},
    {FORMAT_VideoInfo2, "VIDEOINFOHEADER2"},
    {FORMAT_MPEGVideo, "MPEG1VIDEOINFO"},
    {FORMAT_MPEG2Video, "MPEG2VIDEOINFO"},
    {FORMAT_WaveFormatEx, "WAVEFORMATEX"},
    {FORMAT_SubtitleInfo, "SUBTITLEINFO"},
    {kFormatNone, "none"},
    {GUID_NULL, "none"},
};

constexpr uint16_t kWaveFormatExtensible = 0xFFFE;
// The first bytes of a WAVEFORMATEX: wFormatTag is its first field.
constexpr ULONG kFormatTagBytes = 2;
// A WAVE format tag is 16 bits wide, so a larger Data1 can only be a character code.
constexpr uint32_t kLargestTag = 0xFFFF;
constexpr char kFirstPrintable = 0x20;
constexpr char kLastPrintable = 0x7E;

// The array is taken by reference so that N is deduced and the loop needs no end marker. The
// result points at a string literal, so callers may keep it; null means no row matched.
template <size_t N>
const char* Find(const GuidName (&table)[N], REFGUID guid)
{
    for (const GuidName& row : table) {
        if (row.guid == guid) {
            return row.name;
        }
    }
    return nullptr;
}

// {XXXXXXXX-0000-0010-8000-00AA00389B71}: a FourCC or a WAVE format tag.
bool IsFourCCSubtype(REFGUID guid)
{
    // Data1 stays out of the comparison because it carries the code itself; the other fields are
    // the same for each GUID of this family.
    const GUID base = FourCCSubtype(0);
    return guid.Data2 == base.Data2 && guid.Data3 == base.Data3 &&
           std::equal(std::begin(base.Data4), std::end(base.Data4), std::begin(guid.Data4));
}

std::string FourCCText(uint32_t fourcc)
{
    // The lowest byte is the first character: 0x31435641 gives 0x41, 0x56, 0x43, 0x31, which is
    // "AVC1". One unprintable byte drops the whole text, and the empty string tells SubtypeName to
    // use the GUID.
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const char c = char((fourcc >> (8 * i)) & 0xFF);
        // Where char is signed, a byte from 0x80 up turns negative and fails the first test; where
        // it is unsigned, it fails the second.
        if (c < kFirstPrintable || c > kLastPrintable) {
            return std::string();
        }
        text += c;
    }
    return text;
}

} // namespace

std::string MajorTypeName(REFGUID majortype)
{
    const char* name = Find(kMajorTypes, majortype);
    return name ? name : GuidText(majortype);
}

std::string SubtypeName(REFGUID majortype, REFGUID subtype)
{
    if (const char* name = Find(kSubtypes, subtype)) {
        return name;
    }
    if (IsFourCCSubtype(subtype)) {
        const uint32_t code = uint32_t(subtype.Data1);
        if (code > kLargestTag) {
            const std::string text = FourCCText(code);
            if (!text.empty()) {
                return text;
            }
        } else if (majortype == MEDIATYPE_Audio) {
            // Tags are looked up for audio only: 0x2000 is "DVM" there, while under another major
            // type it prints as a GUID. Some names stand for two tags, such as AMR_NB for 0x0057
            // and 0x626E, so the name does not give the tag back.
            for (const TagName& row : kWaveTags) {
                if (row.tag == code) {
                    return row.name;
                }
            }
        }
    }
    // Also reached by a code with unprintable bytes and by a tag that has no row.
    return GuidText(subtype);
}

std::string FormatName(const AM_MEDIA_TYPE& mt)
{
    // Both structures share one formattype, so only the tag tells them apart. It is read only if
    // the block exists and holds at least two bytes; otherwise the table below answers
    // "WAVEFORMATEX".
    if (mt.formattype == FORMAT_WaveFormatEx && mt.pbFormat && mt.cbFormat >= kFormatTagBytes) {
        uint16_t tag = 0;
        std::memcpy(&tag, mt.pbFormat, kFormatTagBytes);  // little-endian on every target
        if (tag == kWaveFormatExtensible) {
            return "WAVEFORMATEXTENSIBLE";
        }
    }
    const char* name = Find(kFormats, mt.formattype);
    return name ? name : GuidText(mt.formattype);
}

std::string MediaTypeName(const AM_MEDIA_TYPE& mt)
{
    // The major type goes to SubtypeName too, since it decides whether a small code is read as a
    // WAVE tag.
    return MajorTypeName(mt.majortype) + " / " + SubtypeName(mt.majortype, mt.subtype) + " / " + FormatName(mt) +
           ", " + std::to_string(mt.cbFormat) + " bytes";
}
