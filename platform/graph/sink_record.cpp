/*
 * Turns calls on a sink into a list of events and a set of counters that share one mutex. The Add
 * methods store an event and raise its counter under a single lock, then wake the waiters, so a
 * reader does not see one without the other. The Count methods raise a counter only. WaitUntil
 * sleeps on the same condition variable and tests its predicate again after each change.
 */
#include "platform/graph/sink_record.h"

#include <chrono>

#include "platform/graph/sample_crc.h"

namespace {

CSinkEvent PlainEvent(SinkEventKind kind)
{
    CSinkEvent event = {};
    event.m_kind = kind;
    return event;
}

// Everything of the sample is read before the record's lock is taken.
CSinkEvent SampleEvent(IMediaSample* pSample, bool bCrc)
{
    CSinkEvent event = PlainEvent(SinkEventKind::kSample);
    REFERENCE_TIME rtStart = 0;
    REFERENCE_TIME rtStop = 0;
    const HRESULT hrTime = pSample->GetTime(&rtStart, &rtStop);
    if (SUCCEEDED(hrTime)) {
        event.m_bHasStart = true;
        event.m_rtStart = rtStart;
        // VFW_S_NO_STOP_TIME is a success code meaning that only the start is valid, so the stop
        // is recorded as 0.
        event.m_bHasStop = hrTime != VFW_S_NO_STOP_TIME;
        event.m_rtStop = event.m_bHasStop ? rtStop : 0;
    }
    const LONG lLength = pSample->GetActualDataLength();
    event.m_lLength = lLength;
    BYTE* pData = nullptr;
    // The length is checked before the cast, as a negative one would become a huge size_t. With no
    // CRC asked for, no data or no pointer, the CRC stays 0.
    if (bCrc && lLength > 0 && SUCCEEDED(pSample->GetPointer(&pData)))
        event.m_dwCrc = SampleCrc32(pData, static_cast<size_t>(lLength));
    // S_FALSE, the answer for no, is also a success code, so these compare with S_OK instead of
    // using SUCCEEDED.
    event.m_bSyncPoint = pSample->IsSyncPoint() == S_OK;
    event.m_bDiscontinuity = pSample->IsDiscontinuity() == S_OK;
    event.m_bPreroll = pSample->IsPreroll() == S_OK;
    return event;
}

}  // namespace

CSinkRecord::CSinkRecord() : m_counters{} {}

void CSinkRecord::Keep(const CSinkEvent& event)
{
    // In a full record the newest events are lost and the oldest stay; the callers still raise the
    // counter for the event's kind.
    if (m_events.size() < kMaxEvents)
        m_events.push_back(event);
    else
        m_counters.m_cEventsDropped++;
}

void CSinkRecord::AddNewSegment(REFERENCE_TIME rtStart, REFERENCE_TIME rtStop, double dRate)
{
    CSinkEvent event = PlainEvent(SinkEventKind::kNewSegment);
    event.m_rtStart = rtStart;
    event.m_rtStop = rtStop;
    event.m_dRate = dRate;
    std::lock_guard<std::mutex> lock(m_mtx);
    Keep(event);
    m_counters.m_cNewSegments++;
    m_cvChanged.notify_all();
}

void CSinkRecord::AddSample(IMediaSample* pSample)
{
    // Counting alone reads just the length: no times, flags or data, and nothing is added to
    // m_cEventsDropped.
    if (!m_bKeepSamples) {
        const LONG lLength = pSample->GetActualDataLength();
        std::lock_guard<std::mutex> lock(m_mtx);
        m_counters.m_cSamples++;
        if (lLength > 0)
            m_counters.m_cbData += static_cast<ULONGLONG>(lLength);
        m_cvChanged.notify_all();
        return;
    }
    const CSinkEvent event = SampleEvent(pSample, m_bSampleCrc);
    std::lock_guard<std::mutex> lock(m_mtx);
    Keep(event);
    m_counters.m_cSamples++;
    if (event.m_lLength > 0)
        m_counters.m_cbData += static_cast<ULONGLONG>(event.m_lLength);
    m_cvChanged.notify_all();
}

void CSinkRecord::AddBeginFlush()
{
    std::lock_guard<std::mutex> lock(m_mtx);
    Keep(PlainEvent(SinkEventKind::kBeginFlush));
    m_counters.m_cBeginFlushes++;
    m_cvChanged.notify_all();
}

void CSinkRecord::AddEndFlush()
{
    std::lock_guard<std::mutex> lock(m_mtx);
    Keep(PlainEvent(SinkEventKind::kEndFlush));
    m_counters.m_cEndFlushes++;
    m_cvChanged.notify_all();
}

void CSinkRecord::AddEndOfStream()
{
    std::lock_guard<std::mutex> lock(m_mtx);
    Keep(PlainEvent(SinkEventKind::kEndOfStream));
    m_counters.m_cEndOfStreams++;
    m_cvChanged.notify_all();
}

void CSinkRecord::CountRejectedSample()
{
    std::lock_guard<std::mutex> lock(m_mtx);
    m_counters.m_cRejected++;
    m_cvChanged.notify_all();
}

void CSinkRecord::CountRefusedEndOfStream()
{
    std::lock_guard<std::mutex> lock(m_mtx);
    m_counters.m_cEndOfStreamsRefused++;
    m_cvChanged.notify_all();
}

std::vector<CSinkEvent> CSinkRecord::Events() const
{
    std::lock_guard<std::mutex> lock(m_mtx);
    return m_events;
}

std::vector<CSinkEvent> CSinkRecord::TakeEvents()
{
    std::vector<CSinkEvent> events;
    std::lock_guard<std::mutex> lock(m_mtx);
    // The counters are kept, so totals go on across repeated draining.
    events.swap(m_events);
    return events;
}

CSinkCounters CSinkRecord::Counters() const
{
    std::lock_guard<std::mutex> lock(m_mtx);
    return m_counters;
}

void CSinkRecord::Clear()
{
    std::lock_guard<std::mutex> lock(m_mtx);
    m_events.clear();
    m_counters = CSinkCounters{};
    // Waiters are woken here too, as a predicate may be waiting for a counter to fall.
    m_cvChanged.notify_all();
}

bool CSinkRecord::WaitUntil(const std::function<bool(const CSinkCounters&)>& predicate, DWORD timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mtx);
    auto ready = [&] { return predicate(m_counters); };
    // INFINITE is 0xFFFFFFFF, which taken as milliseconds would end after about 49.7 days.
    if (timeoutMs == INFINITE) {
        m_cvChanged.wait(lock, ready);
        return true;
    }
    // The predicate is tested before sleeping, so a timeout of 0 simply polls.
    return m_cvChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}
