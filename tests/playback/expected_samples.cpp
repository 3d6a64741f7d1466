/*
 * Works out which samples each carried stream should give when a file plays from its start, and
 * turns recorded sink events into the same CSampleInfo form for comparison. ReadExpectedPlay opens
 * the file with libavformat, fixes time 0 through CTimeLine, then walks the packets in file order
 * and times each one. The last start is shared by all carried streams, so that order matters.
 * RecordedSamples, FindEvent and CountEvents work on an event list alone.
 */
#include "expected_samples.h"

#include <cctype>
#include <memory>
#include <sstream>

#include "media/reference_time.h"
#include "platform/graph/sample_crc.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

namespace {

// Marks an unknown time. Test for it before any arithmetic, since subtracting a positive origin
// from it would overflow.
constexpr REFERENCE_TIME kNoTime = INT64_MIN;

struct CInputClose {
    void operator()(AVFormatContext* p) const { avformat_close_input(&p); }
};
struct CPacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// One comma-separated element of the demuxer's name is `want`, case ignored.
bool NameHas(const char* names, const std::string& want)
{
    std::stringstream list(names ? names : "");
    std::string name;
    while (std::getline(list, name, ',')) {
        if (name.size() != want.size()) {
            continue;
        }
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i) {
            // Only the demuxer's side is lowered, so `want` must be given in lower case.
            same = std::tolower(static_cast<unsigned char>(name[i])) == want[i];
        }
        if (same) {
            return true;
        }
    }
    return false;
}

// Time 0 is the first presentation time of the file: the earliest start of
// its streams, exact in 100 ns units (the container's own start time, in
// microseconds, only when no stream knows its start).
class CTimeLine {
public:
    explicit CTimeLine(const AVFormatContext* ic)
    {
        // A flag is needed because m_rtZero begins at 0: with starts of 1.4 s and 1.5 s, a plain
        // minimum would wrongly stay at 0.
        bool bFound = false;
        for (unsigned i = 0; i < ic->nb_streams; ++i) {
            const AVStream* st = ic->streams[i];
            if (st->start_time == AV_NOPTS_VALUE) {
                continue;
            }
            // av_rescale multiplies before dividing without 64-bit overflow, and rounds to
            // nearest: 126000 in a 1/90000 time base becomes 14000000.
            const REFERENCE_TIME rt = av_rescale(st->start_time, int64_t(st->time_base.num) * kUnitsPerSecond,
                                                 st->time_base.den);
            if (!bFound || rt < m_rtZero) {
                m_rtZero = rt;
                bFound = true;
            }
        }
        if (!bFound && ic->start_time != AV_NOPTS_VALUE) {
            m_rtZero = av_rescale(ic->start_time, kUnitsPerSecond, AV_TIME_BASE);
        }
    }

    // A stream time in 100 ns, from time 0 when `fromStart`.
    REFERENCE_TIME ToUnits(int64_t t, AVRational tb, bool fromStart) const
    {
        if (t == AV_NOPTS_VALUE) {
            return kNoTime;
        }
        // Durations pass false for `fromStart`, as a length does not move with the origin.
        const REFERENCE_TIME r = av_rescale(t, int64_t(tb.num) * kUnitsPerSecond, tb.den);
        return fromStart ? r - m_rtZero : r;
    }

private:
    REFERENCE_TIME m_rtZero = 0;
};

}  // namespace

bool CSampleInfo::operator==(const CSampleInfo& o) const
{
    return m_bTimed == o.m_bTimed && m_rtStart == o.m_rtStart && m_rtStop == o.m_rtStop && m_lLength == o.m_lLength &&
           m_bSyncPoint == o.m_bSyncPoint && m_bDiscontinuity == o.m_bDiscontinuity && m_bPreroll == o.m_bPreroll &&
           m_dwCrc == o.m_dwCrc;
}

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// CSampleInfo.
void PrintTo(const CSampleInfo& s, std::ostream* os)
{
    *os << "{";
    if (s.m_bTimed) {
        *os << "start " << s.m_rtStart << ", stop " << s.m_rtStop << ", ";
    } else {
        *os << "no time, ";
    }
    *os << s.m_lLength << " bytes"
        << (s.m_bSyncPoint ? ", sync" : "") << (s.m_bDiscontinuity ? ", discontinuity" : "")
        << (s.m_bPreroll ? ", preroll" : "") << ", crc " << std::hex << s.m_dwCrc << std::dec << "}";
}

