// The graph's sinks: null renderers with one input pin (IMemInputPin) that
// record what reaches them (CSinkRecord) and whose behaviour tests set: the
// type they accept, refusing or failing samples, refusing end of stream,
// holding samples (allocator back-pressure), going slowly, their allocator
// wishes. Like a real renderer, a sink takes samples and end of stream only
// while paused or running and not flushing, and a flush gives back the
// samples it holds. A sink made as a decoder stand-in behaves the same; it
// only stands for the decoder that a player puts after an audio pin.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/basefilter.h"
#include "platform/base/basepin.h"
#include "platform/graph/sink_record.h"

ORVA_DEFINE_GUID(CLSID_OrvaRecordingSink, 0x6F2D8A10, 0x3C5B, 0x4E71, 0x9A, 0x0D, 0x51, 0x7E, 0x2B, 0xC4, 0x90, 0x01);
ORVA_DEFINE_GUID(CLSID_OrvaDecoderStandIn, 0x6F2D8A11, 0x3C5B, 0x4E71, 0x9A, 0x0D, 0x51, 0x7E, 0x2B, 0xC4, 0x90, 0x02);

enum class SinkKind {
    kRenderer,
    kDecoderStandIn,
};

class CRecordingSink;
class CRecordingInputPin;

// Hears from a sink what ends a stream and what starts it over; called on the
// thread that called the sink, holding only the sink's observer lock (see
// SetObserver).
class CSinkObserver
{
public:
    virtual void OnSinkEndOfStream(CRecordingSink* pSink) = 0;
    virtual void OnSinkFlush(CRecordingSink* pSink) = 0;

protected:
    ~CSinkObserver() = default;
};

// Stands behind a sink's input pin as a decoder would: it says which media
// types the pin takes and is handed what the pin takes, on the thread that
// called the pin, before the sink records it. Samples and end of stream come
// on the streaming thread, flushes and state changes on others: the processor
// guards its own state. A sink without one behaves as before.
class CSinkProcessor
{
public:
    virtual ~CSinkProcessor() = default;

    // S_OK for a type the processor takes; S_FALSE or a failure refuses it.
    virtual HRESULT CheckMediaType(const CMediaType* pmt) = 0;
    // The connection settles on mt; a failure refuses the connection.
    virtual HRESULT CompleteConnect(const CMediaType& mt) = 0;
    virtual void BreakConnect() = 0;
    virtual void Receive(IMediaSample* pSample) = 0;
    virtual void EndOfStream() = 0;
    virtual void BeginFlush() = 0;
    virtual void EndFlush() = 0;
    // The sink stops: what is under way is dropped.
    virtual void Inactive() = 0;
};

class CRecordingSink : public CBaseFilter
{
public:
    explicit CRecordingSink(SinkKind kind = SinkKind::kRenderer);
    ~CRecordingSink() override;

    // The sink behind a filter interface, or null for any other filter; no
    // reference is added.
    static CRecordingSink* FromFilter(IBaseFilter* pFilter);

    // CBaseFilter
    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;

    SinkKind Kind() const { return m_kind; }
    // The input pin, without a reference added.
    IPin* InputPin() const;
    bool IsInputConnected() const;
    // Paused or running.
    bool IsStreaming() const { return m_bStreaming.load(); }
    // The type of the input connection; VFW_E_NOT_CONNECTED without one.
    HRESULT GetConnectionType(CMediaType* pmt) const;
    // The properties of the allocator that the connection settled on.
    HRESULT GetAllocatorProperties(ALLOCATOR_PROPERTIES* pProps) const;

    // ---- behaviour (any time, from any thread) ----
    // Only types that match pmt where it is specified (null GUIDs match
    // anything; a format type asks for the same format block); null: any.
    void SetAcceptedType(const CMediaType* pmt);
    // Takes the next cAcceptFirst samples, then answers every further one
    // with hr (S_FALSE refuses, a failure code fails); S_OK restores.
    void SetReceiveResult(HRESULT hr, ULONG cAcceptFirst = 0);
    // Answers end of stream with hr instead of taking it (S_OK restores).
    void SetEndOfStreamResult(HRESULT hr);
    // Keeps a reference on every sample taken until ReleaseHeldSamples, a
    // flush, a stop or a disconnection.
    void SetHoldSamples(bool bHold);
    void ReleaseHeldSamples();
    ULONG HeldSampleCount() const;
    // A fixed pause after each sample taken.
    void SetSampleDelay(DWORD dwMilliseconds);
    // Takes each timed sample no sooner than its start time, counted from the
    // first sample since the last stop or flush, as a renderer that keeps a
    // clock would; a flush or a stop ends the wait at once.
    void SetRealTime(bool bRealTime);
    // What GetAllocatorRequirements reports (null: E_NOTIMPL, the default).
    void SetAllocatorRequirements(const ALLOCATOR_PROPERTIES* pProps);
    // Whether GetAllocator offers the sink's own allocator (the default) or
    // answers VFW_E_NO_ALLOCATOR.
    void SetOffersAllocator(bool bOffers);
    // The processor behind the input pin (null: none, the default). Set it
    // before the pin connects.
    void SetProcessor(std::shared_ptr<CSinkProcessor> pProcessor);
    std::shared_ptr<CSinkProcessor> Processor() const;

