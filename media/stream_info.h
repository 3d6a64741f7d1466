// One stream's DirectShow media types with their format blocks, and the name of
// the container it came from. Built once when a file is opened, read-only after.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/mediatype.h"

extern "C" {
#include <libavformat/avformat.h>
}

struct TypeExtensionRow;

class CStreamInfo {
public:
    // Always yields an object; *phr is S_OK, E_FAIL (a stream kind or codec
    // that is not served, or extradata that no format block can carry) or
    // E_OUTOFMEMORY. Writes the looked-up tag into the stream's codec_tag.
    CStreamInfo(AVStream* s, const char* containerFormat, HRESULT* phr);
    // An empty type and no container, for entries that stand for no stream.
    CStreamInfo() = default;

    // Every type the stream is offered in, the preferred one first.
    std::vector<CMediaType> OfferedTypes() const;

    // The preferred type.
    CMediaType mtype;
    // Types offered after mtype, for graphs built against an older type.
    std::vector<CMediaType> olderTypes;
    std::string containerFormat;

private:
    HRESULT CreateVideoType(AVStream* s);
    HRESULT CreateAudioType(AVStream* s);
    HRESULT CreateSubtitleType(AVStream* s);
    HRESULT ApplyTypeExtension(AVStream* s, const TypeExtensionRow& row, uint32_t containerTag);
    // A VIDEOINFOHEADER2 first, the older type second, where pixels are not square.
    HRESULT OfferPictureAspect(AVStream* s);
};
