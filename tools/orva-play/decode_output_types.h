// The media types that orva-play --render's sink takes: what decoders
// deliver, uncompressed PCM or IEEE float audio and uncompressed video, so
// that the graph has to find a decoder for our compressed types. Of the
// video types only 24-bit RGB: Wine 8's AVI Decompressor has its codec
// decode in the depth of its first output type whatever type the connection
// then settles on (Cinepak gives 24-bit pixels in an RGB32 type and overruns
// the buffers of a 16-bit YUV type), and every decoder there offers RGB24.
#pragma once

#include "platform/dshow.h"

// True for a type the sink takes, with a format block long enough for its
// format type.
bool IsDecodedMediaType(const AM_MEDIA_TYPE& mt);
