// The demux thread's seek: playback starts on the video key frame at or before
// the target in every container. The library's own seek lands on a key frame
// in the containers that keep an index, but seeks others by a timestamp
// search that knows nothing of key frames (transport and program streams), and
// cannot seek some at all (raw elementary streams): each landing is checked by
// reading on from it, and the seek steps back until the read meets the key
// frame. A return to the start gives what the first read after the open gave.
#include <algorithm>

#include "filter/demuxer.h"
#include "media/reference_time.h"
#include "pins/packet.h"

namespace {

// The steps back before a seek takes what the library gives: the first step,
// doubled each time.
constexpr int kMaxSeekSteps = 8;
constexpr REFERENCE_TIME kFirstSeekStep = kUnitsPerSecond;
// What the looks of one seek read together before the seek settles for the
// key frame it has (a file without key frames, or with a very long group of
// pictures), and what a look holds for the pins meanwhile. From the start of
// a file that the library cannot seek, the look is the only way forward: an
// hour of 25 fps.
constexpr size_t kMaxScanPackets = 100000;
constexpr uint64_t kMaxHeldBytes = 64ull << 20;
// Reads that a check of the head may take, packets of streams no pin carries
// included.
constexpr size_t kMaxHeadReads = 4 * kHeadMarks;

void DeletePackets(std::deque<Packet*>* pPackets)
{
    for (Packet* p : *pPackets) {
        delete p;
    }
    pPackets->clear();
}

} // namespace

void CDemuxer::DropHeld()
{
    DeletePackets(&m_held);
}

void CDemuxer::DropReplay()
{
    for (AVPacket* pkt : m_replay) {
        av_packet_free(&pkt);
    }
    m_replay.clear();
}

HRESULT CDemuxer::Seek(REFERENCE_TIME rt, REFERENCE_TIME rtFallback, REFERENCE_TIME* pKeyFrame)
{
    m_rtFallback = rtFallback;
    const HRESULT hr = DemuxSeek(rt, pKeyFrame);
    // The looks of the seek may have read to the end: the read starts afresh.
    m_readEndResult = 0;
    return hr;
}

HRESULT CDemuxer::DemuxSeek(REFERENCE_TIME rt, REFERENCE_TIME* pKeyFrame)
{
    *pKeyFrame = rt;
    DropHeld();
    CAutoLock lock(&m_csSource);
    if (!m_avFormat) {
        return S_OK; // no file: nothing to reposition
    }
    if (m_bLive) {
        // Reads on from where it is; the first play, from the open, is timed
        // from the container's start as any file.
        m_bLiveRebase = m_bReadSinceOpen;
        return S_OK;
    }
    if (rt <= 0) {
        return SeekToStart();
    }
    const int k = SeekStream();
    if (k < 0 || unsigned(k) >= m_avFormat->nb_streams) {
        return S_OK; // no stream to seek on
    }
    if (unsigned(k) < m_readTypes.size() && m_readTypes[size_t(k)] == kStreamVideo) {
        return SeekToKeyFrame(k, rt, pKeyFrame);
    }
    // Without video, the nearest position the container allows.
    if (LibrarySeek(k, rt, INT64_MAX) >= 0) {
        return S_OK;
    }
    // The library cannot seek this file: read forward from the start.
    return SeekToKeyFrame(k, rt, pKeyFrame);
}

HRESULT CDemuxer::SeekToKeyFrame(int k, REFERENCE_TIME rt, REFERENCE_TIME* pKeyFrame)
{
    REFERENCE_TIME target = rt;
    REFERENCE_TIME step = kFirstSeekStep;
    size_t cReadsLeft = kMaxScanPackets;
    for (int attempt = 0; attempt < kMaxSeekSteps && cReadsLeft > 0; ++attempt) {
        // Before the library's first index entry, or in a file it cannot
        // seek, the start is where the read begins.
        bool bAtStart = target <= 0 || LibrarySeek(k, target, target) < 0;
        if (bAtStart && target > 0 && SeekToTimelessKeyFrame(k, target)) {
            bAtStart = false;
        } else if (bAtStart) {
            const HRESULT hr = SeekToStart();
            if (FAILED(hr)) {
                return hr;
            }
        }
        const HRESULT hr = ScanForKeyFrame(k, rt, bAtStart, &cReadsLeft, pKeyFrame);
        if (hr == S_OK) {
            return S_OK;
        }
        if (bAtStart) {
            break; // no key frame anywhere from the start: play from there
        }
        target = SubtractTimes(target, step);
        step = AddTimes(step, step);
    }
    // Nothing better found: the start when the look from there came to
    // nothing, else the library's landing as it is.
    if (target <= 0) {
        return SeekToStart();
    }
    LibrarySeek(k, rt, rt);
    return S_OK;
}

