/*
 * Picks, for a codec and the shape of its parameters, one row of a constant table that says which
 * media type and format block to offer. The lookup walks the table from the top: the codec id must
 * match, then a form test looks at the extradata or at the PCM width and channel count. The
 * helpers only read the parameters, and no state is kept between calls. The result points into the
 * table itself, so a caller neither frees nor changes it, and null means that no row applies.
 */
#include "media/type_extensions.h"

#include "media/codec_tags.h"
#include "media/video_format.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// Start-code data begins with a 0 byte, so a first byte of 1 is enough to tell a record from it.
constexpr BYTE kHevcRecordVersion = 1;
// Both limits are inclusive: 16-bit stereo is still narrow, while 24-bit stereo and 16-bit audio
// with 6 channels are wide.
constexpr int kNarrowPcmBits = 16;
constexpr int kNarrowPcmChannels = 2;

// The rows store addresses of GUIDs, not copies, which lets the subtype column hold null where the
// subtype is to come from the tag.
const GUID* const kVideo = &MEDIATYPE_Video;
const GUID* const kAudio = &MEDIATYPE_Audio;
const GUID* const kSubtitle = &MEDIATYPE_Subtitle;

// Rows of one codec are tried in order; the first whose form fits decides.
const TypeExtensionRow kRows[] = {
    // Video: FourCC subtypes where the tables have none.
    {AV_CODEC_ID_HEVC, StreamForm::kHevcRecord, kVideo, nullptr, &FORMAT_MPEG2Video, FourCCTag("HVC1"),
     BlockRule::kHevcRecord, false},
    {AV_CODEC_ID_HEVC, StreamForm::kHevcAnnexB, kVideo, nullptr, &FORMAT_MPEG2Video, FourCCTag("HEVC"),
     BlockRule::kByFormatType, false},
    {AV_CODEC_ID_AV1, StreamForm::kAny, kVideo, nullptr, &FORMAT_VideoInfo, FourCCTag("AV01"),
     BlockRule::kByFormatType, false},
    {AV_CODEC_ID_VP9, StreamForm::kAny, kVideo, nullptr, &FORMAT_VideoInfo, FourCCTag("VP90"),
     BlockRule::kByFormatType, false},
    // ProRes names its profile by the sample entry ('apch', 'apcn', 'ap4h'...).
    {AV_CODEC_ID_PRORES, StreamForm::kAny, kVideo, nullptr, &FORMAT_VideoInfo, kTagFromContainer,
     BlockRule::kByFormatType, false},
    {AV_CODEC_ID_MPEG2VIDEO, StreamForm::kAny, kVideo, &MEDIASUBTYPE_MPEG2_VIDEO, &FORMAT_MPEG2Video,
     kTagFromTables, BlockRule::kByFormatType, true},

    // Audio.
    {AV_CODEC_ID_OPUS, StreamForm::kAny, kAudio, nullptr, &FORMAT_WaveFormatEx, 0x704F, // WAVE_FORMAT_OPUS
     BlockRule::kByFormatType, false},
    {AV_CODEC_ID_ALAC, StreamForm::kAny, kAudio, nullptr, &FORMAT_WaveFormatEx, 0x6C61, // the ALAC tag
     BlockRule::kByFormatType, false},
    {AV_CODEC_ID_EAC3, StreamForm::kAny, kAudio, &MEDIASUBTYPE_DOLBY_DDPLUS, &FORMAT_WaveFormatEx, kTagFromTables,
     BlockRule::kByFormatType, true},
    {AV_CODEC_ID_TRUEHD, StreamForm::kAny, kAudio, &MEDIASUBTYPE_DOLBY_TRUEHD, &FORMAT_WaveFormatEx,
     kTagFromTables, BlockRule::kByFormatType, true},
    // The tables' tag 0x2001 is WAVE_FORMAT_DTS2: the subtype of that tag agrees with it.
    {AV_CODEC_ID_DTS, StreamForm::kAny, kAudio, &MEDIASUBTYPE_DTS2, &FORMAT_WaveFormatEx, kTagFromTables,
     BlockRule::kByFormatType, true},
    {AV_CODEC_ID_AAC, StreamForm::kAacInAdts, kAudio, &MEDIASUBTYPE_MPEG_ADTS_AAC, &FORMAT_WaveFormatEx,
     0x1600, // WAVE_FORMAT_MPEG_ADTS_AAC
     BlockRule::kByFormatType, true},
    // The blocks documented for these tags, where the container gave none: the
    // decoders read the MPEG header fields or the GSM block size after
    // WAVEFORMATEX. GSM 6.10 also wants wBitsPerSample 0, not the decoded width.
    {AV_CODEC_ID_MP1, StreamForm::kNoExtradata, kAudio, nullptr, &FORMAT_WaveFormatEx, kTagFromTables,
     BlockRule::kMpeg1Wave, false},
    {AV_CODEC_ID_MP2, StreamForm::kNoExtradata, kAudio, nullptr, &FORMAT_WaveFormatEx, kTagFromTables,
     BlockRule::kMpeg1Wave, false},
    {AV_CODEC_ID_MP3, StreamForm::kNoExtradata, kAudio, nullptr, &FORMAT_WaveFormatEx, kTagFromTables,
     BlockRule::kMpegLayer3Wave, false},
    {AV_CODEC_ID_GSM_MS, StreamForm::kAny, kAudio, nullptr, &FORMAT_WaveFormatEx, kTagFromTables,
     BlockRule::kGsm610Wave, false},
    // PCM in little-endian order; big-endian samples are swapped on the way.
    {AV_CODEC_ID_PCM_U8, StreamForm::kWidePcm, kAudio, &MEDIASUBTYPE_PCM, &FORMAT_WaveFormatEx, WAVE_FORMAT_PCM,
     BlockRule::kWaveExtensible, false},
    {AV_CODEC_ID_PCM_S16LE, StreamForm::kWidePcm, kAudio, &MEDIASUBTYPE_PCM, &FORMAT_WaveFormatEx,
     WAVE_FORMAT_PCM, BlockRule::kWaveExtensible, false},
    {AV_CODEC_ID_PCM_S24LE, StreamForm::kAny, kAudio, &MEDIASUBTYPE_PCM, &FORMAT_WaveFormatEx, WAVE_FORMAT_PCM,
     BlockRule::kWaveExtensible, false},
    {AV_CODEC_ID_PCM_S32LE, StreamForm::kAny, kAudio, &MEDIASUBTYPE_PCM, &FORMAT_WaveFormatEx, WAVE_FORMAT_PCM,
     BlockRule::kWaveExtensible, false},
    {AV_CODEC_ID_PCM_F32LE, StreamForm::kAny, kAudio, &MEDIASUBTYPE_IEEE_FLOAT, &FORMAT_WaveFormatEx,
     WAVE_FORMAT_IEEE_FLOAT, BlockRule::kWaveExtensible, false},
    {AV_CODEC_ID_PCM_F64LE, StreamForm::kAny, kAudio, &MEDIASUBTYPE_IEEE_FLOAT, &FORMAT_WaveFormatEx,
     WAVE_FORMAT_IEEE_FLOAT, BlockRule::kWaveExtensible, false},
    {AV_CODEC_ID_PCM_S16BE, StreamForm::kNarrowPcm, kAudio, &MEDIASUBTYPE_PCM, &FORMAT_WaveFormatEx,
     WAVE_FORMAT_PCM, BlockRule::kByFormatType, false},
    {AV_CODEC_ID_PCM_S16BE, StreamForm::kWidePcm, kAudio, &MEDIASUBTYPE_PCM, &FORMAT_WaveFormatEx,
     WAVE_FORMAT_PCM, BlockRule::kWaveExtensible, false},
    {AV_CODEC_ID_PCM_S24BE, StreamForm::kAny, kAudio, &MEDIASUBTYPE_PCM, &FORMAT_WaveFormatEx, WAVE_FORMAT_PCM,
     BlockRule::kWaveExtensible, false},
    {AV_CODEC_ID_PCM_S32BE, StreamForm::kAny, kAudio, &MEDIASUBTYPE_PCM, &FORMAT_WaveFormatEx, WAVE_FORMAT_PCM,
     BlockRule::kWaveExtensible, false},
    {AV_CODEC_ID_PCM_F32BE, StreamForm::kAny, kAudio, &MEDIASUBTYPE_IEEE_FLOAT, &FORMAT_WaveFormatEx,
     WAVE_FORMAT_IEEE_FLOAT, BlockRule::kWaveExtensible, false},
    {AV_CODEC_ID_PCM_F64BE, StreamForm::kAny, kAudio, &MEDIASUBTYPE_IEEE_FLOAT, &FORMAT_WaveFormatEx,
     WAVE_FORMAT_IEEE_FLOAT, BlockRule::kWaveExtensible, false},

    // Subtitles: plain UTF-8 text (mov_text loses its framing on the way).
    {AV_CODEC_ID_WEBVTT, StreamForm::kAny, kSubtitle, &MEDIASUBTYPE_UTF8, &FORMAT_SubtitleInfo, kTagFromTables,
     BlockRule::kByFormatType, false},
    {AV_CODEC_ID_MOV_TEXT, StreamForm::kAny, kSubtitle, &MEDIASUBTYPE_UTF8, &FORMAT_SubtitleInfo, kTagFromTables,
     BlockRule::kByFormatType, false},
};

