// The changes a packet needs on its way to a pin so that it matches the media
// type the pin offers: big-endian PCM swapped to the little-endian order of
// its type, mov_text cut down to its UTF-8 text.
#pragma once

#include "platform/dshow.h"

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavcodec/packet.h>
}

// Converts pkt in place for a stream of the given parameters; S_OK also when
// the codec needs nothing. E_OUTOFMEMORY when a shared buffer cannot be made
// writable: the packet is then left as it was, and must not be delivered.
HRESULT ConvertPacket(const AVCodecParameters* par, AVPacket* pkt);
