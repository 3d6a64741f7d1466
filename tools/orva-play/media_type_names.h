// Names for the media types a user sees in orva-play's summary: the major
// type, the subtype and the format block, as the SDK's constants and
// structures call them ("Video / AVC1 / MPEG2VIDEOINFO, 167 bytes").
#pragma once

#include <string>

#include "platform/dshow.h"

std::string MajorTypeName(REFGUID majortype);
// A FourCC subtype is named by its four characters, a WAVE format tag by its
// WAVE_FORMAT_ name; an unknown subtype is the bare GUID.
std::string SubtypeName(REFGUID majortype, REFGUID subtype);
// The structure of the format block ("WAVEFORMATEXTENSIBLE" for a
// WAVEFORMATEX whose tag says so), or the bare GUID.
std::string FormatName(const AM_MEDIA_TYPE& mt);
// "major / subtype / format, N bytes".
std::string MediaTypeName(const AM_MEDIA_TYPE& mt);