    // ---- record ----
    CSinkRecord& Record() { return m_record; }
    std::vector<CSinkEvent> Events() const { return m_record.Events(); }
    CSinkCounters Counters() const { return m_record.Counters(); }
    bool WaitForSamples(ULONG cSamples, DWORD timeoutMs) const;
    bool WaitForEndOfStream(DWORD timeoutMs, ULONG cEndOfStreams = 1) const;

    // The graph listens here; null to stop listening. Once this returns, no
    // call to the earlier observer is under way.
    void SetObserver(CSinkObserver* pObserver);

private:
    friend class CRecordingInputPin;

    // For the pin: the behaviour's answer to one sample (held when holding).
    HRESULT AdmitSample(IMediaSample* pSample);
    HRESULT CheckAccepted(const CMediaType* pmt) const;
    HRESULT EndOfStreamResult() const;
    DWORD SampleDelay() const;
    // Waits, when keeping real time, until the sample is due.
    void PaceSample(IMediaSample* pSample);
    // Ends a pacing wait and starts the time over (flush, stop).
    void RestartPacing();
    bool OffersAllocator() const;
    bool AllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) const;
    // The graph hears of an end of stream only when no flush has reached
    // it since the sink took the end (cFlushes: FlushesNoticed then): a
    // thread that went slowly from the one to the other must not have the
    // graph count an end that the flush has already taken back.
    ULONG FlushesNoticed();
    void NotifyEndOfStream(ULONG cFlushes);
    void NotifyFlush();
    // With m_mtxBehaviour held, after any change of the receive behaviour.
    void UpdatePlainReceive();

    // The filter lock of the sink and its input pin: state, connection and
    // allocator, taken by the graph's threads; the streaming thread's
    // Receive takes it only to copy a type that a sample carries, with
    // nothing else held, and EndOfStream not at all. Taken before
    // m_mtxBehaviour.
    CCritSec m_csFilter;
    const SinkKind m_kind;
    std::atomic<bool> m_bStreaming;
    CSinkRecord m_record;

    // Guards what the test has asked of the sink (the fields below up to
    // m_pProcessor): taken by the test's thread that sets the behaviour and
    // by the streaming thread for each sample and end of stream; the pacing
    // wait is made on it. Nothing is taken while it is held.
    mutable std::mutex m_mtxBehaviour;
    // Samples taken as they come, not held, not paced, not delayed: Receive
    // asks no lock then. Written under m_mtxBehaviour.
    std::atomic<bool> m_bPlainReceive;
    std::unique_ptr<CMediaType> m_pAccepted;
    HRESULT m_hrReceive;
    ULONG m_cAcceptFirst;
    ULONG m_cAdmitted;
    HRESULT m_hrEndOfStream;
    bool m_bHold;
    std::vector<IMediaSample*> m_held;
    DWORD m_dwDelayMs;
    bool m_bRealTime;
    bool m_bPaceStarted;
    std::chrono::steady_clock::time_point m_paceBase;
    ULONG m_cPaceRestarts;
    std::condition_variable m_cvPace;
    bool m_bHasRequirements;
    ALLOCATOR_PROPERTIES m_requirements;
    bool m_bOffersAllocator;
    std::shared_ptr<CSinkProcessor> m_pProcessor;

    // Guards m_pObserver and the count of flushes told to it, and is held
    // across each call to it (see NotifyEndOfStream), so the graph's
    // m_mtxEvents is taken after it: taken by the streaming thread, by the
    // thread that flushes and by the graph that adds or removes the sink.
    std::mutex m_mtxObserver;
    CSinkObserver* m_pObserver;
    ULONG m_cFlushesNoticed;

    std::unique_ptr<CRecordingInputPin> m_pPin;
};
