/*
 * Turns a disposition bit set into display text by walking a fixed table, so word order follows
 * the rows, not the bit values.
 */
#include "media/stream_marks.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

struct Mark {
    int bit;
    const char* text;
};

// The order in which the marks are shown.
constexpr Mark kMarks[] = {
    {AV_DISPOSITION_DEFAULT, " (default)"},
    {AV_DISPOSITION_FORCED, " (forced)"},
    {AV_DISPOSITION_HEARING_IMPAIRED, " (hearing impaired)"},
    {AV_DISPOSITION_COMMENT, " (commentary)"},
    {AV_DISPOSITION_VISUAL_IMPAIRED, " (visual impaired)"},
};

} // namespace

std::string DispositionMarks(int disposition)
{
    std::string marks;
    for (const Mark& mark : kMarks) {
        // Default and forced together give " (default) (forced)"; bits without a row add nothing.
        if (disposition & mark.bit) {
            marks += mark.text;
        }
    }
    return marks;
}
