#include "pins/output_pin.h"

#include <cstring>

#include "filter/orva_splitter.h"

CORVAOutputPin::CORVAOutputPin(const std::vector<CMediaType>& mediaTypes, LPCWSTR pName,
                               CORVASplitter* pFilter, CCritSec* pLock, HRESULT* phr, int streamType)
    : CBaseOutputPin(nullptr, pFilter, pLock, phr, pName),
      CAMThread(phr),
      m_streamType(streamType),
      m_pSplitter(pFilter),
      m_mediaTypes(mediaTypes),
      m_evResume(TRUE, phr)
{
}

CORVAOutputPin::~CORVAOutputPin()
{
    // Pins are deleted only while stopped; this only releases a thread handle.
    StopDeliveryThread();
}

STDMETHODIMP CORVAOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv) {
        return E_POINTER;
    }
    // Seeking a pin seeks the filter.
    if (riid == IID_IMediaSeeking) {
        return m_pSplitter->QueryInterface(riid, ppv);
    }
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CORVAOutputPin::Active()
{
    CAutoLock lock(m_pLock);
    if (IsConnected() && !ThreadExists()) {
        // The state a new delivery thread starts from, set before it runs so
        // that a flush cannot be overtaken by the thread's start.
        m_hrDeliver = S_OK;
        m_bInFlush = false;
        m_bFlushEnded = false;
        m_evResume.Set();
        if (!Create()) {
            return E_OUTOFMEMORY; // no delivery thread: nothing would be delivered
        }
    }
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr)) {
        // The filter stays stopped and no Inactive follows: end the thread here.
        StopDeliveryThread();
    }
    return hr;
}

HRESULT CORVAOutputPin::Inactive()
{
    CAutoLock lock(m_pLock);
    StopDeliveryThread();
    return CBaseOutputPin::Inactive();
}

void CORVAOutputPin::StopDeliveryThread()
{
    if (ThreadExists()) {
        CallWorker(kRequestExit);
    }
    JoinEndedThread();
}

HRESULT CORVAOutputPin::CheckMediaType(const CMediaType* pmt)
{
    if (!pmt) {
        return E_POINTER;
    }
    CAutoLock lock(&m_csPin);
    for (const CMediaType& mt : m_mediaTypes) {
        if (mt == *pmt) {
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

HRESULT CORVAOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    CAutoLock lock(m_pLock);
    if (iPosition < 0) {
        return E_INVALIDARG;
    }
    if (size_t(iPosition) >= m_mediaTypes.size()) {
        return VFW_S_NO_MORE_ITEMS;
    }
    *pMediaType = m_mediaTypes[size_t(iPosition)];
    return S_OK;
}

void CORVAOutputPin::ReplaceMediaTypes(const std::vector<CMediaType>& mediaTypes)
{
    CAutoLock lock(&m_csPin);
    m_mediaTypes = mediaTypes;
}

HRESULT CORVAOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest)
{
    if (!pAlloc || !pRequest) {
        return E_POINTER;
    }
    // Buffers start as small as the type allows; DeliverPacket grows them.
    pRequest->cBuffers = m_cBuffers;
    pRequest->cbBuffer = m_mt.lSampleSize ? LONG(m_mt.lSampleSize) : 1;
    ALLOCATOR_PROPERTIES actual;
    HRESULT hr = pAlloc->SetProperties(pRequest, &actual);
    if (FAILED(hr)) {
        return hr;
    }
    return actual.cbBuffer < pRequest->cbBuffer ? E_FAIL : S_OK;
}

HRESULT CORVAOutputPin::DeliverBeginFlush()
{
    m_evResume.Reset();
    ++m_cFlushes;
    m_bInFlush = true;
    m_bFlushEnded = false;
    m_hrDeliver = S_FALSE;
    m_queue.Clear();
    // Without a delivery thread no end of flush would follow (DeliverEndFlush
    // sends none then), and downstream would be left flushing: send neither.
    if (!IsConnected() || !ThreadExists()) {
        return S_OK;
    }
    HRESULT hr = m_Connected->BeginFlush();
    if (hr != S_OK) {
        // Downstream refused the flush: do not hold the delivery thread for it.
        m_evResume.Set();
        return hr;
    }
    return S_OK;
}

HRESULT CORVAOutputPin::DeliverEndFlush()
{
    if (!ThreadExists()) {
        return S_FALSE;
    }
    HRESULT hr = IsConnected() ? m_Connected->EndFlush() : S_OK;
    m_hrDeliver = S_OK;
    m_bInFlush = false;
    m_bFlushEnded = true;
    m_evResume.Set();
    return hr;
}

HRESULT CORVAOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    if (m_bInFlush || !ThreadExists()) {
        return S_FALSE;
    }
    return CBaseOutputPin::DeliverNewSegment(tStart, tStop, dRate);
}

bool CORVAOutputPin::IsSubtitleLike() const
{
    const GUID& major = m_mt.majortype;
    const GUID& sub = m_mt.subtype;
    return major == MEDIATYPE_Text || major == MEDIATYPE_ScriptCommand || major == MEDIATYPE_Subtitle ||
           sub == MEDIASUBTYPE_DVD_SUBPICTURE || sub == MEDIASUBTYPE_SubtitleLikeA ||
           sub == MEDIASUBTYPE_SubtitleLikeB;
}

