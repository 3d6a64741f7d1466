/*
 * Walks the comma-separated list in place, without copying, and compares whole elements only.
 */
#include "filter/demuxer_name.h"

#include <cctype>
#include <cstring>

bool DemuxerNameHas(const char* names, const char* wanted)
{
    const size_t len = std::strlen(wanted);
    for (const char* p = names; p && *p;) {
        const char* comma = std::strchr(p, ',');
        const size_t n = comma ? size_t(comma - p) : std::strlen(p);
        // For "webm" in "matroska,webm", n is 8 and then 4, so only the second element is
        // compared.
        if (n == len) {
            bool bSame = true;
            for (size_t i = 0; i < n && bSame; ++i) {
                // tolower is undefined for negative char values, hence the casts.
                bSame = std::tolower(static_cast<unsigned char>(p[i])) ==
                        std::tolower(static_cast<unsigned char>(wanted[i]));
            }
            if (bSame) {
                return true;
            }
        }
        p = comma ? comma + 1 : nullptr;
    }
    return false;
}
