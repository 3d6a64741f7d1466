/*
 * Decides whether a media type describes decoded data: the major type picks the audio or the video
 * test, and other major types are refused. Each test checks the format block's size and pointer as
 * well as the subtype, and the audio test also compares the subtype with the block's own tag.
 */
#include "decode_output_types.h"

#include <cstring>

#include "media/audio_format.h"
#include "media/video_format.h"

namespace {

// The samples' format: integer or float PCM, as a WAVE format tag.
bool IsPcmTag(WORD tag)
{
    return tag == WAVE_FORMAT_PCM || tag == WAVE_FORMAT_IEEE_FLOAT;
}

bool IsDecodedAudio(const AM_MEDIA_TYPE& mt)
{
    if (mt.formattype != FORMAT_WaveFormatEx || !mt.pbFormat || mt.cbFormat < kWaveFormatExSize) {
        return false;
    }
    WAVEFORMATEX wfx;
    // Copied out rather than read through a cast pointer, since a byte block promises no
    // alignment.
    std::memcpy(&wfx, mt.pbFormat, sizeof wfx);
    if (wfx.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        if (mt.cbFormat < kWaveFormatExtensibleSize) {
            return false;
        }
        WAVEFORMATEXTENSIBLE wfe;
        std::memcpy(&wfe, mt.pbFormat, sizeof wfe);
        const bool bPcm = wfe.SubFormat == FourCCSubtype(WAVE_FORMAT_PCM) ||
                          wfe.SubFormat == FourCCSubtype(WAVE_FORMAT_IEEE_FLOAT);
        // Both places must name the same coding: a float SubFormat under a PCM subtype is refused.
        return bPcm && mt.subtype == wfe.SubFormat;
    }
    return IsPcmTag(wfx.wFormatTag) && mt.subtype == FourCCSubtype(wfx.wFormatTag);
}

// Uncompressed video (see the header for why only 24-bit RGB).
bool IsDecodedVideo(const AM_MEDIA_TYPE& mt)
{
    const bool bBlockFits = (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= kVideoInfoSize) ||
                            (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= kVideoInfo2Size);
    return bBlockFits && mt.pbFormat && mt.subtype == MEDIASUBTYPE_RGB24;
}

} // namespace

bool IsDecodedMediaType(const AM_MEDIA_TYPE& mt)
{
    if (mt.majortype == MEDIATYPE_Audio) {
        return IsDecodedAudio(mt);
    }
    if (mt.majortype == MEDIATYPE_Video) {
        return IsDecodedVideo(mt);
    }
    return false;
}
