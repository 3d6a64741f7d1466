#include "pins/output_pin.h"

#include <algorithm>
#include <climits>
#include <cstring>

extern "C" {
#include <libavutil/common.h>
}

namespace {

// The delivery thread's one request code: end.
constexpr DWORD kRequestStopDelivery = 0;

} // namespace

CORVAOutputPin::CORVAOutputPin(const std::vector<CMediaType>& mediaTypes, LPCWSTR pName, CBaseFilter* pFilter,
                               CCritSec* pLock, HRESULT* phr, int streamType, CPinSet* pSet)
    : CBaseOutputPin(nullptr, pFilter, pLock, phr, pName),
      CAMThread(phr),
      m_streamType(streamType),
      m_pSet(pSet),
      m_seeking(static_cast<IPin*>(this), pSet->SeekingTarget()),
      m_mediaTypes(mediaTypes),
      m_evPacket(FALSE, phr),
      m_evResume(TRUE, phr),
      m_evCallDone(FALSE, phr)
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
    // Seeking a pin seeks the filter, which learns the pin it came through.
    if (riid == IID_IMediaSeeking) {
        return GetInterface(static_cast<IMediaSeeking*>(&m_seeking), ppv);
    }
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CORVAOutputPin::Active()
{
    CAutoLock lock(m_pLock);
    if (IsConnected() && !ThreadExists()) {
        // The state a new delivery thread starts from, set before it runs so
        // that a flush cannot be overtaken by the thread's start. Whatever an
        // earlier run left queued belongs to that run and goes.
        {
            CAutoLock queueLock(&m_queue.Lock());
            m_queue.Clear();
            m_hrDeliver = S_OK;
            m_bInFlush = false;
        }
        ResetQueuedStream();
        m_bLeftEnded = false;
        m_bSubtitleLike = IsSubtitleLike();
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
        CallWorker(kRequestStopDelivery);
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
    {
        CAutoLock lock(&m_csPin);
        m_mediaTypes = mediaTypes;
    }
    // An enumerator of the types offered before says so.
    IncrementTypeVersion();
}

std::vector<CMediaType> CORVAOutputPin::OfferedTypes() const
{
    CAutoLock lock(&m_csPin);
    return m_mediaTypes;
}

void CORVAOutputPin::ChangeConnectionType(const CMediaType& mt)
{
    if (mt == m_mt) {
        return;
    }
    m_mt = mt;
    {
        CAutoLock lock(&m_csPin);
        m_typeToSend = mt;
        ++m_cTypeChanges;
    }
    m_bSubtitleLike = IsSubtitleLike();
}

HRESULT CORVAOutputPin::BreakConnect()
{
    // A new connection starts from its own type: nothing is left to announce.
    m_cTypeChangesSent = m_cTypeChanges.load();
    return CBaseOutputPin::BreakConnect();
}

HRESULT CORVAOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest)
{
    if (!pAlloc || !pRequest) {
        return E_POINTER;
    }
    // Sized up front for the stream, so that growing (which may cost a flush
    // downstream) is rare; the type's own sample size when that is larger.
    pRequest->cBuffers = m_cBuffers;
    pRequest->cbBuffer = std::max<LONG>({LONG(m_mt.lSampleSize), m_cbBufferHint.load(), 1});
    ALLOCATOR_PROPERTIES actual;
    HRESULT hr = pAlloc->SetProperties(pRequest, &actual);
    if (FAILED(hr)) {
        return hr;
    }
    return actual.cbBuffer < pRequest->cbBuffer ? E_FAIL : S_OK;
}

HRESULT CORVAOutputPin::DeliverBeginFlush()
{
    m_bLeftEnded = false;
    m_evResume.Reset();
    {
        // One step with the queue: no packet queued before the flush survives
        // it, and none taken before it is delivered after it.
        CAutoLock lock(&m_queue.Lock());
        ++m_cFlushes;
        m_bInFlush = true;
        m_hrDeliver = S_FALSE;
        m_queue.Clear();
        m_bEndQueued = false; // an end queued or delivered is taken back
    }
    m_pSet->WakeWaiter();
    m_bFlushTaken = false;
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
    m_bFlushTaken = true;
    return S_OK;
}

HRESULT CORVAOutputPin::DeliverEndFlush()
{
    if (!ThreadExists()) {
        return S_FALSE;
    }
    // A delivery that found no flush just before it began may still be in
    // downstream's hands, which the flush makes quick to return.
    if (m_bFlushTaken.exchange(false)) {
        m_bEndFlushWaits = true;
        if (m_bCallingDownstream.load() && m_pHook) {
            m_pHook->OnEndFlushWaits();
        }
        while (m_bCallingDownstream.load()) {
            m_evCallDone.Wait();
        }
        m_bEndFlushWaits = false;
    }
    HRESULT hr = IsConnected() ? m_Connected->EndFlush() : S_OK;
    m_hrDeliver = S_OK;
    m_bInFlush = false;
    ++m_cFlushEnds;
    m_evResume.Set();
    return hr;
}

