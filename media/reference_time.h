// DirectShow's times (REFERENCE_TIME) count 100 ns units.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/common.h>
#include <libavutil/rational.h>
}

constexpr int64_t kUnitsPerSecond = 10000000;
// The time base of REFERENCE_TIME, for av_rescale_q_rnd.
constexpr AVRational kReferenceTimeBase{1, int(kUnitsPerSecond)};

// Sums and differences of times from the file or the caller, which may lie
// anywhere in 64 bits: they saturate instead of overflowing, and never become
// the no-time value (INT64_MIN, the library's AV_NOPTS_VALUE).
inline int64_t AddTimes(int64_t a, int64_t b)
{
    const int64_t sum = av_sat_add64(a, b);
    return sum == INT64_MIN ? INT64_MIN + 1 : sum;
}

inline int64_t SubtractTimes(int64_t a, int64_t b)
{
    const int64_t difference = av_sat_sub64(a, b);
    return difference == INT64_MIN ? INT64_MIN + 1 : difference;
}
