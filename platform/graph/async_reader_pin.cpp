/*
 * Serves a file's bytes to a downstream pin that pulls them. Direct reads go straight to the byte
 * object. Queued reads pass through Request, which checks the sample's range and stores it, and
 * WaitForNext, which takes the oldest entry and reads it on the calling thread after letting go of
 * the queue's mutex. Both sample paths share SampleRange, which turns sample times into a byte
 * range, and ReadIntoSample, which writes back what was read. BeginFlush wakes the waiters and
 * refuses new requests until EndFlush.
 */
#include "platform/graph/async_reader_pin.h"

#include <chrono>
#include <climits>

#include "platform/base/memallocator.h"
#include "platform/common/interface_ptr.h"

namespace {

const WCHAR kPinName[] = OLESTR("Output");
// Reads need no alignment of their own: the file is read through the cache.
constexpr LONG kReaderAlignment = 1;

}  // namespace

CAsyncReaderPin::CAsyncReaderPin(CBaseFilter* pFilter, CCritSec* pLock, const CFileBytes* pBytes,
                                 const CMediaType& mt, HRESULT* phr)
    : CBasePin(nullptr, pFilter, pLock, phr, kPinName, PINDIR_OUTPUT), m_pBytes(pBytes), m_mt(mt),
      m_bFlushing(false)
{
}

CAsyncReaderPin::~CAsyncReaderPin() = default;

STDMETHODIMP CAsyncReaderPin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (IsEqualIID(riid, IID_IAsyncReader))
        return GetInterface(static_cast<IAsyncReader*>(this), ppv);
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CAsyncReaderPin::CheckMediaType(const CMediaType* pmt)
{
    CheckPointer(pmt, E_POINTER);
    return IsEqualGUID(pmt->majortype, m_mt.majortype) && IsEqualGUID(pmt->subtype, m_mt.subtype) ? S_OK : S_FALSE;
}

HRESULT CAsyncReaderPin::GetMediaType(int iPosition, CMediaType* pmt)
{
    CheckPointer(pmt, E_POINTER);
    if (iPosition < 0)
        return E_INVALIDARG;
    // The one type sits at position 0, so any later position ends the enumeration.
    if (iPosition > 0)
        return VFW_S_NO_MORE_ITEMS;
    return pmt->Set(m_mt);
}

STDMETHODIMP CAsyncReaderPin::RequestAllocator(IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps,
                                               IMemAllocator** ppActual)
{
    CheckPointer(pProps, E_POINTER);
    CheckPointer(ppActual, E_POINTER);
    *ppActual = nullptr;
    ALLOCATOR_PROPERTIES request = *pProps;
    // An alignment of 0 is raised to 1 and a larger one is kept. The change is made to a copy, so
    // the caller's pProps stays as it was.
    if (request.cbAlign < kReaderAlignment)
        request.cbAlign = kReaderAlignment;
    ALLOCATOR_PROPERTIES actual = {};
    // The caller's allocator is used only when it accepts the properties. Its refusal is no error:
    // the code goes on to make an allocator of its own.
    if (pPreferred != nullptr && SUCCEEDED(pPreferred->SetProperties(&request, &actual))) {
        pPreferred->AddRef();
        *ppActual = pPreferred;
        return S_OK;
    }
    // The class must be registered before CoCreateInstance looks it up by its CLSID.
    KitRegisterBuiltinAllocator();
    CInterfacePtr<IMemAllocator> pAllocator;
    HRESULT hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                  pAllocator.ReceiveVoid());
    if (FAILED(hr))
        return hr;
    hr = pAllocator->SetProperties(&request, &actual);
    if (FAILED(hr))
        return hr;
    *ppActual = pAllocator.Detach();
    return S_OK;
}

HRESULT CAsyncReaderPin::SampleRange(IMediaSample* pSample, LONGLONG* pllPosition, LONG* pcb) const
{
    REFERENCE_TIME tStart = 0;
    REFERENCE_TIME tStop = 0;
    const HRESULT hr = pSample->GetTime(&tStart, &tStop);
    // A success code other than S_OK means that the sample lacks a full pair of times, so it names
    // no range and is turned into a failure.
    if (hr != S_OK)
        return FAILED(hr) ? hr : VFW_E_SAMPLE_TIME_NOT_SET;
    if (tStart < 0 || tStop < tStart)
        return E_INVALIDARG;
    // With 10000000 units to the byte, times 5120000000 to 10240000000 give position 512 and a
    // length of 512 bytes. A time between two bytes is refused rather than rounded.
    if (tStart % kBytePositionUnits != 0 || tStop % kBytePositionUnits != 0)
        return VFW_E_BADALIGN;
    const LONGLONG llPosition = tStart / kBytePositionUnits;
    const LONGLONG cb = (tStop - tStart) / kBytePositionUnits;
    // GetSize returns a LONG, so passing this test also means that the cast of cb below loses
    // nothing.
    if (cb > pSample->GetSize())
        return VFW_E_BUFFER_OVERFLOW;
    // A start exactly at the end is accepted and reads no bytes. The test is against the whole
    // file, not the available part, so a range that has not arrived yet passes here and comes back
    // short from the read.
    if (llPosition > m_pBytes->Total())
        return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
    *pllPosition = llPosition;
    *pcb = static_cast<LONG>(cb);
    return S_OK;
}

