/*
 * Answers the calls that an upstream pin makes on a sink and writes what was taken into the sink's
 * record. Samples and end of stream pass CheckStreaming, then the behaviour set on the sink, then
 * the optional processor, and only then reach the record, so whoever waits on the record finds the
 * processor already served. Each call fetches the processor as a shared_ptr, which keeps it alive
 * for that call even if it is replaced meanwhile. The pin keeps its own connected flag, an atomic,
 * so that it can be read without the filter lock.
 */
#include "platform/graph/recording_pin.h"

#include "platform/graph/recording_sink.h"

namespace {

const WCHAR kInputPinName[] = OLESTR("In");

}  // namespace

CRecordingInputPin::CRecordingInputPin(CRecordingSink* pSink, CCritSec* pLock, HRESULT* phr)
    : CBaseInputPin(nullptr, pSink, pLock, phr, kInputPinName), m_pSink(pSink), m_bConnected(false)
{
}

HRESULT CRecordingInputPin::CheckMediaType(const CMediaType* pmt)
{
    CheckPointer(pmt, E_POINTER);
    return m_pSink->CheckAccepted(pmt);
}

// Position 0 already answers VFW_S_NO_MORE_ITEMS; -1 is an invalid argument.
HRESULT CRecordingInputPin::GetMediaType(int iPosition, CMediaType*)
{
    return iPosition < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

HRESULT CRecordingInputPin::CompleteConnect(IPin* pReceivePin)
{
    HRESULT hr = CBaseInputPin::CompleteConnect(pReceivePin);
    const std::shared_ptr<CSinkProcessor> pProcessor = m_pSink->Processor();
    if (SUCCEEDED(hr) && pProcessor)
        hr = pProcessor->CompleteConnect(m_mt);
    // Set last, so that CheckStreaming refuses samples until both the base class and the processor
    // have agreed to the connection.
    if (SUCCEEDED(hr))
        m_bConnected = true;
    return hr;
}

HRESULT CRecordingInputPin::BreakConnect()
{
    // Cleared first, so that new samples are turned away before the held ones are let go.
    m_bConnected = false;
    m_pSink->ReleaseHeldSamples();
    if (const std::shared_ptr<CSinkProcessor> pProcessor = m_pSink->Processor())
        pProcessor->BreakConnect();
    return CBaseInputPin::BreakConnect();
}

HRESULT CRecordingInputPin::Inactive()
{
    // Ends a pacing wait first, as a streaming thread may be sitting in Receive.
    m_pSink->RestartPacing();
    m_pSink->ReleaseHeldSamples();
    if (const std::shared_ptr<CSinkProcessor> pProcessor = m_pSink->Processor())
        pProcessor->Inactive();
    return CBaseInputPin::Inactive();
}

// Callers must compare with S_OK and not use SUCCEEDED, because S_FALSE is a refusal here. The
// flush is tested before the state, so a flushing sink that is also stopped answers S_FALSE.
HRESULT CRecordingInputPin::CheckStreaming()
{
    if (!m_bConnected)
        return VFW_E_NOT_CONNECTED;
    if (m_bFlushing)
        return S_FALSE;
    if (!m_pSink->IsStreaming())
        return VFW_E_WRONG_STATE;
    return S_OK;
}

STDMETHODIMP CRecordingInputPin::EndOfStream()
{
    // Counted before the streaming test: a flush that begins after it takes
    // this end of stream back for the graph.
    const ULONG cFlushes = m_pSink->FlushesNoticed();
    HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    hr = m_pSink->EndOfStreamResult();
    // S_FALSE refuses as well as a failure code; neither the processor nor the graph then hears of
    // the end.
    if (hr != S_OK) {
        m_pSink->Record().CountRefusedEndOfStream();
        return hr;
    }
    // What the processor still holds comes out before the end is known.
    if (const std::shared_ptr<CSinkProcessor> pProcessor = m_pSink->Processor())
        pProcessor->EndOfStream();
    m_pSink->Record().AddEndOfStream();
    // If the count was 3 at the start and a flush has since made it 4, the graph is not told,
    // though the record still lists the end.
    m_pSink->NotifyEndOfStream(cFlushes);
    return S_OK;
}

STDMETHODIMP CRecordingInputPin::BeginFlush()
{
    // The base class goes first so that the pin is flushing before held samples are released;
    // otherwise a sample arriving in between could be held again.
    const HRESULT hr = CBaseInputPin::BeginFlush();
    if (FAILED(hr))
        return hr;
    m_pSink->RestartPacing();
    m_pSink->ReleaseHeldSamples();
    if (const std::shared_ptr<CSinkProcessor> pProcessor = m_pSink->Processor())
        pProcessor->BeginFlush();
    m_pSink->Record().AddBeginFlush();
    m_pSink->NotifyFlush();
    return S_OK;
}

STDMETHODIMP CRecordingInputPin::EndFlush()
{
    const HRESULT hr = CBaseInputPin::EndFlush();
    if (FAILED(hr))
        return hr;
    if (const std::shared_ptr<CSinkProcessor> pProcessor = m_pSink->Processor())
        pProcessor->EndFlush();
    m_pSink->Record().AddEndFlush();
    return S_OK;
}

// Recorded in any state, without CheckStreaming, and passed neither to the base class nor to the
// processor.
STDMETHODIMP CRecordingInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    m_pSink->Record().AddNewSegment(tStart, tStop, dRate);
    return S_OK;
}

