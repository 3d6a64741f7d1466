/*
 * Feeds a graph with predictable samples and records how downstream took them. Pausing a stopped
 * filter starts one thread per connected pin, which sends a segment, its samples and end of
 * stream, then stores its result and waits to be told to exit. Stopping, or seeking while active,
 * flushes downstream and joins those threads; a seek then starts new ones at the new position. The
 * filter lock guards the state changes and the position, while each pin's mutex guards just its
 * result, so a test can wait for a result without holding up the filter.
 */
#include "toy_source.h"

#include <algorithm>
#include <chrono>

#include "platform/common/interface_ptr.h"

namespace {

// Payloads run from 16 to 23 bytes, well within kToyMaxPayload, and the changing length shows
// whether the actual data length is passed on.
constexpr ULONG kPayloadBase = 16;
constexpr ULONG kPayloadSpread = 8;
// The thread doesn't look at the value: any request means exit.
constexpr DWORD kExitRequest = 0;

CMediaType ToyType(const CToyStreamSpec& spec)
{
    CMediaType mt(&spec.m_majorType);
    mt.SetSubtype(&spec.m_subtype);
    mt.SetFormatType(&FORMAT_None);
    mt.SetVariableSize();
    return mt;
}

}  // namespace

// Depends on the index alone, so a test can work out the expected bytes itself. Sample 9 has 16 +
// 1 = 17 bytes and starts with 23 (279 cut to a byte), then 30.
std::vector<BYTE> ToyPayload(ULONG iSample)
{
    std::vector<BYTE> payload(kPayloadBase + iSample % kPayloadSpread);
    for (size_t j = 0; j < payload.size(); j++)
        payload[j] = static_cast<BYTE>(iSample * 31 + j * 7);
    return payload;
}

// ---- CToyOutputPin ------------------------------------------------------------

CToyOutputPin::CToyOutputPin(CToySource* pFilter, CCritSec* pLock, const CToyStreamSpec& spec, HRESULT* phr)
    : CBaseOutputPin(nullptr, pFilter, pLock, phr, spec.m_pName), m_type(ToyType(spec)),
      m_cSamples(spec.m_cSamples), m_rtStart(0), m_rtStop(0), m_delivery{}
{
}

// The thread uses this pin's mutex and condition variable, so it must be gone before they are
// destroyed.
CToyOutputPin::~CToyOutputPin()
{
    StopDelivery();
}

// Accepts just the stream's exact type. S_FALSE is a success code, so callers must compare with
// S_OK.
HRESULT CToyOutputPin::CheckMediaType(const CMediaType* pmt)
{
    return *pmt == m_type ? S_OK : S_FALSE;
}

HRESULT CToyOutputPin::GetMediaType(int iPosition, CMediaType* pmt)
{
    if (iPosition < 0)
        return E_INVALIDARG;
    if (iPosition > 0)
        return VFW_S_NO_MORE_ITEMS;
    return pmt->Set(m_type);
}

HRESULT CToyOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest)
{
    // The downstream pin's wishes where it has any.
    pRequest->cBuffers = pRequest->cBuffers > 0 ? pRequest->cBuffers : kToyDefaultBuffers;
    pRequest->cbBuffer = std::max(pRequest->cbBuffer, kToyMaxPayload);
    ALLOCATOR_PROPERTIES actual = {};
    // The allocator may settle on something other than what was asked, so the size it actually
    // granted is checked.
    const HRESULT hr = pAlloc->SetProperties(pRequest, &actual);
    if (FAILED(hr))
        return hr;
    return actual.cbBuffer < kToyMaxPayload ? E_FAIL : S_OK;
}

// Everything the thread reads is set before Create, so it can use the start and stop times without
// a lock. The previous thread must have been closed by StopDelivery.
void CToyOutputPin::StartDelivery(REFERENCE_TIME rtStart, REFERENCE_TIME rtStop)
{
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        m_delivery = CToyDelivery{};
    }
    m_rtStart = rtStart;
    m_rtStop = rtStop;
    Create();
}

// CallWorker blocks until the thread replies, and Close until it has exited. A thread held up
// downstream can't reply, so the caller flushes first. Without a thread this does nothing harmful
// and may be repeated.
void CToyOutputPin::StopDelivery()
{
    if (ThreadExists())
        CallWorker(kExitRequest);
    Close();
}

bool CToyOutputPin::WaitForDeliveryEnd(DWORD timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mtx);
    // The predicate also covers a delivery that ended before the wait began. True means the result
    // is stored, not that the thread has exited.
    return m_cvEnded.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_delivery.m_bEnded; });
}

