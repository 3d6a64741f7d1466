// What a recording sink has seen, in arrival order, with running counters and
// waits on them. Written by the streaming and graph threads that call the
// sink, read by any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/dshow.h"

enum class SinkEventKind {
    kNewSegment,
    kSample,
    kBeginFlush,
    kEndFlush,
    kEndOfStream,
};

struct CSinkEvent {
    SinkEventKind m_kind;
    // A new segment's start and stop, or a sample's times when it has them.
    REFERENCE_TIME m_rtStart;
    REFERENCE_TIME m_rtStop;
    double m_dRate;  // new segments only
    // Samples only.
    bool m_bHasStart;
    bool m_bHasStop;
    LONG m_lLength;
    bool m_bSyncPoint;
    bool m_bDiscontinuity;
    bool m_bPreroll;
    DWORD m_dwCrc;  // CRC-32 of the actual data (SampleCrc32)
};

struct CSinkCounters {
    ULONG m_cSamples;              // samples taken
    ULONGLONG m_cbData;            // their actual lengths added up
    ULONG m_cRejected;             // samples turned away (not streaming, or told to)
    ULONG m_cNewSegments;
    ULONG m_cBeginFlushes;
    ULONG m_cEndFlushes;
    ULONG m_cEndOfStreams;         // end of stream taken
    ULONG m_cEndOfStreamsRefused;  // end of stream answered with the code set by the test
    ULONG m_cEventsDropped;        // taken but not kept: the record was full
};

class CSinkRecord
{
public:
    // Events beyond this many are counted but not kept (TakeEvents empties
    // the record for a reader that drains it as it goes).
    static constexpr size_t kMaxEvents = 1000000;

    CSinkRecord();

    CSinkRecord(const CSinkRecord&) = delete;
    CSinkRecord& operator=(const CSinkRecord&) = delete;

    // Whether samples are kept as events (with their CRC) or only counted, as
    // a null renderer that measures nothing but the filter would.
    void SetKeepSamples(bool bKeep) { m_bKeepSamples = bKeep; }
    // Whether a kept sample gets the CRC-32 of its bytes (reading them all),
    // or 0 where nobody looks at it.
    void SetSampleCrc(bool bCrc) { m_bSampleCrc = bCrc; }

    void AddNewSegment(REFERENCE_TIME rtStart, REFERENCE_TIME rtStop, double dRate);
    void AddSample(IMediaSample* pSample);
    void AddBeginFlush();
    void AddEndFlush();
    void AddEndOfStream();
    void CountRejectedSample();
    void CountRefusedEndOfStream();

    std::vector<CSinkEvent> Events() const;
    std::vector<CSinkEvent> TakeEvents();
    CSinkCounters Counters() const;
    // Forgets the events and zeroes the counters.
    void Clear();

    // True once the predicate holds for the counters, false when timeoutMs
    // (INFINITE: no limit) passes first. The predicate runs under the
    // record's lock and must not call the sink.
    bool WaitUntil(const std::function<bool(const CSinkCounters&)>& predicate, DWORD timeoutMs) const;

private:
    // With m_mtx held.
    void Keep(const CSinkEvent& event);

    // Guards the events and the counters: taken by the sink's streaming and
    // graph threads as they record, and by the test that reads; nothing is
    // taken while it is held (the WaitUntil predicate included).
    mutable std::mutex m_mtx;
    mutable std::condition_variable m_cvChanged;
    std::vector<CSinkEvent> m_events;
    CSinkCounters m_counters;
    std::atomic<bool> m_bKeepSamples{true};
    std::atomic<bool> m_bSampleCrc{true};
};
