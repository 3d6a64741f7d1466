/*
 * Recovers the precision lost in the container's microsecond start by going back to the streams
 * that round to it, with that start itself as the fallback.
 */
#include "filter/start_offset.h"

#include "media/reference_time.h"

extern "C" {
#include <libavutil/mathematics.h>
}

REFERENCE_TIME ExactStartOffset(const AVFormatContext* ic)
{
    if (!ic || ic->start_time == AV_NOPTS_VALUE) {
        return 0;
    }
    bool bFound = false;
    REFERENCE_TIME rtEarliest = 0;
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVStream* st = ic->streams[i];
        if (st->start_time == AV_NOPTS_VALUE || st->time_base.num <= 0 || st->time_base.den <= 0 ||
            av_rescale_q(st->start_time, st->time_base, AV_TIME_BASE_Q) != ic->start_time) {
            continue;
        }
        // As the packets' times are converted, so that the first is exactly 0.
        const REFERENCE_TIME rt =
            av_rescale_q_rnd(st->start_time, st->time_base, kReferenceTimeBase, AV_ROUND_NEAR_INF);
        // A start tick of 3003 at 1/90000 is 333667 units here, while the container's 33367
        // microseconds would give 333670 and put the packet at -3. A conversion that overflows
        // yields AV_NOPTS_VALUE and is passed over.
        if (rt != AV_NOPTS_VALUE && (!bFound || rt < rtEarliest)) {
            rtEarliest = rt;
            bFound = true;
        }
    }
    if (bFound) {
        return rtEarliest;
    }
    const REFERENCE_TIME rt = av_rescale_q_rnd(ic->start_time, AV_TIME_BASE_Q, kReferenceTimeBase, AV_ROUND_NEAR_INF);
    return rt == AV_NOPTS_VALUE ? 0 : rt;
}