HRESULT CDemuxer::ScanForKeyFrame(int k, REFERENCE_TIME rt, bool bAtStart, size_t* pcReadsLeft,
                                       REFERENCE_TIME* pKeyFrame)
{
    const size_t cStreams = m_readTypes.size();
    // The first packet of each other stream read from the landing.
    std::vector<REFERENCE_TIME> firstStart(cStreams, kNoTime);
    std::vector<REFERENCE_TIME> firstStop(cStreams, kNoTime);
    std::deque<Packet*> held;
    const Packet* keyFrame = nullptr;
    uint64_t cbHeld = 0;
    HRESULT hrRead = S_OK;
    for (; *pcReadsLeft > 0; --*pcReadsLeft) {
        Packet* p = nullptr;
        REFERENCE_TIME rtDecode = kNoTime;
        hrRead = ReadPacket(&p, &rtDecode);
        if (FAILED(hrRead)) {
            break; // the end of the file: the key frame held is the last
        }
        if (hrRead != S_OK) {
            continue;
        }
        const size_t stream = size_t(p->StreamId);
        bool bDone = false;
        if (p->StreamId == k) {
            const bool bKey = p->bSyncPoint && p->rtStart != kNoTime;
            // The last key frame at or before the target; from the start of
            // the file, the first one when the target precedes it. A key frame
            // whose decoding time is the target is the one asked for: that is
            // the time a container's index gives it when it keeps decoding
            // times only (MP4 with B-frames), and so the time a player takes
            // from the key frames listed.
            if (bKey && (p->rtStart <= rt || rtDecode == rt || (bAtStart && !keyFrame))) {
                // What came before it is not needed, but for the other
                // streams' packets that last beyond it.
                const REFERENCE_TIME rtKey = p->rtStart;
                std::deque<Packet*> kept;
                for (Packet* q : held) {
                    if (q->StreamId != k && (q->rtStop == kNoTime || q->rtStop > rtKey)) {
                        kept.push_back(q);
                    } else {
                        cbHeld -= q->DataLength();
                        delete q;
                    }
                }
                held.swap(kept);
                keyFrame = p;
                bDone = rtKey > rt;
            } else if (!keyFrame) {
                delete p;
                p = nullptr;
            }
            // Every later key frame starts at or after its decoding time.
            bDone = bDone || (rtDecode != kNoTime && rtDecode > rt);
        } else if (firstStart[stream] == kNoTime) {
            firstStart[stream] = p->rtStart;
            firstStop[stream] = p->rtStop;
        }
        if (p) {
            if (keyFrame && p->StreamId != k && p->rtStop != kNoTime && p->rtStop <= keyFrame->rtStart) {
                delete p; // ends before the key frame
            } else {
                cbHeld += p->DataLength();
                held.push_back(p);
            }
        }
        if (bDone || (keyFrame && cbHeld > kMaxHeldBytes)) {
            break;
        }
        while (!keyFrame && cbHeld > kMaxHeldBytes && !held.empty()) {
            cbHeld -= held.front()->DataLength();
            delete held.front();
            held.pop_front();
        }
    }
    if (!keyFrame) {
        DeletePackets(&held);
        return S_FALSE;
    }
    if (!bAtStart) {
        // The landing must also come before what the other streams play at
        // the target (within one packet of each), or they would start late.
        for (size_t s = 0; s < cStreams; ++s) {
            const int type = m_readTypes[s];
            if (int(s) == k || type == kStreamNotRead || type == kStreamSubtitle || firstStart[s] == kNoTime) {
                continue;
            }
            const REFERENCE_TIME rtFrame = std::max<REFERENCE_TIME>(SubtractTimes(firstStop[s], firstStart[s]), 1);
            if (firstStart[s] > AddTimes(std::max(rt, keyFrame->rtStart), rtFrame)) {
                DeletePackets(&held);
                return S_FALSE;
            }
        }
    }
    *pKeyFrame = keyFrame->rtStart;
    m_held.swap(held);
    return S_OK;
}

void CDemuxer::NoteTimelessKeyFrame(int stream, REFERENCE_TIME rtStart, int64_t pos)
{
    if (pos < 0 || m_timelessKeys.size() >= kMaxTimelessKeys) {
        return;
    }
    // Only what lies beyond the last one noted: a read again over the same
    // frames (after a seek back) meets them again.
    for (auto it = m_timelessKeys.rbegin(); it != m_timelessKeys.rend(); ++it) {
        if (it->stream == stream) {
            if (rtStart <= it->rtStart || pos <= it->pos) {
                return;
            }
            break;
        }
    }
    m_timelessKeys.push_back({stream, rtStart, pos});
}

bool CDemuxer::SeekToTimelessKeyFrame(int k, REFERENCE_TIME rt)
{
    const CTimelessKey* found = nullptr;
    for (const CTimelessKey& key : m_timelessKeys) {
        if (key.stream == k && key.rtStart <= rt && key.rtStart > 0) {
            found = &key;
        }
    }
    if (!found || (m_avFormat->iformat->flags & AVFMT_NO_BYTE_SEEK)) {
        return false;
    }
    DropReplay();
    m_bMarkingHead = false;
    if (av_seek_frame(m_avFormat, -1, found->pos, AVSEEK_FLAG_BYTE) < 0) {
        return false;
    }
    // The read goes on from that frame, timed as the read from the start was.
    std::fill(m_rtNextStart.begin(), m_rtNextStart.end(), kNoTime);
    m_rtNextStart[size_t(k)] = found->rtStart;
    return true;
}