bool CORVAOutputPin::MustWaitForQueueSpace()
{
    // A starving audio or video pin lets reading go on, so interleaved streams
    // cannot block each other; subtitle queues are sparse and take no part.
    for (CORVAOutputPin* pin : m_pSplitter->m_pins) {
        if (!pin->IsSubtitleLike() && pin->QueueSize() < kMinQueuedPackets) {
            return false;
        }
    }
    return QueueSize() > kMaxQueuedPackets;
}

HRESULT CORVAOutputPin::QueuePacket(Packet* p)
{
    if (!ThreadExists()) {
        delete p;
        return S_FALSE;
    }
    while (m_hrDeliver == S_OK && MustWaitForQueueSpace()) {
        Sleep(kPollIntervalMs);
    }
    const HRESULT hr = m_hrDeliver;
    if (hr != S_OK) {
        delete p;
        return hr;
    }
    m_queue.Push(p);
    return m_hrDeliver;
}

DWORD CORVAOutputPin::ThreadProc()
{
    if (m_mt.majortype != MEDIATYPE_Video) {
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
    }
    while (true) {
        Sleep(kPollIntervalMs);
        if (CheckRequest(nullptr)) {
            break;
        }
        size_t n;
        do {
            Packet* e = nullptr;
            unsigned cFlushes = 0;
            {
                CAutoLock lock(&m_queue.Lock());
                n = m_queue.Size();
                if (n != 0) {
                    e = m_queue.Pop();
                    cFlushes = m_cFlushes;
                }
            }
            if (n == 0) {
                break;
            }
            if (m_hrDeliver != S_OK) {
                delete e; // failed or flushing: drop what is still queued
                continue;
            }
            m_bFlushEnded = false;
            const HRESULT hr = e ? DeliverPacket(e, cFlushes) : DeliverEndOfStream();
            m_evResume.Wait(); // holds the thread while a flush is under way
            if (hr != S_OK && !m_bFlushEnded) {
                m_hrDeliver = hr;
            }
        } while (n > 1);
    }
    MarkThreadEnded();
    GetRequest();
    Reply(0);
    return 0;
}

HRESULT CORVAOutputPin::GrowBuffers(DWORD length, IMediaSample** ppSample)
{
    (*ppSample)->Release();
    *ppSample = nullptr;

    ALLOCATOR_PROPERTIES props;
    HRESULT hr = m_pAllocator->GetProperties(&props);
    if (FAILED(hr)) {
        return hr;
    }
    props.cbBuffer = LONG(uint64_t(length) * 3 / 2);
    if (props.cBuffers > 1) {
        // Downstream gives back the samples it holds, so the buffers can change.
        hr = CBaseOutputPin::DeliverBeginFlush();
        if (SUCCEEDED(hr)) {
            hr = CBaseOutputPin::DeliverEndFlush();
        }
        if (FAILED(hr)) {
            return hr;
        }
    }
    ALLOCATOR_PROPERTIES actual;
    hr = m_pAllocator->Decommit();
    if (SUCCEEDED(hr)) {
        hr = m_pAllocator->SetProperties(&props, &actual);
    }
    if (SUCCEEDED(hr)) {
        hr = m_pAllocator->Commit();
    }
    if (SUCCEEDED(hr)) {
        hr = GetDeliveryBuffer(ppSample, nullptr, nullptr, 0);
    }
    if (SUCCEEDED(hr) && DWORD((*ppSample)->GetSize()) < length) {
        hr = E_FAIL;
    }
    return hr;
}

HRESULT CORVAOutputPin::DeliverPacket(Packet* p, unsigned cFlushesAtPop)
{
    const DWORD length = p->nDataLength;
    IMediaSample* pSample = nullptr;
    HRESULT hr = S_OK;
    if (length != 0) {
        hr = GetDeliveryBuffer(&pSample, nullptr, nullptr, 0);
        if (SUCCEEDED(hr) && length > DWORD(pSample->GetSize())) {
            if (!m_pAllocator) {
                hr = E_NOINTERFACE;
            } else {
                hr = GrowBuffers(length, &pSample);
            }
        }
        BYTE* pBuffer = nullptr;
        if (SUCCEEDED(hr)) {
            hr = pSample->GetPointer(&pBuffer);
        }
        if (SUCCEEDED(hr) && pBuffer) {
            std::memcpy(pBuffer, p->pData, length);
            hr = pSample->SetActualDataLength(LONG(length));
            if (SUCCEEDED(hr)) {
                REFERENCE_TIME start = p->rtStart;
                REFERENCE_TIME stop = p->rtStop;
                hr = start == kNoTime ? pSample->SetTime(nullptr, nullptr) : pSample->SetTime(&start, &stop);
            }
            if (SUCCEEDED(hr)) {
                hr = pSample->SetMediaTime(nullptr, nullptr);
            }
            if (SUCCEEDED(hr)) {
                hr = pSample->SetDiscontinuity(p->bDiscontinuity);
            }
            if (SUCCEEDED(hr)) {
                hr = pSample->SetSyncPoint(p->bSyncPoint);
            }
            if (SUCCEEDED(hr)) {
                hr = pSample->SetPreroll(p->rtStart != kNoTime && p->rtStart < 0);
            }
            if (SUCCEEDED(hr) && m_cFlushes == cFlushesAtPop) {
                hr = Deliver(pSample); // not when a flush has begun since the pop
            }
        }
    }
    delete p;
    if (pSample) {
        pSample->Release();
    }
    return hr;
}
