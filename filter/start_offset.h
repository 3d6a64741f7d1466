// Time 0 of the filter: the container's first presentation time.
#pragma once

#include "platform/dshow.h"

extern "C" {
#include <libavformat/avformat.h>
}

// The container's start time in 100 ns units, taken from the streams whose
// start gives it: the library keeps the container's start in microseconds,
// rounded, and subtracting that from a stream time in 100 ns would put the
// first packet a few units before 0 (a preroll sample that a renderer drops).
// Among the streams whose start, rounded to microseconds as the library
// rounds it, is the container's start, the earliest exact start; the
// microsecond value when none is; 0 without a start time.
REFERENCE_TIME ExactStartOffset(const AVFormatContext* ic);
