/*
 * Chooses the major type, subtype and format type for a codec id. The video and audio functions
 * start from a subtype made from the codec's table tag and then let a switch override what certain
 * codecs need; the subtitle function uses no tag and maps ids straight to subtypes. No format
 * block is filled in here, but the format type chosen for video decides which block CStreamInfo
 * builds.
 */
#include "media/media_types.h"

#include "media/codec_tags.h"

namespace {

// Video codecs whose decoders expect a VIDEOINFOHEADER2.
bool UsesVideoInfo2(AVCodecID id)
{
    switch (id) {
    case AV_CODEC_ID_RV10:
    case AV_CODEC_ID_RV20:
    case AV_CODEC_ID_RV30:
    case AV_CODEC_ID_RV40:
    case AV_CODEC_ID_FLV1:
    case AV_CODEC_ID_HUFFYUV:
    case AV_CODEC_ID_ASV1:
    case AV_CODEC_ID_ASV2:
    case AV_CODEC_ID_VC1:
    case AV_CODEC_ID_WMV3:
        return true;
    default:
        return false;
    }
}

} // namespace

CMediaType GetVideoMediaType(AVCodecID codecId)
{
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Video);
    const GUID subtype = FourCCSubtype(CodecGetTag(videoTagLists, codecId));
    mt.SetSubtype(&subtype);
    // The default, for codecs that neither the switch nor UsesVideoInfo2 changes.
    mt.SetFormatType(&FORMAT_VideoInfo);

    switch (codecId) {
    case AV_CODEC_ID_MPEG1VIDEO:
        mt.SetFormatType(&FORMAT_MPEGVideo);
        mt.SetSubtype(&MEDIASUBTYPE_MPEG1Payload);
        break;
    case AV_CODEC_ID_MPEG2VIDEO:
    case AV_CODEC_ID_H264:
        // Only the format type changes; the subtype from the tag table stays, unlike MPEG-1 above.
        mt.SetFormatType(&FORMAT_MPEG2Video);
        break;
    case AV_CODEC_ID_H263:
    case AV_CODEC_ID_H263I:
        mt.SetSubtype(&MEDIASUBTYPE_H263);
        break;
    default:
        if (UsesVideoInfo2(codecId)) {
            mt.SetFormatType(&FORMAT_VideoInfo2);
        }
        break;
    }
    return mt;
}

CMediaType GetAudioMediaType(AVCodecID codecId)
{
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Audio);
    const GUID subtype = FourCCSubtype(CodecGetTag(audioTagLists, codecId));
    mt.SetSubtype(&subtype);
    switch (codecId) {
    case AV_CODEC_ID_AAC:
        mt.SetSubtype(&MEDIASUBTYPE_RAW_AAC1);
        break;
    case AV_CODEC_ID_AC3:
    // TrueHD shares the AC-3 subtype, so the subtype alone does not tell the two apart.
    case AV_CODEC_ID_TRUEHD:
        mt.SetSubtype(&MEDIASUBTYPE_DOLBY_AC3);
        break;
    case AV_CODEC_ID_DTS:
        mt.SetSubtype(&MEDIASUBTYPE_DTS);
        break;
    case AV_CODEC_ID_VORBIS:
        mt.SetSubtype(&MEDIASUBTYPE_Vorbis);
        break;
    default:
        break;
    }
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    return mt;
}

GUID GetSubtitleSubtype(AVCodecID codecId)
{
    switch (codecId) {
    case AV_CODEC_ID_DVD_SUBTITLE:
        return MEDIASUBTYPE_VOBSUB;
    case AV_CODEC_ID_DVB_SUBTITLE:
        return MEDIASUBTYPE_DVB_SUBTITLES;
    case AV_CODEC_ID_TEXT:
    case AV_CODEC_ID_SUBRIP: // today's name for Matroska's UTF-8 text tracks
        return MEDIASUBTYPE_UTF8;
    case AV_CODEC_ID_SSA:
    case AV_CODEC_ID_ASS: // today's name for SSA/ASS tracks
        return MEDIASUBTYPE_SSA;
    case AV_CODEC_ID_HDMV_PGS_SUBTITLE:
        return MEDIASUBTYPE_HDMVSUB;
    default:
        // An unlisted codec is no error here; CreateSubtitleType stores this null subtype as it
        // is.
        return GUID_NULL;
    }
}
