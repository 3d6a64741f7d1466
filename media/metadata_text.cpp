/*
 * Converts a C string to UTF-16 and appends what fits. A strict UTF-8 conversion is tried first;
 * an empty result makes AppendMetadataText widen the bytes one by one, and only then is the text
 * cut to the room left in *out.
 */
#include "media/metadata_text.h"

#include <climits>
#include <cstring>

namespace {

bool IsHighSurrogate(WCHAR c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

// The whole text as UTF-16, or empty when it is not valid UTF-8.
WString FromUtf8(const char* text, size_t cb)
{
    WString wide;
    // MultiByteToWideChar takes the byte count as an int.
    if (cb > size_t(INT_MAX)) {
        return wide;
    }
    const int cch = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, int(cb), nullptr, 0);
    if (cch <= 0) {
        return wide;
    }
    wide.resize(size_t(cch));
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, int(cb), &wide[0], cch) != cch) {
        wide.clear();
    }
    return wide;
}

} // namespace

void AppendMetadataText(const char* text, size_t maxUnits, WString* out)
{
    if (!text || out->size() >= maxUnits) {
        return;
    }
    const size_t cb = std::strlen(text);
    if (cb == 0) {
        return;
    }
    WString wide = FromUtf8(text, cb);
    if (wide.empty()) {
        wide.resize(cb);
        for (size_t i = 0; i < cb; ++i) {
            wide[i] = WCHAR(static_cast<unsigned char>(text[i]));
        }
    }
    const size_t room = maxUnits - out->size();
    if (wide.size() > room) {
        size_t keep = room;
        // The early return above leaves room at 1 or more, so keep - 1 is a valid index.
        if (IsHighSurrogate(wide[keep - 1])) {
            --keep; // its low half would be cut off
        }
        wide.resize(keep);
    }
    out->append(wide);
}