HRESULT CORVAOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    if (m_bInFlush || m_bLeftEnded || !ThreadExists()) {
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

bool CORVAOutputPin::CountsAsStarving(REFERENCE_TIME rtNewest) const
{
    if (!TakesPackets() || m_bSubtitleLike.load() || m_bEndQueued.load() || m_bLeftEnded.load()) {
        return false;
    }
    const REFERENCE_TIME rtLast = m_rtLastQueued.load();
    // Times from the file may lie anywhere in 64 bits.
    return rtLast == kNoTime || rtNewest == kNoTime || av_sat_sub64(rtNewest, rtLast) <= kEndedStreamSilence;
}

void CORVAOutputPin::StartSegment()
{
    ResetQueuedStream();
}

void CORVAOutputPin::ResetQueuedStream()
{
    m_bEndQueued = false;
    m_rtLastQueued = kNoTime;
}

HRESULT CORVAOutputPin::QueuePacket(Packet* p)
{
    if (!ThreadExists() || m_bLeftEnded) {
        delete p;
        return S_FALSE;
    }
    const bool bEnd = p == nullptr;
    const REFERENCE_TIME rtStart = bEnd ? kNoTime : p->rtStart;
    m_pSet->WaitForRoom(this, bEnd ? 0 : p->DataLength());
    HRESULT hr;
    bool bWake = false;
    {
        // The test and the push in one step: a flush that begins after the
        // test finds the packet queued and clears it.
        CAutoLock lock(&m_queue.Lock());
        hr = ThreadExists() ? m_hrDeliver.load() : S_FALSE;
        if (hr == S_OK) {
            bWake = m_queue.Push(p);
            p = nullptr;
            // With the push, so that a flush that takes the end back says so.
            m_bEndQueued = m_bEndQueued || bEnd;
        }
    }
    if (hr != S_OK) {
        delete p;
        return hr;
    }
    if (bWake) {
        m_pSet->WakeDelivery(this);
    }
    if (!bEnd && rtStart != kNoTime) {
        m_rtLastQueued.store(rtStart, std::memory_order_relaxed);
        m_pSet->NoteQueued(rtStart);
    }
    return S_OK;
}

DWORD CORVAOutputPin::ThreadProc()
{
    if (m_mt.majortype != MEDIATYPE_Video) {
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
    }
    const HANDLE waits[] = {m_evPacket, GetRequestHandle()};
    // What was taken from the queue, from batch[iNext] on still to deliver.
    std::vector<Packet*> batch;
    size_t iNext = 0;
    std::vector<Packet*> used;
    unsigned cFlushesAtTake = 0;
    while (!CheckRequest(nullptr)) {
        if (iNext == batch.size()) {
            batch.clear();
            iNext = 0;
            // Packets are taken in batches, one lock for all that wait; the
            // ones delivered go back for reuse as the next batch is taken.
            if (!used.empty()) {
                m_pSet->Pool().GiveBack(&used);
            }
            size_t n;
            {
                CAutoLock lock(&m_queue.Lock());
                cFlushesAtTake = m_cFlushes;
                n = m_queue.TakeAll(&batch);
            }
            if (n == 0) {
                // The queue's next push sets the event: the thread sleeps
                // until a packet or a request comes.
                m_pSet->RoomDone(this, &m_roomWake);
                WaitForMultipleObjects(2, waits, FALSE, INFINITE);
            }
            continue;
        }
        Packet* e = batch[iNext++];
        m_queue.Popped(e);
        m_pSet->RoomMade(this, &m_roomWake);
        if (m_hrDeliver != S_OK || m_cFlushes != cFlushesAtTake) {
            // Failed or flushing, or taken before a flush: dropped.
            if (e) {
                used.push_back(e);
            }
            continue;
        }
        const unsigned cFlushEnds = m_cFlushEnds;
        const HRESULT hr = e ? DeliverPacket(e, cFlushesAtTake) : DeliverEndOfStreamOf(cFlushesAtTake);
        if (e) {
            used.push_back(e);
        }
        if (hr != S_OK) {
            // A flush under way may be why: wait for its end, and count the
            // failure only when no flush ended meanwhile.
            m_evResume.Wait();
            if (m_cFlushEnds == cFlushEnds) {
                m_hrDeliver = hr;
                m_pSet->WakeWaiter();
            }
        }
    }
    for (; iNext < batch.size(); ++iNext) {
        Packet* e = batch[iNext];
        m_queue.Popped(e);
        if (e) {
            used.push_back(e);
        }
    }
    m_pSet->Pool().GiveBack(&used);
    MarkThreadEnded();
    m_pSet->WakeWaiter();
    GetRequest();
    Reply(0);
    return 0;
}

HRESULT CORVAOutputPin::GrowBuffers(DWORD length, CInterfacePtr<IMediaSample>* pSample)
{
    pSample->Reset();

    ALLOCATOR_PROPERTIES props;
    HRESULT hr = m_pAllocator->GetProperties(&props);
    if (FAILED(hr)) {
        return hr;
    }
    props.cbBuffer = LONG(std::min<uint64_t>(uint64_t(length) * 3 / 2, LONG_MAX));
    ALLOCATOR_PROPERTIES actual;
    hr = m_pAllocator->Decommit();
    if (SUCCEEDED(hr)) {
        hr = m_pAllocator->SetProperties(&props, &actual);
    }
    if (hr == VFW_E_BUFFERS_OUTSTANDING && props.cBuffers > 1) {
        // Downstream holds samples of the old size: a flush makes it give them
        // back. Only then, so that a fresh start, or a downstream filter that
        // keeps no sample, loses nothing.
        hr = CBaseOutputPin::DeliverBeginFlush();
        if (SUCCEEDED(hr)) {
            hr = CBaseOutputPin::DeliverEndFlush();
        }
        if (SUCCEEDED(hr)) {
            hr = m_pAllocator->SetProperties(&props, &actual);
        }
    }
    if (SUCCEEDED(hr)) {
        hr = m_pAllocator->Commit();
    }
    if (SUCCEEDED(hr)) {
        hr = GetDeliveryBuffer(pSample->Receive(), nullptr, nullptr, 0);
    }
    if (SUCCEEDED(hr) && DWORD((*pSample)->GetSize()) < length) {
        hr = E_FAIL;
    }
    return hr;
}

HRESULT CORVAOutputPin::DeliverPacket(const Packet* p, unsigned cFlushesAtTake)
{
    const DWORD length = p->DataLength();
    if (length == 0) {
        return S_OK;
    }
    CInterfacePtr<IMediaSample> pSample;
    HRESULT hr = GetDeliveryBuffer(pSample.Receive(), nullptr, nullptr, AM_GBF_NOWAIT);
    if (hr == VFW_E_TIMEOUT) {
        // Downstream holds every buffer: this thread waits, so a demux thread
        // waiting for room hears of all that it made first.
        m_pSet->RoomDone(this, &m_roomWake);
        hr = GetDeliveryBuffer(pSample.Receive(), nullptr, nullptr, 0);
    }
    if (SUCCEEDED(hr) && length > DWORD(pSample->GetSize())) {
        hr = m_pAllocator ? GrowBuffers(length, &pSample) : E_NOINTERFACE;
    }
    BYTE* pBuffer = nullptr;
    if (SUCCEEDED(hr)) {
        hr = pSample->GetPointer(&pBuffer);
    }
    if (SUCCEEDED(hr) && pBuffer) {
        // The one copy of the packet's bytes.
        std::memcpy(pBuffer, p->Data(), length);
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
        // A type that downstream has not heard of yet goes with this sample,
        // and again with the next one until downstream takes one.
        unsigned cTypeChange = m_cTypeChangesSent.load();
        const bool bTypeChange = SUCCEEDED(hr) && cTypeChange != m_cTypeChanges.load();
        if (bTypeChange) {
            CMediaType mt;
            {
                CAutoLock lock(&m_csPin);
                mt = m_typeToSend;
                cTypeChange = m_cTypeChanges.load();
            }
            hr = pSample->SetMediaType(&mt);
        }
        if (m_pHook) {
            m_pHook->OnAboutToDeliver(p);
        }
        if (SUCCEEDED(hr) && BeginCallDownstream(cFlushesAtTake)) {
            hr = Deliver(pSample.Get()); // not when a flush has begun since the take
            EndCallDownstream();
            if (hr == S_OK && bTypeChange) {
                m_cTypeChangesSent = cTypeChange;
            }
        }
    }
    return hr;
}

bool CORVAOutputPin::BeginCallDownstream(unsigned cFlushesAtTake)
{
    m_bCallingDownstream = true;
    if (m_cFlushes.load() != cFlushesAtTake) {
        EndCallDownstream();
        return false;
    }
    return true;
}

void CORVAOutputPin::EndCallDownstream()
{
    m_bCallingDownstream = false;
    if (m_bEndFlushWaits.load()) {
        m_evCallDone.Set();
    }
}

HRESULT CORVAOutputPin::DeliverEndOfStreamOf(unsigned cFlushesAtTake)
{
    if (m_pHook) {
        m_pHook->OnAboutToDeliver(nullptr);
    }
    // An end of stream taken before a flush belongs to the segment flushed.
    if (!BeginCallDownstream(cFlushesAtTake)) {
        return S_OK;
    }
    const HRESULT hr = DeliverEndOfStream();
    // Counted before an end of flush waiting for this call may go on.
    m_pSet->NoteEndOfStreamDelivered();
    EndCallDownstream();
    return hr;
}