// True also guarantees a non-null pointer with at least one byte behind it, which the tests of
// extradata[0] below depend on.
bool HasExtradata(const AVCodecParameters* par)
{
    return ExtradataSize(par) > 0;
}

// Either limit is enough: 8-bit PCM with 6 channels is wide through its channels alone. The width
// follows from the codec id, not from the bit fields of the parameters, so a container that leaves
// those empty changes nothing.
bool IsWidePcm(const AVCodecParameters* par)
{
    return av_get_bits_per_sample(par->codec_id) > kNarrowPcmBits ||
           par->ch_layout.nb_channels > kNarrowPcmChannels;
}

// Tests the form only; the caller has already matched the codec. Forms that are paired for one
// codec negate each other, so the order of such rows does not affect the result.
bool HasForm(const AVCodecParameters* par, StreamForm form)
{
    switch (form) {
    case StreamForm::kAny:
        return true;
    case StreamForm::kHevcRecord:
        // The extradata check must stay first, since the pointer may be null when the stream has
        // none.
        return HasExtradata(par) && par->extradata[0] == kHevcRecordVersion;
    case StreamForm::kHevcAnnexB:
        // The exact opposite of the record test, so an HEVC stream fits one of its two rows and
        // not both. Missing extradata lands here.
        return !(HasExtradata(par) && par->extradata[0] == kHevcRecordVersion);
    case StreamForm::kAacInAdts:
        // AAC that does carry extradata fails this test, finds no other row and is left to the tag
        // tables.
        return !HasExtradata(par);
    case StreamForm::kNarrowPcm:
        // Big-endian 16-bit PCM has a row for this form and one for the wide form, so it is served
        // either way. Little-endian 16-bit PCM has just the wide row: in stereo it gets no row at
        // all.
        return !IsWidePcm(par);
    case StreamForm::kWidePcm:
        return IsWidePcm(par);
    case StreamForm::kNoExtradata:
        return !HasExtradata(par);
    }
    // Reached only by a value outside the enumerators; such a row then fits no stream.
    return false;
}

} // namespace

const TypeExtensionRow* FindTypeExtension(const AVCodecParameters* par)
{
    // Missing parameters get the same answer as a codec without a row, so callers have one null
    // case to handle.
    if (!par) {
        return nullptr;
    }
    for (const TypeExtensionRow& row : kRows) {
        // A failed form does not end the search, because a later row of the same codec may still
        // fit. MP3 with extradata matches its row by id, fails kNoExtradata, and runs through to
        // the null at the end.
        if (row.id == par->codec_id && HasForm(par, row.form)) {
            // The loop variable has to be a reference: the address of a copy would dangle after
            // the return.
            return &row;
        }
    }
    return nullptr;
}