HRESULT CAsyncReaderPin::ReadIntoSample(IMediaSample* pSample) const
{
    LONGLONG llPosition = 0;
    LONG cb = 0;
    HRESULT hr = SampleRange(pSample, &llPosition, &cb);
    if (FAILED(hr))
        return hr;
    BYTE* pBuffer = nullptr;
    hr = pSample->GetPointer(&pBuffer);
    if (FAILED(hr))
        return hr;
    LONG cbRead = 0;
    const HRESULT hrRead = m_pBytes->Read(llPosition, cb, pBuffer, &cbRead);
    // Done after a failed read too: cbRead is then 0, so the sample is left with no data and a
    // stop time equal to its start. For a short read, 512 bytes asked at 1024 of a 1300-byte file
    // give 276 bytes and a stop time of 13000000000.
    pSample->SetActualDataLength(cbRead);
    REFERENCE_TIME tStart = llPosition * kBytePositionUnits;
    REFERENCE_TIME tStop = (llPosition + cbRead) * kBytePositionUnits;
    pSample->SetTime(&tStart, &tStop);
    return hrRead;
}

STDMETHODIMP CAsyncReaderPin::Request(IMediaSample* pSample, DWORD_PTR dwUser)
{
    CheckPointer(pSample, E_POINTER);
    LONGLONG llPosition = 0;
    LONG cb = 0;
    // Only the verdict is used here, so that a bad range fails at once and is never queued. The
    // range is worked out again from the sample's times when the request is collected.
    const HRESULT hr = SampleRange(pSample, &llPosition, &cb);
    if (FAILED(hr))
        return hr;
    {
        std::lock_guard<std::mutex> lock(m_mtxRequests);
        if (m_bFlushing)
            return VFW_E_WRONG_STATE;
        m_requests.push_back(CRequest{pSample, dwUser});
    }
    // Notified after the mutex is released, so that a woken waiter does not block on it straight
    // away.
    m_cvRequests.notify_all();
    return S_OK;
}

STDMETHODIMP CAsyncReaderPin::WaitForNext(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser)
{
    CheckPointer(ppSample, E_POINTER);
    CheckPointer(pdwUser, E_POINTER);
    *ppSample = nullptr;
    *pdwUser = 0;
    CRequest request = {};
    {
        std::unique_lock<std::mutex> lock(m_mtxRequests);
        const auto ready = [this] { return m_bFlushing || !m_requests.empty(); };
        // INFINITE is a marker and not a number of milliseconds, so it needs the untimed wait. A
        // timeout of 0 polls: a queued request is taken, otherwise VFW_E_TIMEOUT comes back.
        if (dwTimeout == INFINITE)
            m_cvRequests.wait(lock, ready);
        else if (!m_cvRequests.wait_for(lock, std::chrono::milliseconds(dwTimeout), ready))
            return VFW_E_TIMEOUT;
        // The wait ended with nothing queued, which only a flush can cause.
        if (m_requests.empty())
            return VFW_E_WRONG_STATE;
        request = m_requests.front();
        m_requests.pop_front();
        if (m_bFlushing) {
            // Aborted: handed back unread, so that the caller gets its
            // sample back.
            *ppSample = request.m_pSample;
            *pdwUser = request.m_dwUser;
            return VFW_E_WRONG_STATE;
        }
    }
    *ppSample = request.m_pSample;
    *pdwUser = request.m_dwUser;
    // The outputs are set before the read, so the caller gets its sample back even when the read
    // fails.
    return ReadIntoSample(request.m_pSample);
}

STDMETHODIMP CAsyncReaderPin::SyncReadAligned(IMediaSample* pSample)
{
    CheckPointer(pSample, E_POINTER);
    return ReadIntoSample(pSample);
}

STDMETHODIMP CAsyncReaderPin::SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer)
{
    // The interface has no place for the count; a caller learns of a short read only from S_FALSE.
    LONG cbRead = 0;
    return m_pBytes->Read(llPosition, lLength, pBuffer, &cbRead);
}

STDMETHODIMP CAsyncReaderPin::Length(LONGLONG* pTotal, LONGLONG* pAvailable)
{
    CheckPointer(pTotal, E_POINTER);
    CheckPointer(pAvailable, E_POINTER);
    *pTotal = m_pBytes->Total();
    *pAvailable = m_pBytes->Available();
    return *pAvailable < *pTotal ? VFW_S_ESTIMATED : S_OK;
}

STDMETHODIMP CAsyncReaderPin::BeginFlush()
{
    {
        std::lock_guard<std::mutex> lock(m_mtxRequests);
        // Set under the mutex so that a waiter cannot test the old value and then go to sleep
        // after the notification has passed.
        m_bFlushing = true;
    }
    m_cvRequests.notify_all();
    return S_OK;
}

STDMETHODIMP CAsyncReaderPin::EndFlush()
{
    std::lock_guard<std::mutex> lock(m_mtxRequests);
    m_bFlushing = false;
    // What the caller did not collect during the flush is dropped: the
    // samples were never ours.
    m_requests.clear();
    return S_OK;
}
