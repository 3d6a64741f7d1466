// What a play of a file from its start must deliver on each pin, worked out
// from the file itself: its packets as libavformat reads them, timed by the
// rules of the demux thread. Also the same view of what a sink recorded, so
// that the two compare field by field.
#pragma once

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "platform/dshow.h"
#include "platform/graph/sink_record.h"

struct CSampleInfo {
    bool m_bTimed;  // the times below are set
    REFERENCE_TIME m_rtStart;
    REFERENCE_TIME m_rtStop;
    LONG m_lLength;
    bool m_bSyncPoint;
    bool m_bDiscontinuity;
    bool m_bPreroll;
    DWORD m_dwCrc;

    bool operator==(const CSampleInfo& other) const;
    bool operator!=(const CSampleInfo& other) const { return !(*this == other); }
};

void PrintTo(const CSampleInfo& sample, std::ostream* os);

// The samples of each stream, by container stream index.
using StreamSamples = std::map<int, std::vector<CSampleInfo>>;

struct CExpectedPlay {
    StreamSamples m_samples;
    // The new segment's stop: the container's duration.
    REFERENCE_TIME m_rtDuration = 0;
};

// Reads the file as the filter opens it ("file:" + path, default options, the
// stream info) and derives the samples of the streams in `carried` (the
// streams that connected pins carry): pts, else dts (AVI video: dts only;
// VC-1: dts when known), else the last routed start; the earliest stream
// start subtracted; stop = start + duration, or start + 1 without one; a
// sync point exactly when the library marks a key frame; subtitles are
// discontinuities and never sync points; the first packet of each stream is
// a discontinuity; preroll before 0; empty packets give no sample. False
// when the file does not open.
bool ReadExpectedPlay(const std::string& path, const std::set<int>& carried, CExpectedPlay* pPlay);

// The samples among events[from...], in order.
std::vector<CSampleInfo> RecordedSamples(const std::vector<CSinkEvent>& events, size_t from = 0);

// Index of the n-th (0-based) event of the kind, or events.size().
size_t FindEvent(const std::vector<CSinkEvent>& events, SinkEventKind kind, size_t n = 0);
size_t CountEvents(const std::vector<CSinkEvent>& events, SinkEventKind kind);
