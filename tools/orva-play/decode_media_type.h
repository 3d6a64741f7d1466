// What a decoder learns from a DirectShow media type and nothing else: the
// codec (from the subtype, or for WAVEFORMATEXTENSIBLE from its SubFormat)
// and the codec parameters that the format block carries, with the codec's
// extradata rebuilt by the documented conventions of each format type.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/dshow.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

struct CDecoderSetup {
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    AVCodecID codecId = AV_CODEC_ID_NONE;
    uint32_t codecTag = 0;  // the FourCC or the WAVE format tag
    std::vector<uint8_t> extradata;
    // Video.
    int width = 0;
    int height = 0;
    int bitsPerCodedSample = 0;
    // Audio.
    int sampleRate = 0;
    int channels = 0;
    uint64_t channelMask = 0;  // WAVEFORMATEXTENSIBLE only; 0: none given
    int blockAlign = 0;
    int64_t bitRate = 0;
};

// The codec of a subtype on its own: FourCC subtypes through FFmpeg's tag
// lists, the others through the table of documented GUIDs. For audio the
// FourCC is the WAVE format tag; PCM tags need the sample size
// (bitsPerSample) to name a codec. AV_CODEC_ID_NONE when nothing maps.
AVCodecID CodecOfVideoSubtype(REFGUID subtype);
AVCodecID CodecOfAudioTag(uint32_t tag, int bitsPerSample);
AVCodecID CodecOfGuid(REFGUID subtype);

// S_OK with *pSetup filled when the type maps to a codec and its format
// block is whole; VFW_E_TYPE_NOT_ACCEPTED for an unknown major type, format
// type or subtype, and for a format block whose own lengths (cbSize, biSize,
// cbSequenceHeader, dwOffset, parameter set lengths) reach past cbFormat.
// Whether libavcodec has a decoder is not asked here.
HRESULT DecoderSetupFromMediaType(const AM_MEDIA_TYPE& mt, CDecoderSetup* pSetup);