CToyDelivery CToyOutputPin::Delivery()
{
    std::lock_guard<std::mutex> lock(m_mtx);
    return m_delivery;
}

HRESULT CToyOutputPin::DeliverSample(ULONG iSample, bool bDiscontinuity)
{
    CInterfacePtr<IMediaSample> pSample;
    // May block until downstream returns a buffer.
    HRESULT hr = GetDeliveryBuffer(pSample.Receive(), nullptr, nullptr, 0);
    if (FAILED(hr))
        return hr;
    const std::vector<BYTE> payload = ToyPayload(iSample);
    BYTE* pData = nullptr;
    if (static_cast<LONG>(payload.size()) > pSample->GetSize() || FAILED(pSample->GetPointer(&pData)))
        return E_FAIL;
    std::copy(payload.begin(), payload.end(), pData);
    pSample->SetActualDataLength(static_cast<LONG>(payload.size()));
    // Times count from the start of the stream, not from the seek position: sample 10 runs from
    // 4000000 to 4400000 even when it is the first one sent.
    REFERENCE_TIME rtStart = iSample * kToyFrame;
    REFERENCE_TIME rtStop = rtStart + kToyFrame;
    pSample->SetTime(&rtStart, &rtStop);
    pSample->SetSyncPoint(iSample % kToyKeyInterval == 0);
    pSample->SetDiscontinuity(bDiscontinuity);
    return Deliver(pSample.Get());
}

DWORD CToyOutputPin::ThreadProc()
{
    DeliverNewSegment(m_rtStart, m_rtStop, 1.0);
    // Rounds down to the frame containing the start, so a start of 4100000 begins with sample 10.
    const ULONG iFirst = static_cast<ULONG>(m_rtStart / kToyFrame);
    ULONG cDelivered = 0;
    HRESULT hr = S_OK;
    bool bAsked = false;
    for (ULONG i = iFirst; i < m_cSamples; i++) {
        // Only peeks at the request. It stays pending for GetRequest below, which then returns at
        // once.
        if (CheckRequest(nullptr)) {
            bAsked = true;
            break;
        }
        hr = DeliverSample(i, i == iFirst);
        // S_FALSE from downstream, meaning it wants no more, ends the run just as an error does.
        if (hr != S_OK)
            break;
        cDelivered++;
    }
    // A start beyond the last sample sends no samples but still an end of stream. A refused sample
    // or an exit request suppresses it.
    const bool bSendEndOfStream = hr == S_OK && !bAsked;
    const HRESULT hrEndOfStream = bSendEndOfStream ? DeliverEndOfStream() : S_OK;
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        m_delivery = CToyDelivery{true, cDelivered, hr, bSendEndOfStream, hrEndOfStream};
    }
    m_cvEnded.notify_all();
    // The thread stays alive after its last sample, because StopDelivery waits in CallWorker for a
    // reply that nobody else would give.
    GetRequest();
    Reply(0);
    return 0;
}

// ---- CToySource -------------------------------------------------------------------

CToySource::CToySource(const std::vector<CToyStreamSpec>& streams)
    : CBaseFilter(nullptr, nullptr, &m_csFilter, CLSID_ToySource), m_rtPosition(0), m_pStateLog(nullptr)
{
    HRESULT hr = S_OK;
    for (const CToyStreamSpec& spec : streams)
        m_pins.push_back(std::make_unique<CToyOutputPin>(this, &m_csFilter, spec, &hr));
}

CToySource::~CToySource()
{
    // Ends the pins, and any thread of theirs, while the filter and its lock still exist.
    m_pins.clear();
}

STDMETHODIMP CToySource::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (IsEqualIID(riid, IID_IMediaSeeking))
        return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int CToySource::GetPinCount()
{
    return static_cast<int>(m_pins.size());
}

CBasePin* CToySource::GetPin(int n)
{
    return n >= 0 && n < GetPinCount() ? m_pins[static_cast<size_t>(n)].get() : nullptr;
}

void CToySource::Log(const char* pEntry)
{
    if (m_pStateLog != nullptr)
        m_pStateLog->push_back(pEntry);
}

// The longest stream counts, connected or not: streams of 4 and 20 samples give 20 * 400000 =
// 8000000.
REFERENCE_TIME CToySource::Duration() const
{
    ULONG cMost = 0;
    for (const auto& pPin : m_pins)
        cMost = std::max(cMost, pPin->SampleCount());
    return cMost * kToyFrame;
}

void CToySource::StopConnectedPins()
{
    for (const auto& pPin : m_pins) {
        if (!pPin->IsConnected())
            continue;
        // Beginning the flush frees a thread blocked downstream, so that StopDelivery can finish.
        // The flush ends only once the thread is gone, or an old sample could slip in after it.
        pPin->DeliverBeginFlush();
        pPin->StopDelivery();
        pPin->DeliverEndFlush();
    }
}

