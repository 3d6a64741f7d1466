// The media library's metadata text (titles, language tags, chapter names),
// which libavformat gives as UTF-8, as wide text for callers.
#pragma once

#include <cstddef>

#include "platform/common/wide_string.h"
#include "platform/dshow.h"

// Appends text to *out converted as UTF-8; text that is not valid UTF-8 is
// widened byte by byte instead (each byte the character of its value, the
// Latin-1 reading). *out grows to at most maxUnits UTF-16 units; the rest is
// cut, never between the two halves of a surrogate pair. Null text adds nothing.
void AppendMetadataText(const char* text, size_t maxUnits, WString* out);
