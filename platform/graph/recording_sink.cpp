/*
 * Holds the behaviour asked of a sink, applies it to what the input pin receives, and tells an
 * observer of ends of stream and flushes. Setters may run on one thread while samples arrive on
 * another, so the settings sit behind m_mtxBehaviour, and an atomic flag lets plain samples skip
 * that lock. For each sample the pin calls AdmitSample, PaceSample and SampleDelay in turn. The
 * observer has a separate mutex, held during calls to it, along with a flush count that keeps
 * outdated ends of stream from the graph.
 */
#include "platform/graph/recording_sink.h"

#include "platform/graph/recording_pin.h"

CRecordingSink::CRecordingSink(SinkKind kind)
    : CBaseFilter(nullptr, nullptr, &m_csFilter,
                  kind == SinkKind::kDecoderStandIn ? CLSID_OrvaDecoderStandIn : CLSID_OrvaRecordingSink),
      m_kind(kind), m_bStreaming(false), m_bPlainReceive(true), m_hrReceive(S_OK), m_cAcceptFirst(0), m_cAdmitted(0),
      m_hrEndOfStream(S_OK), m_bHold(false), m_dwDelayMs(0), m_bRealTime(false),
      m_bPaceStarted(false), m_cPaceRestarts(0), m_bHasRequirements(false), m_requirements{},
      m_bOffersAllocator(true), m_pObserver(nullptr), m_cFlushesNoticed(0)
{
    HRESULT hr = S_OK;
    m_pPin = std::make_unique<CRecordingInputPin>(this, &m_csFilter, &hr);
}

CRecordingSink::~CRecordingSink()
{
    // Held samples carry references taken in AdmitSample; they are given back while the pin still
    // exists.
    ReleaseHeldSamples();
    m_pPin.reset();
}

CRecordingSink* CRecordingSink::FromFilter(IBaseFilter* pFilter)
{
    return dynamic_cast<CRecordingSink*>(pFilter);
}

int CRecordingSink::GetPinCount()
{
    return 1;
}

CBasePin* CRecordingSink::GetPin(int n)
{
    return n == 0 ? m_pPin.get() : nullptr;
}

STDMETHODIMP CRecordingSink::Stop()
{
    // Turn samples away before the pin lets go of its allocator.
    m_bStreaming = false;
    // A streaming thread may be waiting in PaceSample for a sample that is due much later; it is
    // woken before the base class stops the pin.
    RestartPacing();
    return CBaseFilter::Stop();
}

STDMETHODIMP CRecordingSink::Pause()
{
    const HRESULT hr = CBaseFilter::Pause();
    // Set only after the base class has succeeded, so samples arriving earlier get
    // VFW_E_WRONG_STATE.
    if (SUCCEEDED(hr))
        m_bStreaming = true;
    return hr;
}

IPin* CRecordingSink::InputPin() const
{
    return m_pPin.get();
}

bool CRecordingSink::IsInputConnected() const
{
    return m_pPin->IsInputConnected();
}

HRESULT CRecordingSink::GetConnectionType(CMediaType* pmt) const
{
    return m_pPin->GetConnectionType(pmt);
}

HRESULT CRecordingSink::GetAllocatorProperties(ALLOCATOR_PROPERTIES* pProps) const
{
    return m_pPin->GetAllocatorProperties(pProps);
}

void CRecordingSink::SetAcceptedType(const CMediaType* pmt)
{
    std::unique_ptr<CMediaType> pAccepted;
    // The copy is made before the lock is taken. After the swap the old type is freed outside the
    // lock too, since the lock, declared later, is destroyed first.
    if (pmt != nullptr)
        pAccepted = std::make_unique<CMediaType>(*pmt);
    std::lock_guard<std::mutex> lock(m_mtxBehaviour);
    m_pAccepted.swap(pAccepted);
}

void CRecordingSink::SetReceiveResult(HRESULT hr, ULONG cAcceptFirst)
{
    std::lock_guard<std::mutex> lock(m_mtxBehaviour);
    m_hrReceive = hr;
    m_cAcceptFirst = cAcceptFirst;
    // Counting starts again, so cAcceptFirst applies to samples from this call on.
    m_cAdmitted = 0;
    UpdatePlainReceive();
}

void CRecordingSink::UpdatePlainReceive()
{
    // Must list every setting that AdmitSample, PaceSample or SampleDelay acts on. One left out
    // would be skipped without notice, because these three return early while the flag is true.
    m_bPlainReceive = m_hrReceive == S_OK && !m_bHold && !m_bRealTime && m_dwDelayMs == 0;
}

