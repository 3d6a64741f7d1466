// The filter's positions and rate, and IMediaSeeking's rules over them: the
// graph thread sets the next segment (merging the repeats of one graph seek
// that arrive through every pin), the demux thread takes it up at the start
// of each segment. The filter carries a seek out through CSeekingHost.
#pragma once

#include <atomic>
#include <vector>

#include "pins/packet.h"
#include "platform/base/critsec.h"
#include "platform/dshow.h"

// What the seeking asks of the filter that it belongs to.
class CSeekingHost {
public:
    // Whether a demux thread runs: a seek is then carried out at once, else
    // taken up when the thread next starts.
    virtual bool SeekingIsLive() = 0;
    // Flushes every pin around a seek request to the demux thread, which has
    // taken the new segment up when this returns; the ends of stream that the
    // pins had delivered when the flush ended.
    virtual unsigned FlushAndSeek() = 0;
    // The ends of stream that the pins have delivered so far.
    virtual unsigned EndsDelivered() = 0;
    // Whether the file is known not to be positionable.
    virtual bool CannotSeek() = 0;

protected:
    ~CSeekingHost() = default;
};

class CSeekingState {
public:
    // pFilterLock: the filter lock, taken by SetPositions and held while the
    // host flushes and seeks.
    CSeekingState(CCritSec* pFilterLock, CSeekingHost* pHost) : m_pFilterLock(pFilterLock), m_pHost(pHost) {}
    CSeekingState(const CSeekingState&) = delete;
    CSeekingState& operator=(const CSeekingState&) = delete;

    // A fresh file: at its start, the stop at its duration (not set). A live
    // source has no duration to tell (GetDuration: E_NOTIMPL, as for a
    // method the source does not support) and is never positioned.
    void Reset(REFERENCE_TIME rtDuration, bool bLive = false);
    // A seek after a change of state (or a stream switch) is a seek of its own.
    void ForgetLastSeek();

    // IMediaSeeking, as the filter offers it (and its pins, through pThrough).
    HRESULT GetCapabilities(DWORD* pCapabilities);
    HRESULT CheckCapabilities(DWORD* pCapabilities);
    HRESULT IsFormatSupported(const GUID* pFormat);
    HRESULT GetTimeFormat(GUID* pFormat);
    HRESULT SetTimeFormat(const GUID* pFormat);
    HRESULT GetDuration(LONGLONG* pDuration);
    HRESULT GetStopPosition(LONGLONG* pStop);
    HRESULT SetPositions(const void* pThrough, LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                         DWORD dwStopFlags);
    HRESULT GetPositions(LONGLONG* pCurrent, LONGLONG* pStop);
    HRESULT GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest);
    HRESULT SetRate(double dRate);
    HRESULT GetRate(double* pdRate);
    HRESULT GetPreroll(LONGLONG* pllPreroll);

    // What the positions are now, for readers that take no part in seeking.
    REFERENCE_TIME Duration() const { return m_rtDuration; }
    REFERENCE_TIME NextStart() const { return m_rtNewStart; }
    REFERENCE_TIME NextStop() const { return m_rtNewStop; }
    double Rate() const { return m_dRate; }

    // The demux thread's: takes the next segment up (start, stop and rate)
    // and gives the position to read from (a stream switch's, else the start).
    REFERENCE_TIME BeginSegment();
    // The segment's reading starts from rtKeyFrame: the segment starts there
    // when the seek asked for its key frame (not when a switch reads on).
    void SegmentPositioned(REFERENCE_TIME rtKeyFrame, REFERENCE_TIME rtReadFrom);
    REFERENCE_TIME SegmentStart() const { return m_rtStart; }
    REFERENCE_TIME SegmentStop() const { return m_rtStop; }
    bool SegmentStopSet() const { return m_bStopSet; }
    double SegmentRate() const { return m_dSegmentRate; }
    // Where reading has got to (the start of the last packet routed), or
    // the position a seek set.
    REFERENCE_TIME Current() const { return m_rtCurrent.load(std::memory_order_relaxed); }
    void NoteRead(REFERENCE_TIME rt) { m_rtCurrent.store(rt, std::memory_order_relaxed); }
    // Under the filter lock: a stream switch has the next segment read on
    // from rt within the segment under way.
    void ReadOnFrom(REFERENCE_TIME rt) { m_rtReadFrom = rt; }

private:
    CCritSec* const m_pFilterLock;
    CSeekingHost* const m_pHost;

    // Written at the open, read by graph threads without a lock.
    std::atomic<REFERENCE_TIME> m_rtDuration{0};
    std::atomic<bool> m_bLive{false};
    // Written by the demux thread and read by graph threads without a lock.
    std::atomic<REFERENCE_TIME> m_rtStart{0};
    std::atomic<REFERENCE_TIME> m_rtStop{0};
    std::atomic<REFERENCE_TIME> m_rtCurrent{0};
    // The next segment: written by SetPositions under the filter lock.
    std::atomic<REFERENCE_TIME> m_rtNewStart{0};
    std::atomic<REFERENCE_TIME> m_rtNewStop{0};
    // Whether a caller has set the stop: until then it is the duration, which
    // ends nothing (a container's duration may fall short of its last packet,
    // or be unknown, 0). The demux thread's copy for the segment it reads.
    std::atomic<bool> m_bNewStopSet{false};
    std::atomic<bool> m_bStopSet{false};
    std::atomic<double> m_dRate{1.0};
    // The rate of the segment under way (m_dRate when it started); written
    // by the demux thread, read by a stream switch.
    std::atomic<double> m_dSegmentRate{1.0};
    // A seek to the key frame (AM_SEEKING_SeekToKeyFrame): the segment starts
    // there. Set with the request; the key frame the demux thread started
    // from, read once it has replied.
    std::atomic<bool> m_bNewSeekToKeyFrame{false};
    std::atomic<REFERENCE_TIME> m_rtKeyFrame{0};
    // Where a stream switch has the demux thread read on from within the
    // segment under way (the segment keeps its start, so that the samples
    // keep the time line that the graph's clock follows); no time: the
    // segment's start. Set under the filter lock, taken by the demux thread.
    std::atomic<REFERENCE_TIME> m_rtReadFrom{kNoTime};

    // One graph seek reaches SetPositions once through each renderer
    // upstream of the filter, that is, through each pin: the calls after the
    // first are the same request again (see SetPositions). The request last
    // carried out and the ends of stream that the pins had delivered when
    // its flush ended, under the filter lock; none after a change of state.
    struct CSeekRequest {
        bool bValid = false;
        DWORD currentBits = 0;
        LONGLONG current = 0;
        DWORD stopBits = 0;
        LONGLONG stop = 0;
        bool SameAs(const CSeekRequest& o) const
        {
            return bValid && o.bValid && currentBits == o.currentBits && current == o.current &&
                   stopBits == o.stopBits && stop == o.stop;
        }
    };
    CSeekRequest m_lastSeek;
    // The pins that the last seek has come through (a repeat comes through
    // another pin; a call through the filter itself is never a repeat).
    std::vector<const void*> m_lastSeekThrough;
    // The position the last seek started from, for AM_SEEKING_ReturnTime.
    REFERENCE_TIME m_rtReturned = 0;
    unsigned m_cEndsAtLastSeek = 0;
};
