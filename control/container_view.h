// What the control classes read of the open container: its live data under
// the lock that guards it, its stream lists, and the conversion between its
// time bases and the filter's time line. The demuxer core provides it.
#pragma once

#include <cstdint>

#include "media/stream_list.h"
#include "platform/base/critsec.h"
#include "platform/dshow.h"

extern "C" {
#include <libavformat/avformat.h>
}

class CContainerView {
public:
    // Guards what FormatContext points to, which reading may reallocate
    // (index, chapters, stream parameters, tags).
    virtual CCritSec* SourceLock() const = 0;
    // The open container, or null; read under SourceLock.
    virtual AVFormatContext* FormatContext() const = 0;
    // Unchanged while the container stays open.
    virtual const CStreamList& Streams(int type) const = 0;
    // A time of a stream's time base on the filter's time line (less the
    // container's start with bSubtractStart), and back (rounded to the
    // nearest unit, or down); under SourceLock.
    virtual REFERENCE_TIME ConvertTimestampToRT(int64_t t, int num, int den, bool bSubtractStart) const = 0;
    virtual int64_t ConvertRTToTimestamp(REFERENCE_TIME rt, int num, int den, bool bRoundDown) const = 0;

protected:
    ~CContainerView() = default;
};