void CRecordingSink::SetEndOfStreamResult(HRESULT hr)
{
    std::lock_guard<std::mutex> lock(m_mtxBehaviour);
    m_hrEndOfStream = hr;
}

void CRecordingSink::SetHoldSamples(bool bHold)
{
    std::lock_guard<std::mutex> lock(m_mtxBehaviour);
    m_bHold = bHold;
    UpdatePlainReceive();
}

void CRecordingSink::ReleaseHeldSamples()
{
    std::vector<IMediaSample*> held;
    {
        std::lock_guard<std::mutex> lock(m_mtxBehaviour);
        held.swap(m_held);
    }
    // Outside the lock: the last release hands a sample back to its allocator.
    for (IMediaSample* pSample : held)
        pSample->Release();
}

ULONG CRecordingSink::HeldSampleCount() const
{
    std::lock_guard<std::mutex> lock(m_mtxBehaviour);
    return static_cast<ULONG>(m_held.size());
}

void CRecordingSink::SetSampleDelay(DWORD dwMilliseconds)
{
    std::lock_guard<std::mutex> lock(m_mtxBehaviour);
    m_dwDelayMs = dwMilliseconds;
    UpdatePlainReceive();
}

void CRecordingSink::SetRealTime(bool bRealTime)
{
    std::lock_guard<std::mutex> lock(m_mtxBehaviour);
    m_bRealTime = bRealTime;
    // The next timed sample sets a new time base instead of being measured against an old one.
    m_bPaceStarted = false;
    UpdatePlainReceive();
}

void CRecordingSink::PaceSample(IMediaSample* pSample)
{
    if (m_bPlainReceive)
        return;
    REFERENCE_TIME rtStart = 0;
    REFERENCE_TIME rtStop = 0;
    // A sample without a time stamp is not paced.
    if (FAILED(pSample->GetTime(&rtStart, &rtStop)))
        return;
    // Sample times count units of 100 ns, so 5,000,000 becomes half a second.
    const auto start = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<REFERENCE_TIME, std::ratio<1, 10000000>>(rtStart));
    std::unique_lock<std::mutex> lock(m_mtxBehaviour);
    if (!m_bRealTime)
        return;
    if (!m_bPaceStarted) {
        // The first timed sample is due at once and fixes the base. If it starts at 2 s and the
        // clock reads 100 s, the base is 98 s, and a sample starting at 2.5 s is due at 100.5 s.
        m_paceBase = std::chrono::steady_clock::now() - start;
        m_bPaceStarted = true;
        return;
    }
    const ULONG cRestarts = m_cPaceRestarts;
    // The wait gives up m_mtxBehaviour, so setters and RestartPacing can get in. A changed count
    // ends it early; a counter is used because m_bPaceStarted could be true again by the time this
    // thread wakes. A sample already due returns at once.
    m_cvPace.wait_until(lock, m_paceBase + start, [&] { return m_cPaceRestarts != cRestarts; });
}

void CRecordingSink::RestartPacing()
{
    {
        std::lock_guard<std::mutex> lock(m_mtxBehaviour);
        m_bPaceStarted = false;
        // Changed under the lock, so a thread between testing the count and falling asleep cannot
        // miss it.
        m_cPaceRestarts++;
    }
    m_cvPace.notify_all();
}

void CRecordingSink::SetAllocatorRequirements(const ALLOCATOR_PROPERTIES* pProps)
{
    std::lock_guard<std::mutex> lock(m_mtxBehaviour);
    m_bHasRequirements = pProps != nullptr;
    m_requirements = pProps != nullptr ? *pProps : ALLOCATOR_PROPERTIES{};
}

void CRecordingSink::SetOffersAllocator(bool bOffers)
{
    std::lock_guard<std::mutex> lock(m_mtxBehaviour);
    m_bOffersAllocator = bOffers;
}

void CRecordingSink::SetProcessor(std::shared_ptr<CSinkProcessor> pProcessor)
{
    std::lock_guard<std::mutex> lock(m_mtxBehaviour);
    m_pProcessor = std::move(pProcessor);
}

std::shared_ptr<CSinkProcessor> CRecordingSink::Processor() const
{
    std::lock_guard<std::mutex> lock(m_mtxBehaviour);
    return m_pProcessor;
}