STDMETHODIMP CRecordingInputPin::GetAllocator(IMemAllocator** ppAllocator)
{
    CheckPointer(ppAllocator, E_POINTER);
    if (!m_pSink->OffersAllocator()) {
        *ppAllocator = nullptr;
        return VFW_E_NO_ALLOCATOR;
    }
    return CBaseInputPin::GetAllocator(ppAllocator);
}

STDMETHODIMP CRecordingInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps)
{
    CheckPointer(pProps, E_POINTER);
    return m_pSink->AllocatorRequirements(pProps) ? S_OK : E_NOTIMPL;
}

STDMETHODIMP CRecordingInputPin::Receive(IMediaSample* pSample)
{
    CheckPointer(pSample, E_POINTER);
    HRESULT hr = CheckStreaming();
    // The type is settled before AdmitSample, so a sample refused for its type is neither held nor
    // counted towards the samples to accept first.
    if (hr == S_OK)
        hr = TakeTypeChange(pSample);
    if (hr == S_OK)
        hr = m_pSink->AdmitSample(pSample);
    if (hr != S_OK) {
        m_pSink->Record().CountRejectedSample();
        return hr;
    }
    if (const std::shared_ptr<CSinkProcessor> pProcessor = m_pSink->Processor())
        pProcessor->Receive(pSample);
    m_pSink->Record().AddSample(pSample);
    // The sample is in the record before this wait, so WaitForSamples can count it while Receive
    // is still blocked.
    m_pSink->PaceSample(pSample);
    const DWORD dwDelayMs = m_pSink->SampleDelay();
    if (dwDelayMs != 0)
        Sleep(dwDelayMs);
    return S_OK;
}

HRESULT CRecordingInputPin::TakeTypeChange(IMediaSample* pSample)
{
    AM_MEDIA_TYPE* pmt = nullptr;
    if (pSample->GetMediaType(&pmt) != S_OK || pmt == nullptr)
        return S_OK;
    HRESULT hr = S_OK;
    const CMediaType changed(*pmt, &hr);
    // GetMediaType hands over an allocated copy that the caller must free. It is freed before hr
    // is looked at, so the failure path does not leak it.
    DeleteMediaType(pmt);
    // Turns the S_FALSE of a mismatch into a real failure code, while a failed copy keeps its own.
    if (SUCCEEDED(hr))
        hr = m_pSink->CheckAccepted(&changed) == S_OK ? S_OK : VFW_E_INVALIDMEDIATYPE;
    if (hr != S_OK)
        return hr;
    // The lock only around the copy: the graph's threads read the type under it.
    CAutoLock lock(m_pLock);
    return m_mt.Set(changed);
}

HRESULT CRecordingInputPin::GetConnectionType(CMediaType* pmt)
{
    CheckPointer(pmt, E_POINTER);
    // The same lock as in TakeTypeChange, so the caller never copies a type that is half replaced.
    CAutoLock lock(m_pLock);
    if (m_Connected == nullptr)
        return VFW_E_NOT_CONNECTED;
    return pmt->Set(m_mt);
}

HRESULT CRecordingInputPin::GetAllocatorProperties(ALLOCATOR_PROPERTIES* pProps)
{
    CheckPointer(pProps, E_POINTER);
    CAutoLock lock(m_pLock);
    if (m_pAllocator == nullptr)
        return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->GetProperties(pProps);
}