bool ReadExpectedPlay(const std::string& path, const std::set<int>& carried, CExpectedPlay* pPlay)
{
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, ("file:" + path).c_str(), nullptr, nullptr) < 0) {
        return false;
    }
    // Ownership starts only here, because a failed avformat_open_input frees the context itself.
    const std::unique_ptr<AVFormatContext, CInputClose> ic(raw);
    if (avformat_find_stream_info(ic.get(), nullptr) < 0) {
        return false;
    }
    const std::unique_ptr<AVPacket, CPacketFree> pkt(av_packet_alloc());
    if (!pkt) {
        return false;
    }
    const bool bAvi = NameHas(ic->iformat->name, "avi");
    const CTimeLine timeLine(ic.get());
    // An unknown duration is negative in libavformat and becomes 0 here.
    pPlay->m_rtDuration =
        ic->duration > 0 ? av_rescale(ic->duration, kUnitsPerSecond, AV_TIME_BASE) : 0;
    pPlay->m_samples.clear();
    for (int index : carried) {
        // Creates an empty list, so a carried stream without packets still has an entry.
        pPlay->m_samples[index];
    }

    REFERENCE_TIME rtLast = 0;  // the start of the last routed packet
    std::set<int> seen;
    while (av_read_frame(ic.get(), pkt.get()) >= 0) {
        const int index = pkt->stream_index;
        // Skipped packets change neither rtLast nor `seen`, so a stream outside `carried` cannot
        // influence the times of the others.
        if (pkt->size < 0 || index < 0 || unsigned(index) >= ic->nb_streams || carried.count(index) == 0) {
            av_packet_unref(pkt.get());
            continue;
        }
        const AVStream* st = ic->streams[index];
        const AVCodecParameters* par = st->codecpar;
        const bool bSubtitle = par->codec_type == AVMEDIA_TYPE_SUBTITLE;
        const int64_t pts = bAvi && par->codec_type == AVMEDIA_TYPE_VIDEO ? AV_NOPTS_VALUE : pkt->pts;
        const REFERENCE_TIME rtPts = timeLine.ToUnits(pts, st->time_base, true);
        const REFERENCE_TIME rtDts = timeLine.ToUnits(pkt->dts, st->time_base, true);
        const REFERENCE_TIME rtDur = timeLine.ToUnits(pkt->duration, st->time_base, false);

        // With neither pts nor dts, the packet takes the start of the previous carried packet,
        // whichever stream that came from.
        REFERENCE_TIME rtStart = rtPts != kNoTime ? rtPts : rtDts != kNoTime ? rtDts : rtLast;
        if (par->codec_id == AV_CODEC_ID_VC1 && rtDts != kNoTime) {
            rtStart = rtDts;
        }
        // Done before the size test: an empty packet gives no sample, yet it still moves rtLast
        // and uses up its stream's first-packet discontinuity.
        rtLast = rtStart;
        const bool bFirst = seen.insert(index).second;
        if (pkt->size > 0) {
            CSampleInfo s;
            s.m_bTimed = true;
            s.m_rtStart = rtStart;
            // Keeps stop after start: a packet at 400000 without a duration stops at 400001.
            s.m_rtStop = rtDur > 0 ? rtStart + rtDur : rtStart + 1;
            s.m_lLength = pkt->size;
            s.m_bSyncPoint = !bSubtitle && (pkt->flags & AV_PKT_FLAG_KEY) != 0;
            s.m_bDiscontinuity = bSubtitle || bFirst;
            // A dts can lie before time 0: with the origin at 14000000, a dts of 13600000 starts
            // at -400000.
            s.m_bPreroll = rtStart < 0;
            s.m_dwCrc = SampleCrc32(pkt->data, size_t(pkt->size));
            pPlay->m_samples[index].push_back(s);
        }
        av_packet_unref(pkt.get());
    }
    return true;
}

std::vector<CSampleInfo> RecordedSamples(const std::vector<CSinkEvent>& events, size_t from)
{
    std::vector<CSampleInfo> samples;
    for (size_t i = from; i < events.size(); ++i) {
        const CSinkEvent& e = events[i];
        if (e.m_kind != SinkEventKind::kSample) {
            continue;
        }
        const bool bTimed = e.m_bHasStart && e.m_bHasStop;
        // Times count only as a pair. Otherwise both are zeroed, so leftover values in the event
        // cannot make equal samples differ. The initializers follow the field order of
        // CSampleInfo.
        samples.push_back({bTimed, bTimed ? e.m_rtStart : 0, bTimed ? e.m_rtStop : 0, e.m_lLength, e.m_bSyncPoint,
                           e.m_bDiscontinuity, e.m_bPreroll, e.m_dwCrc});
    }
    return samples;
}

size_t FindEvent(const std::vector<CSinkEvent>& events, SinkEventKind kind, size_t n)
{
    for (size_t i = 0; i < events.size(); ++i) {
        // `n` drops only on a matching kind: with n = 1 the first match lowers it to 0 and the
        // second is returned.
        if (events[i].m_kind == kind && n-- == 0) {
            return i;
        }
    }
    return events.size();
}

size_t CountEvents(const std::vector<CSinkEvent>& events, SinkEventKind kind)
{
    size_t count = 0;
    for (const CSinkEvent& e : events) {
        count += e.m_kind == kind ? 1 : 0;
    }
    return count;
}