bool CRecordingSink::WaitForSamples(ULONG cSamples, DWORD timeoutMs) const
{
    // Compares with the record's counter and not with the samples since this call: asking for 3
    // returns at once when 3 are already counted.
    return m_record.WaitUntil([cSamples](const CSinkCounters& c) { return c.m_cSamples >= cSamples; }, timeoutMs);
}

bool CRecordingSink::WaitForEndOfStream(DWORD timeoutMs, ULONG cEndOfStreams) const
{
    return m_record.WaitUntil(
        [cEndOfStreams](const CSinkCounters& c) { return c.m_cEndOfStreams >= cEndOfStreams; }, timeoutMs);
}

void CRecordingSink::SetObserver(CSinkObserver* pObserver)
{
    // Waits for a call under way to finish. An observer must therefore not call this from its own
    // callback, as that thread already holds this mutex, which is not recursive.
    std::lock_guard<std::mutex> lock(m_mtxObserver);
    m_pObserver = pObserver;
}

HRESULT CRecordingSink::AdmitSample(IMediaSample* pSample)
{
    if (m_bPlainReceive)
        return S_OK;
    std::lock_guard<std::mutex> lock(m_mtxBehaviour);
    // With cAcceptFirst 2 and S_FALSE, the samples that find m_cAdmitted at 0 and 1 pass, and the
    // third finds 2 and is refused. Refused samples do not raise the count, so refusal lasts until
    // SetReceiveResult is called again.
    if (m_cAdmitted >= m_cAcceptFirst && m_hrReceive != S_OK)
        return m_hrReceive;
    m_cAdmitted++;
    if (m_bHold) {
        pSample->AddRef();
        m_held.push_back(pSample);
    }
    return S_OK;
}

HRESULT CRecordingSink::CheckAccepted(const CMediaType* pmt) const
{
    // The processor is asked first and without m_mtxBehaviour, which Processor() has released on
    // return. Its refusal is passed on unchanged, and the accepted type is tested only after its
    // S_OK.
    if (const std::shared_ptr<CSinkProcessor> pProcessor = Processor()) {
        const HRESULT hr = pProcessor->CheckMediaType(pmt);
        if (hr != S_OK)
            return hr;
    }
    std::lock_guard<std::mutex> lock(m_mtxBehaviour);
    if (m_pAccepted == nullptr)
        return S_OK;
    return pmt->MatchesPartial(m_pAccepted.get()) ? S_OK : S_FALSE;
}

HRESULT CRecordingSink::EndOfStreamResult() const
{
    std::lock_guard<std::mutex> lock(m_mtxBehaviour);
    return m_hrEndOfStream;
}

DWORD CRecordingSink::SampleDelay() const
{
    if (m_bPlainReceive)
        return 0;
    std::lock_guard<std::mutex> lock(m_mtxBehaviour);
    return m_dwDelayMs;
}

bool CRecordingSink::OffersAllocator() const
{
    std::lock_guard<std::mutex> lock(m_mtxBehaviour);
    return m_bOffersAllocator;
}

bool CRecordingSink::AllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) const
{
    std::lock_guard<std::mutex> lock(m_mtxBehaviour);
    // Without requirements *pProps stays untouched, and the false makes the pin answer E_NOTIMPL.
    if (m_bHasRequirements)
        *pProps = m_requirements;
    return m_bHasRequirements;
}

// The observer is called with its own lock held, so that the graph cannot
// stop listening (and go away) in the middle of a call.
ULONG CRecordingSink::FlushesNoticed()
{
    std::lock_guard<std::mutex> lock(m_mtxObserver);
    return m_cFlushesNoticed;
}

void CRecordingSink::NotifyEndOfStream(ULONG cFlushes)
{
    std::lock_guard<std::mutex> lock(m_mtxObserver);
    // The comparison and the call share one lock, so a flush comes either before, and the end is
    // dropped, or after, and OnSinkFlush takes it back.
    if (m_pObserver != nullptr && cFlushes == m_cFlushesNoticed)
        m_pObserver->OnSinkEndOfStream(this);
}

void CRecordingSink::NotifyFlush()
{
    std::lock_guard<std::mutex> lock(m_mtxObserver);
    // Counted even without an observer, so an end of stream taken before the flush stays outdated
    // if one is set in between.
    m_cFlushesNoticed++;
    if (m_pObserver != nullptr)
        m_pObserver->OnSinkFlush(this);
}
