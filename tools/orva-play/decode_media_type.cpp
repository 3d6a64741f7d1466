#include "decode_media_type.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "decode_param_sets.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// ---- subtypes that are not FourCC-based ------------------------------------------
// Written here from their documentation rather than taken from the splitter's
// declarations, so that a slip in one is caught by the other.
struct CGuidCodecRow {
    GUID subtype;
    AVCodecID codecId;
};

constexpr GUID Guid(uint32_t l, uint16_t w1, uint16_t w2, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4, uint8_t b5,
                    uint8_t b6, uint8_t b7, uint8_t b8)
{
    return GUID{l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}};
}

const CGuidCodecRow kDocumentedSubtypes[] = {
    // Microsoft's DirectShow subtypes (the MPEG-1 and MPEG-2 / DVD media
    // types, and the Dolby and DTS audio subtypes).
    {Guid(0xE436EB80, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70), AV_CODEC_ID_MPEG1VIDEO},  // MPEG1Packet
    {Guid(0xE436EB81, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70), AV_CODEC_ID_MPEG1VIDEO},  // MPEG1Payload
    {Guid(0xE06D8026, 0xDB46, 0x11CF, 0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA), AV_CODEC_ID_MPEG2VIDEO},  // MPEG2_VIDEO
    {Guid(0xE06D802B, 0xDB46, 0x11CF, 0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA), AV_CODEC_ID_MP2},         // MPEG2_AUDIO
    {Guid(0xE06D802C, 0xDB46, 0x11CF, 0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA), AV_CODEC_ID_AC3},         // DOLBY_AC3
    {Guid(0xA7FB87AF, 0x2D02, 0x42FB, 0xA4, 0xD4, 0x05, 0xCD, 0x93, 0x84, 0x3B, 0xDD), AV_CODEC_ID_EAC3},        // DOLBY_DDPLUS
    {Guid(0xEB27CEC4, 0x163E, 0x4CA3, 0x8B, 0x74, 0x8E, 0x25, 0xF9, 0x1B, 0x51, 0x7E), AV_CODEC_ID_TRUEHD},      // DOLBY_TRUEHD
    {Guid(0xE06D8033, 0xDB46, 0x11CF, 0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA), AV_CODEC_ID_DTS},         // DTS
    {Guid(0xE06D8032, 0xDB46, 0x11CF, 0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA), AV_CODEC_ID_PCM_DVD},     // DVD_LPCM_AUDIO
    {Guid(0xE06D802D, 0xDB46, 0x11CF, 0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA), AV_CODEC_ID_DVD_SUBTITLE},  // DVD_SUBPICTURE
    // Not Microsoft's: the Vorbis subtype of the DirectShow Vorbis filters of
    // the Matroska and Xiph communities (format block: WAVEFORMATEX and the
    // three Xiph headers), and the subtitle subtypes of the DirectShow
    // subtitle renderers (format block: SUBTITLEINFO), as the splitter's own
    // declarations name them.
    {Guid(0xCDDCA2D5, 0x6D75, 0x4F98, 0x84, 0x0E, 0x73, 0x7B, 0xED, 0xD5, 0xC6, 0x3B), AV_CODEC_ID_VORBIS},
    {Guid(0x87C0B230, 0x03A8, 0x4FDF, 0x80, 0x10, 0xB2, 0x7A, 0x58, 0x48, 0x20, 0x0D), AV_CODEC_ID_TEXT},          // UTF8
    {Guid(0x3020560F, 0x255A, 0x4DDC, 0x80, 0x6E, 0x6C, 0x5C, 0xC6, 0xDC, 0xD7, 0x0A), AV_CODEC_ID_ASS},           // SSA
    {Guid(0xF7239E31, 0x9599, 0x4E43, 0x8D, 0xD5, 0xFB, 0xAF, 0x75, 0xCF, 0x37, 0xF1), AV_CODEC_ID_DVD_SUBTITLE},  // VOBSUB
    {Guid(0x04EBA53E, 0x9330, 0x436C, 0x91, 0x33, 0x55, 0x3E, 0xC8, 0x70, 0x31, 0xDC), AV_CODEC_ID_HDMV_PGS_SUBTITLE},
    {Guid(0x34FFCBC3, 0xD5B3, 0x4171, 0x90, 0x02, 0xD4, 0xC6, 0x03, 0x01, 0x69, 0x7F), AV_CODEC_ID_DVB_SUBTITLE},
};

