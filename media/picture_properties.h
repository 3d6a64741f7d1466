// What a VIDEOINFOHEADER2 says about the picture beyond its size: the shape
// it is shown in, whether it is interlaced, and its colour description, as
// the file states them.
#pragma once

#include "platform/dshow.h"

extern "C" {
#include <libavformat/avformat.h>
}

struct PictureProperties {
    DWORD aspectX = 0;        // dwPictAspectRatioX
    DWORD aspectY = 0;        // dwPictAspectRatioY
    DWORD interlaceFlags = 0; // dwInterlaceFlags
    DWORD controlFlags = 0;   // dwControlFlags
};

// The stream's pixels are not square: a sample aspect ratio other than 1:1
// that the container or the codec states.
bool HasNonSquarePixels(const AVStream* s);

PictureProperties GetPictureProperties(const AVStream* s);