int CDemuxer::LibrarySeek(int k, REFERENCE_TIME rt, int64_t maxRt)
{
    DropReplay();
    m_bMarkingHead = false;
    std::fill(m_rtNextStart.begin(), m_rtNextStart.end(), kNoTime);
    const AVRational tb = m_avFormat->streams[k]->time_base;
    const int64_t ts = ConvertRTToTimestamp(rt, tb.num, tb.den, true);
    const int64_t maxTs = maxRt == INT64_MAX ? INT64_MAX : ConvertRTToTimestamp(maxRt, tb.num, tb.den, true);
    return avformat_seek_file(m_avFormat, k, INT64_MIN, ts, maxTs, 0);
}

int CDemuxer::SeekToFirstPacket(StartMethod method)
{
    DropReplay();
    if (method == StartMethod::kByteSeek) {
        if (m_avFormat->iformat->flags & AVFMT_NO_BYTE_SEEK) {
            return AVERROR(ENOSYS);
        }
        return av_seek_frame(m_avFormat, -1, 0, AVSEEK_FLAG_BYTE);
    }
    // The time of the first packet read, in its stream; the container's
    // start without one. Any frame: what lies before the first key frame
    // is not skipped.
    int stream = -1;
    int64_t start = m_avFormat->start_time == AV_NOPTS_VALUE ? 0 : m_avFormat->start_time;
    if (!m_headMarks.empty()) {
        const CPacketMark& first = m_headMarks.front();
        const int64_t ts = first.dts != AV_NOPTS_VALUE ? first.dts : first.pts;
        if (ts != AV_NOPTS_VALUE) {
            stream = first.stream;
            start = ts;
        }
    }
    return avformat_seek_file(m_avFormat, stream, INT64_MIN, start, start, AVSEEK_FLAG_ANY);
}

HRESULT CDemuxer::SeekToStart()
{
    // A stream without times starts at 0 again.
    std::fill(m_rtNextStart.begin(), m_rtNextStart.end(), 0);
    if (!m_bReadSinceOpen) {
        DropReplay(); // what was read ahead is read again from here
        return S_OK;
    }
    m_bMarkingHead = false;
    // The library's seek to the first packet's time, a seek to the first
    // byte, a fresh open: the first that gives back the head is kept for the
    // file and tried first from then on.
    StartMethod order[] = {StartMethod::kTimeSeek, StartMethod::kByteSeek};
    if (m_startMethod == StartMethod::kByteSeek) {
        std::swap(order[0], order[1]);
    }
    StartMethod landed = StartMethod::kUnknown;
    if (m_startMethod != StartMethod::kReopen) {
        for (const StartMethod method : order) {
            if (SeekToFirstPacket(method) < 0) {
                continue;
            }
            if (HeadMatches()) {
                m_startMethod = method;
                return S_OK;
            }
            if (landed == StartMethod::kUnknown) {
                landed = method;
            }
        }
    }
    DropReplay();
    if (ReopenSource()) {
        m_startMethod = StartMethod::kReopen;
        return S_OK;
    }
    // No fresh open (the file has gone, or it reads as other streams now):
    // near enough is better than a file that can no longer go back.
    if (landed != StartMethod::kUnknown) {
        SeekToFirstPacket(landed);
        return S_OK;
    }
    if (SeekToFirstPacket(StartMethod::kTimeSeek) >= 0) {
        return S_OK;
    }
    // A stop that ended the network calls says nothing of the file.
    if (!m_interrupt.ReadsStopped()) {
        m_bCannotSeek = true;
    }
    return E_FAIL;
}

bool CDemuxer::HeadMatches()
{
    // Only the streams that are read now count: a switch since the open
    // changes which the library returns.
    auto read = [this](int stream) { return IsRead(stream); };
    size_t next = 0;
    auto skipUnread = [&]() {
        while (next < m_headMarks.size() && !read(m_headMarks[next].stream)) {
            ++next;
        }
    };
    skipUnread();
    for (size_t cReads = 0; next < m_headMarks.size() && cReads < kMaxHeadReads; ++cReads) {
        AVPacket* pkt = av_packet_alloc();
        if (!pkt) {
            return false;
        }
        if (m_avFormat->pb) {
            m_avFormat->pb->eof_reached = 0;
        }
        if (av_read_frame(m_avFormat, pkt) < 0) {
            av_packet_free(&pkt);
            return false;
        }
        const CPacketMark mark = CPacketMark::Of(pkt);
        m_replay.push_back(pkt);
        if (!read(mark.stream)) {
            continue;
        }
        if (!(mark == m_headMarks[next])) {
            return false;
        }
        ++next;
        skipUnread();
    }
    return next == m_headMarks.size();
}