// WAVE format tags of Microsoft's mmreg.h that FFmpeg's RIFF list lacks (its
// QuickTime list has only the 32-bit sample entry names, 'alac', 'Opus').
// A FourCC as RIFF stores it, first character in the lowest byte.
constexpr uint32_t FourCC(const char (&c)[5])
{
    return uint32_t(uint8_t(c[0])) | (uint32_t(uint8_t(c[1])) << 8) | (uint32_t(uint8_t(c[2])) << 16) |
           (uint32_t(uint8_t(c[3])) << 24);
}

struct CTagCodecRow {
    uint32_t tag;
    AVCodecID codecId;
};

const CTagCodecRow kMmregAudioTags[] = {
    {0x6C61, AV_CODEC_ID_ALAC},  // WAVE_FORMAT_ALAC
    {0x704F, AV_CODEC_ID_OPUS},  // WAVE_FORMAT_OPUS
};

// Video FourCCs of Microsoft's Media Foundation video subtypes that
// FFmpeg's public lists lack (its RIFF list keeps them among unofficial tags
// it does not export): MFVideoFormat_HEVC and MFVideoFormat_H265.
const CTagCodecRow kMicrosoftVideoTags[] = {
    {FourCC("HEVC"), AV_CODEC_ID_HEVC},
    {FourCC("H265"), AV_CODEC_ID_HEVC},
};

// PCM tags name a sample coding; the sample size picks the codec.
struct CPcmRow {
    uint32_t tag;
    int bits;
    AVCodecID codecId;
};

constexpr uint32_t kWaveFormatPcm = 0x0001;
constexpr uint32_t kWaveFormatIeeeFloat = 0x0003;
constexpr uint32_t kWaveFormatExtensible = 0xFFFE;

const CPcmRow kPcmCodecs[] = {
    {kWaveFormatPcm, 8, AV_CODEC_ID_PCM_U8},         {kWaveFormatPcm, 16, AV_CODEC_ID_PCM_S16LE},
    {kWaveFormatPcm, 24, AV_CODEC_ID_PCM_S24LE},     {kWaveFormatPcm, 32, AV_CODEC_ID_PCM_S32LE},
    {kWaveFormatIeeeFloat, 32, AV_CODEC_ID_PCM_F32LE}, {kWaveFormatIeeeFloat, 64, AV_CODEC_ID_PCM_F64LE},
};

