// The media type header (major type, subtype, format type) under which a codec
// is offered downstream.
#pragma once

#include "platform/base/mediatype.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

CMediaType GetVideoMediaType(AVCodecID codecId);
CMediaType GetAudioMediaType(AVCodecID codecId);
GUID GetSubtitleSubtype(AVCodecID codecId);