void CToySource::StartConnectedPins()
{
    for (const auto& pPin : m_pins) {
        if (pPin->IsConnected())
            pPin->StartDelivery(m_rtPosition, Duration());
    }
}

STDMETHODIMP CToySource::Stop()
{
    CAutoLock lock(&m_csFilter);
    Log("source Stop");
    // Tested before the base class changes the state, since the threads exist only while the
    // filter is paused or running.
    if (!IsStopped())
        StopConnectedPins();
    return CBaseFilter::Stop();
}

STDMETHODIMP CToySource::Pause()
{
    CAutoLock lock(&m_csFilter);
    Log("source Pause");
    // Read before the base class changes the state. Pausing from running must leave the existing
    // threads alone, and new ones start only after the base class has activated the pins and their
    // allocators.
    const bool bWasStopped = IsStopped();
    const HRESULT hr = CBaseFilter::Pause();
    if (SUCCEEDED(hr) && bWasStopped)
        StartConnectedPins();
    return hr;
}

STDMETHODIMP CToySource::Run(REFERENCE_TIME tStart)
{
    CAutoLock lock(&m_csFilter);
    Log("source Run");
    return CBaseFilter::Run(tStart);
}

STDMETHODIMP CToySource::GetCapabilities(DWORD* pCapabilities)
{
    CheckPointer(pCapabilities, E_POINTER);
    *pCapabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetDuration;
    return S_OK;
}

STDMETHODIMP CToySource::CheckCapabilities(DWORD*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CToySource::IsFormatSupported(const GUID* pFormat)
{
    CheckPointer(pFormat, E_POINTER);
    return IsEqualGUID(*pFormat, TIME_FORMAT_MEDIA_TIME) ? S_OK : S_FALSE;
}

STDMETHODIMP CToySource::QueryPreferredFormat(GUID* pFormat)
{
    return GetTimeFormat(pFormat);
}

STDMETHODIMP CToySource::GetTimeFormat(GUID* pFormat)
{
    CheckPointer(pFormat, E_POINTER);
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

STDMETHODIMP CToySource::IsUsingTimeFormat(const GUID* pFormat)
{
    return IsFormatSupported(pFormat);
}

STDMETHODIMP CToySource::SetTimeFormat(const GUID* pFormat)
{
    return IsFormatSupported(pFormat) == S_OK ? S_OK : E_INVALIDARG;
}

STDMETHODIMP CToySource::GetDuration(LONGLONG* pDuration)
{
    CheckPointer(pDuration, E_POINTER);
    *pDuration = Duration();
    return S_OK;
}

STDMETHODIMP CToySource::GetStopPosition(LONGLONG* pStop)
{
    return GetDuration(pStop);
}

STDMETHODIMP CToySource::GetCurrentPosition(LONGLONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CToySource::ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*)
{
    return E_NOTIMPL;
}

// Takes absolute current positions and ignores the stop position. While stopped it just stores the
// position for the next Pause; otherwise the threads are restarted from it. Stop doesn't reset it,
// so a later start resumes from the last seek.
STDMETHODIMP CToySource::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG*, DWORD)
{
    if (pCurrent == nullptr || (dwCurrentFlags & AM_SEEKING_PositioningBitsMask) != AM_SEEKING_AbsolutePositioning)
        return E_NOTIMPL;
    CAutoLock lock(&m_csFilter);
    m_rtPosition = *pCurrent;
    if (!IsStopped()) {
        StopConnectedPins();
        StartConnectedPins();
    }
    return S_OK;
}

// The current position is the last one set, not how far delivery has come.
STDMETHODIMP CToySource::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop)
{
    CAutoLock lock(&m_csFilter);
    if (pCurrent != nullptr)
        *pCurrent = m_rtPosition;
    if (pStop != nullptr)
        *pStop = Duration();
    return S_OK;
}

STDMETHODIMP CToySource::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest)
{
    if (pEarliest != nullptr)
        *pEarliest = 0;
    return GetDuration(pLatest);
}

STDMETHODIMP CToySource::SetRate(double dRate)
{
    return dRate == 1.0 ? S_OK : E_NOTIMPL;
}

STDMETHODIMP CToySource::GetRate(double* pdRate)
{
    CheckPointer(pdRate, E_POINTER);
    *pdRate = 1.0;
    return S_OK;
}

STDMETHODIMP CToySource::GetPreroll(LONGLONG* pllPreroll)
{
    CheckPointer(pllPreroll, E_POINTER);
    *pllPreroll = 0;
    return S_OK;
}