// ---- format types and major types ---------------------------------------------
constexpr GUID kMajorVideo = Guid(0x73646976, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
constexpr GUID kMajorAudio = Guid(0x73647561, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
constexpr GUID kMajorSubtitle = Guid(0xE487EB08, 0x6B26, 0x4BE9, 0x9D, 0xD3, 0x99, 0x34, 0x34, 0xD3, 0x13, 0xFD);
constexpr GUID kFormatVideoInfo = Guid(0x05589F80, 0xC356, 0x11CE, 0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A);
constexpr GUID kFormatVideoInfo2 = Guid(0xF72A76A0, 0xEB0A, 0x11D0, 0xAC, 0xE4, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA);
constexpr GUID kFormatMpegVideo = Guid(0x05589F82, 0xC356, 0x11CE, 0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A);
constexpr GUID kFormatMpeg2Video = Guid(0xE06D80E3, 0xDB46, 0x11CF, 0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA);
constexpr GUID kFormatWaveFormatEx = Guid(0x05589F81, 0xC356, 0x11CE, 0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A);
constexpr GUID kFormatSubtitleInfo = Guid(0xA33D2F7D, 0x96BC, 0x4337, 0xB2, 0x3B, 0xA8, 0xB9, 0xFB, 0xC2, 0x95, 0xE9);

// ---- format block layouts (the published 64-bit layouts) ------------------------
constexpr size_t kVideoInfoSize = 88;             // VIDEOINFOHEADER
constexpr size_t kVideoInfoBmiOffset = 48;        // VIDEOINFOHEADER::bmiHeader
constexpr size_t kVideoInfo2Size = 112;           // VIDEOINFOHEADER2
constexpr size_t kVideoInfo2BmiOffset = 72;       // VIDEOINFOHEADER2::bmiHeader
constexpr size_t kBitmapInfoHeaderSize = 40;
constexpr size_t kMpeg1CbSequenceHeader = 92;     // MPEG1VIDEOINFO::cbSequenceHeader
constexpr size_t kMpeg1SequenceHeader = 96;       // MPEG1VIDEOINFO::bSequenceHeader
constexpr size_t kMpeg2CbSequenceHeader = 116;    // MPEG2VIDEOINFO::cbSequenceHeader
constexpr size_t kMpeg2Flags = 128;               // MPEG2VIDEOINFO::dwFlags
constexpr size_t kMpeg2SequenceHeader = 132;      // MPEG2VIDEOINFO::dwSequenceHeader
constexpr size_t kWaveFormatExSize = 18;          // WAVEFORMATEX, packed
constexpr size_t kWaveExtensibleExtra = 22;       // what WAVEFORMATEXTENSIBLE adds (its cbSize)
constexpr size_t kWaveChannelMask = 20;           // WAVEFORMATEXTENSIBLE::dwChannelMask
constexpr size_t kWaveSubFormat = 24;             // WAVEFORMATEXTENSIBLE::SubFormat
constexpr size_t kSubtitleInfoSize = 520;         // SUBTITLEINFO

// The bytes of a format block, every read bounded by cbFormat.
class CFormatBytes {
public:
    CFormatBytes(const BYTE* data, size_t size) : m_data(data), m_size(data ? size : 0) {}

    size_t Size() const { return m_size; }
    bool Has(size_t offset, size_t count) const { return offset <= m_size && count <= m_size - offset; }
    uint16_t U16(size_t at) const { return uint16_t(m_data[at] | (m_data[at + 1] << 8)); }
    uint32_t U32(size_t at) const { return uint32_t(U16(at)) | (uint32_t(U16(at + 2)) << 16); }
    int32_t I32(size_t at) const { return int32_t(U32(at)); }
    GUID Guid(size_t at) const
    {
        GUID g{};
        g.Data1 = U32(at);
        g.Data2 = U16(at + 4);
        g.Data3 = U16(at + 6);
        std::memcpy(g.Data4, m_data + at + 8, sizeof g.Data4);
        return g;
    }
    std::vector<uint8_t> Bytes(size_t at, size_t count) const
    {
        return std::vector<uint8_t>(m_data + at, m_data + at + count);
    }

private:
    const BYTE* m_data;
    size_t m_size;
};

bool IsFourCCSubtype(REFGUID subtype)
{
    const GUID base = FourCCSubtype(subtype.Data1);
    return IsEqualGUID(subtype, base) != FALSE;
}

AVCodecID CodecOfTag(const AVCodecTag* const* lists, uint32_t tag)
{
    return av_codec_get_id(lists, tag);
}

// The BITMAPINFOHEADER at bmiOffset and the bytes after it (biSize - 40).
bool ReadBitmapHeader(const CFormatBytes& f, size_t bmiOffset, CDecoderSetup* s)
{
    if (!f.Has(bmiOffset, kBitmapInfoHeaderSize)) {
        return false;
    }
    const uint32_t biSize = f.U32(bmiOffset);
    if (biSize < kBitmapInfoHeaderSize || !f.Has(bmiOffset, biSize)) {
        return false;
    }
    s->width = f.I32(bmiOffset + 4);
    s->height = std::abs(f.I32(bmiOffset + 8));
    s->bitsPerCodedSample = f.U16(bmiOffset + 14);
    s->extradata = f.Bytes(bmiOffset + kBitmapInfoHeaderSize, biSize - kBitmapInfoHeaderSize);
    return s->width > 0 && s->height > 0;
}

bool ReadVideoFormat(const AM_MEDIA_TYPE& mt, CDecoderSetup* s)
{
    const CFormatBytes f(mt.pbFormat, mt.cbFormat);
    if (IsEqualGUID(mt.formattype, kFormatVideoInfo)) {
        return f.Has(0, kVideoInfoSize) && ReadBitmapHeader(f, kVideoInfoBmiOffset, s);
    }
    if (IsEqualGUID(mt.formattype, kFormatVideoInfo2)) {
        return f.Has(0, kVideoInfo2Size) && ReadBitmapHeader(f, kVideoInfo2BmiOffset, s);
    }
    if (IsEqualGUID(mt.formattype, kFormatMpegVideo)) {
        // The sequence header follows the structure; the bitmap header is
        // the bare 40 bytes there.
        if (!f.Has(0, kMpeg1SequenceHeader) || !ReadBitmapHeader(f, kVideoInfoBmiOffset, s)) {
            return false;
        }
        const uint32_t cb = f.U32(kMpeg1CbSequenceHeader);
        if (!f.Has(kMpeg1SequenceHeader, cb)) {
            return false;
        }
        s->extradata = f.Bytes(kMpeg1SequenceHeader, cb);
        return true;
    }
    if (IsEqualGUID(mt.formattype, kFormatMpeg2Video)) {
        if (!f.Has(0, kMpeg2SequenceHeader) || !ReadBitmapHeader(f, kVideoInfo2BmiOffset, s)) {
            return false;
        }
        const uint32_t cb = f.U32(kMpeg2CbSequenceHeader);
        const uint32_t nalLengthSize = f.U32(kMpeg2Flags);
        if (!f.Has(kMpeg2SequenceHeader, cb)) {
            return false;
        }
        const std::vector<uint8_t> header = f.Bytes(kMpeg2SequenceHeader, cb);
        if (nalLengthSize == 0) {
            s->extradata = header;
            return true;
        }
        // Length-prefixed NAL units: the configuration record the decoder
        // reads them with.
        std::vector<std::vector<uint8_t>> units;
        if (!SplitParameterSets(header.data(), header.size(), &units)) {
            return false;
        }
        if (s->codecId == AV_CODEC_ID_H264) {
            return BuildAvcRecord(units, int(nalLengthSize), &s->extradata);
        }
        if (s->codecId == AV_CODEC_ID_HEVC) {
            return BuildHevcRecord(units, int(nalLengthSize), &s->extradata);
        }
        return false;
    }
    return false;
}

bool ReadAudioFormat(const AM_MEDIA_TYPE& mt, CDecoderSetup* s, uint32_t* pTag, GUID* pSubFormat)
{
    const CFormatBytes f(mt.pbFormat, mt.cbFormat);
    if (!IsEqualGUID(mt.formattype, kFormatWaveFormatEx) || !f.Has(0, kWaveFormatExSize)) {
        return false;
    }
    *pTag = f.U16(0);
    s->channels = f.U16(2);
    s->sampleRate = int(f.U32(4));
    s->bitRate = int64_t(f.U32(8)) * 8;
    s->blockAlign = f.U16(12);
    s->bitsPerCodedSample = f.U16(14);
    const size_t cbSize = f.U16(16);
    if (!f.Has(kWaveFormatExSize, cbSize)) {
        return false;
    }
    size_t extraAt = kWaveFormatExSize;
    size_t extra = cbSize;
    *pSubFormat = GUID_NULL;
    if (*pTag == kWaveFormatExtensible) {
        if (cbSize < kWaveExtensibleExtra) {
            return false;
        }
        s->channelMask = f.U32(kWaveChannelMask);
        *pSubFormat = f.Guid(kWaveSubFormat);
        extraAt += kWaveExtensibleExtra;
        extra -= kWaveExtensibleExtra;
    }
    s->extradata = f.Bytes(extraAt, extra);
    return s->channels > 0 && s->sampleRate > 0;
}

bool ReadSubtitleFormat(const AM_MEDIA_TYPE& mt, CDecoderSetup* s)
{
    const CFormatBytes f(mt.pbFormat, mt.cbFormat);
    if (!IsEqualGUID(mt.formattype, kFormatSubtitleInfo) || !f.Has(0, kSubtitleInfoSize)) {
        return false;
    }
    const uint32_t offset = f.U32(0);
    if (offset < kSubtitleInfoSize || offset > f.Size()) {
        return false;
    }
    s->extradata = f.Bytes(offset, f.Size() - offset);
    return true;
}

} // namespace

AVCodecID CodecOfGuid(REFGUID subtype)
{
    for (const CGuidCodecRow& row : kDocumentedSubtypes) {
        if (IsEqualGUID(row.subtype, subtype)) {
            return row.codecId;
        }
    }
    return AV_CODEC_ID_NONE;
}

AVCodecID CodecOfVideoSubtype(REFGUID subtype)
{
    if (!IsFourCCSubtype(subtype)) {
        return CodecOfGuid(subtype);
    }
    // FourCC 0 is BI_RGB of a bitmap header, no compressed format; the RIFF
    // list's raw video row for it does not make it a subtype.
    if (subtype.Data1 == 0) {
        return AV_CODEC_ID_NONE;
    }
    // RIFF first; the QuickTime list only for what RIFF lacks (ProRes: 'apch',
    // 'apcn', ...; 'hvc1').
    const AVCodecTag* const riff[] = {avformat_get_riff_video_tags(), nullptr};
    const AVCodecTag* const mov[] = {avformat_get_mov_video_tags(), nullptr};
    AVCodecID id = CodecOfTag(riff, subtype.Data1);
    if (id == AV_CODEC_ID_NONE) {
        id = CodecOfTag(mov, subtype.Data1);
    }
    for (const CTagCodecRow& row : kMicrosoftVideoTags) {
        if (id == AV_CODEC_ID_NONE && row.tag == subtype.Data1) {
            id = row.codecId;
        }
    }
    return id;
}

AVCodecID CodecOfAudioTag(uint32_t tag, int bitsPerSample)
{
    constexpr uint32_t kWaveFormatUnknown = 0;
    if (tag == kWaveFormatUnknown) {
        return AV_CODEC_ID_NONE;
    }
    if (tag == kWaveFormatPcm || tag == kWaveFormatIeeeFloat) {
        for (const CPcmRow& row : kPcmCodecs) {
            if (row.tag == tag && row.bits == bitsPerSample) {
                return row.codecId;
            }
        }
        return AV_CODEC_ID_NONE;
    }
    const AVCodecTag* const riff[] = {avformat_get_riff_audio_tags(), nullptr};
    const AVCodecID id = CodecOfTag(riff, tag);
    if (id != AV_CODEC_ID_NONE) {
        return id;
    }
    for (const CTagCodecRow& row : kMmregAudioTags) {
        if (row.tag == tag) {
            return row.codecId;
        }
    }
    // A subtype named by a QuickTime sample entry rather than a WAVE tag.
    const AVCodecTag* const mov[] = {avformat_get_mov_audio_tags(), nullptr};
    return CodecOfTag(mov, tag);
}

HRESULT DecoderSetupFromMediaType(const AM_MEDIA_TYPE& mt, CDecoderSetup* pSetup)
{
    CDecoderSetup s;
    bool bRead = false;
    if (IsEqualGUID(mt.majortype, kMajorVideo)) {
        s.type = AVMEDIA_TYPE_VIDEO;
        s.codecId = CodecOfVideoSubtype(mt.subtype);
        s.codecTag = IsFourCCSubtype(mt.subtype) ? mt.subtype.Data1 : 0;
        bRead = s.codecId != AV_CODEC_ID_NONE && ReadVideoFormat(mt, &s);
    } else if (IsEqualGUID(mt.majortype, kMajorAudio)) {
        s.type = AVMEDIA_TYPE_AUDIO;
        uint32_t tag = 0;
        GUID subFormat = GUID_NULL;
        bRead = ReadAudioFormat(mt, &s, &tag, &subFormat);
        if (bRead && tag == kWaveFormatExtensible) {
            // The codec from SubFormat, whatever the subtype says.
            s.codecTag = IsFourCCSubtype(subFormat) ? subFormat.Data1 : 0;
            s.codecId = IsFourCCSubtype(subFormat) ? CodecOfAudioTag(subFormat.Data1, s.bitsPerCodedSample)
                                                   : CodecOfGuid(subFormat);
        } else if (bRead && IsFourCCSubtype(mt.subtype)) {
            // A FourCC subtype is the format tag: the two must agree.
            s.codecTag = tag;
            s.codecId = mt.subtype.Data1 == tag ? CodecOfAudioTag(tag, s.bitsPerCodedSample) : AV_CODEC_ID_NONE;
        } else if (bRead) {
            s.codecTag = tag;
            s.codecId = CodecOfGuid(mt.subtype);
        }
        bRead = bRead && s.codecId != AV_CODEC_ID_NONE;
    } else if (IsEqualGUID(mt.majortype, kMajorSubtitle)) {
        s.type = AVMEDIA_TYPE_SUBTITLE;
        s.codecId = CodecOfGuid(mt.subtype);
        bRead = s.codecId != AV_CODEC_ID_NONE && ReadSubtitleFormat(mt, &s);
    }
    if (!bRead || avcodec_get_type(s.codecId) != s.type) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    *pSetup = std::move(s);
    return S_OK;
}
