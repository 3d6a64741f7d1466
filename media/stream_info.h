// One stream's DirectShow media type with its format block, and the name of the
// container it came from. Built once when a file is opened, read-only after.
#pragma once

#include <string>

#include "platform/base/mediatype.h"

extern "C" {
#include <libavformat/avformat.h>
}

class CStreamInfo {
public:
    // Always yields an object; *phr is S_OK, E_FAIL (a stream kind or codec
    // that is not served) or E_OUTOFMEMORY. Writes the looked-up tag into the
    // stream's codec_tag.
    CStreamInfo(AVStream* s, const char* containerFormat, HRESULT* phr);
    // An empty type and no container, for entries that stand for no stream.
    CStreamInfo() = default;

    CMediaType mtype;
    std::string containerFormat;

private:
    HRESULT CreateVideoType(AVStream* s);
    HRESULT CreateAudioType(AVStream* s);
    HRESULT CreateSubtitleType(AVStream* s);
};
