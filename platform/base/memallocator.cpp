/*
 * Implements a fixed pool of media samples whose buffers are cut from one aligned memory block.
 * SetProperties fixes the layout, Commit builds the pool through Alloc, and GetBuffer lends out a
 * sample with a count of one. The last Release of a sample resets it and calls ReleaseBuffer,
 * which puts it back on the free list and wakes a waiter. The mutex guards the pool and the commit
 * state, but not a sample's own fields, which its holder uses without a lock.
 */
#include "platform/base/memallocator.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>

#include "platform/base/mediatype.h"

// ---- CMediaSample -----------------------------------------------------------

CMediaSample::CMediaSample(CMemAllocator* pAllocator, BYTE* pBuffer, LONG cbBuffer)
    : m_pAllocator(pAllocator), m_pBuffer(pBuffer), m_cbBuffer(cbBuffer), m_lActual(cbBuffer), m_Start(0),
      m_End(0), m_MediaStart(0), m_MediaEnd(0), m_dwFlags(0), m_pMediaType(nullptr), m_cRef(0)
{
}

CMediaSample::~CMediaSample()
{
    DeleteMediaType(m_pMediaType);
}

// The stored times keep their old values, but cannot be read once their valid bits in m_dwFlags
// are gone. The buffer bytes stay as the last user left them.
void CMediaSample::ResetProperties()
{
    DeleteMediaType(m_pMediaType);
    m_pMediaType = nullptr;
    m_dwFlags = 0;
    m_lActual = m_cbBuffer;
}

STDMETHODIMP CMediaSample::QueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (IsEqualIID(riid, IID_IMediaSample) || IsEqualIID(riid, IID_IUnknown))
        return GetInterface(static_cast<IMediaSample*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CMediaSample::AddRef()
{
    return static_cast<ULONG>(++m_cRef);
}

STDMETHODIMP_(ULONG) CMediaSample::Release()
{
    const LONG cRef = --m_cRef;
    if (cRef == 0) {
        // Resetting must come before the hand-back: once the sample is on the free list, another
        // thread may get it from GetBuffer and set its properties.
        ResetProperties();
        // The allocator may be destroyed by this call; nothing of the sample
        // is touched after it.
        m_pAllocator->ReleaseBuffer(this);
    }
    return static_cast<ULONG>(cRef);
}

STDMETHODIMP CMediaSample::GetPointer(BYTE** ppBuffer)
{
    CheckPointer(ppBuffer, E_POINTER);
    *ppBuffer = m_pBuffer;
    return S_OK;
}

STDMETHODIMP_(LONG) CMediaSample::GetSize()
{
    return m_cbBuffer;
}

// Neither output is written when no start is set. A start of 500 without a stop gives 500 and 501
// with VFW_S_NO_STOP_TIME, which is a success code, so only an exact comparison tells the made-up
// stop from a real one.
STDMETHODIMP CMediaSample::GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd)
{
    CheckPointer(pTimeStart, E_POINTER);
    CheckPointer(pTimeEnd, E_POINTER);
    if ((m_dwFlags & kTimeValid) == 0)
        return VFW_E_SAMPLE_TIME_NOT_SET;
    *pTimeStart = m_Start;
    if ((m_dwFlags & kStopValid) == 0) {
        *pTimeEnd = m_Start + 1;
        return VFW_S_NO_STOP_TIME;
    }
    *pTimeEnd = m_End;
    return S_OK;
}

STDMETHODIMP CMediaSample::SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd)
{
    if (pTimeStart == nullptr) {
        m_dwFlags &= ~(kTimeValid | kStopValid);
        return S_OK;
    }
    m_Start = *pTimeStart;
    m_dwFlags |= kTimeValid;
    if (pTimeEnd != nullptr) {
        m_End = *pTimeEnd;
        m_dwFlags |= kStopValid;
    } else {
        m_dwFlags &= ~kStopValid;
    }
    return S_OK;
}

// S_FALSE counts as success under SUCCEEDED, so callers must compare with S_OK; IsPreroll and
// IsDiscontinuity answer the same way.
STDMETHODIMP CMediaSample::IsSyncPoint()
{
    return (m_dwFlags & kSyncPoint) != 0 ? S_OK : S_FALSE;
}

STDMETHODIMP CMediaSample::SetSyncPoint(BOOL bIsSyncPoint)
{
    m_dwFlags = bIsSyncPoint ? (m_dwFlags | kSyncPoint) : (m_dwFlags & ~kSyncPoint);
    return S_OK;
}

STDMETHODIMP CMediaSample::IsPreroll()
{
    return (m_dwFlags & kPreroll) != 0 ? S_OK : S_FALSE;
}

STDMETHODIMP CMediaSample::SetPreroll(BOOL bIsPreroll)
{
    m_dwFlags = bIsPreroll ? (m_dwFlags | kPreroll) : (m_dwFlags & ~kPreroll);
    return S_OK;
}

STDMETHODIMP_(LONG) CMediaSample::GetActualDataLength()
{
    return m_lActual;
}

STDMETHODIMP CMediaSample::SetActualDataLength(LONG lActual)
{
    if (lActual < 0 || lActual > m_cbBuffer)
        return VFW_E_BUFFER_OVERFLOW;
    m_lActual = lActual;
    return S_OK;
}

STDMETHODIMP CMediaSample::GetMediaType(AM_MEDIA_TYPE** ppMediaType)
{
    CheckPointer(ppMediaType, E_POINTER);
    *ppMediaType = nullptr;
    if ((m_dwFlags & kTypeChanged) == 0)
        return S_FALSE;
    *ppMediaType = CreateMediaType(m_pMediaType);
    return *ppMediaType != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CMediaSample::SetMediaType(AM_MEDIA_TYPE* pMediaType)
{
    // The old type goes first, so if the copy fails the sample reports no type change.
    // kTypeChanged is set only with a type stored, which lets GetMediaType copy m_pMediaType
    // without a null test.
    DeleteMediaType(m_pMediaType);
    m_pMediaType = nullptr;
    m_dwFlags &= ~kTypeChanged;
    if (pMediaType == nullptr)
        return S_OK;
    m_pMediaType = CreateMediaType(pMediaType);
    if (m_pMediaType == nullptr)
        return E_OUTOFMEMORY;
    m_dwFlags |= kTypeChanged;
    return S_OK;
}

STDMETHODIMP CMediaSample::IsDiscontinuity()
{
    return (m_dwFlags & kDiscontinuity) != 0 ? S_OK : S_FALSE;
}

STDMETHODIMP CMediaSample::SetDiscontinuity(BOOL bDiscontinuity)
{
    m_dwFlags = bDiscontinuity ? (m_dwFlags | kDiscontinuity) : (m_dwFlags & ~kDiscontinuity);
    return S_OK;
}

STDMETHODIMP CMediaSample::GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd)
{
    CheckPointer(pTimeStart, E_POINTER);
    CheckPointer(pTimeEnd, E_POINTER);
    if ((m_dwFlags & kMediaTimeValid) == 0)
        return VFW_E_MEDIA_TIME_NOT_SET;
    *pTimeStart = m_MediaStart;
    *pTimeEnd = m_MediaEnd;
    return S_OK;
}

STDMETHODIMP CMediaSample::SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd)
{
    if (pTimeStart == nullptr) {
        m_dwFlags &= ~kMediaTimeValid;
        return S_OK;
    }
    CheckPointer(pTimeEnd, E_POINTER);
    m_MediaStart = *pTimeStart;
    m_MediaEnd = *pTimeEnd;
    m_dwFlags |= kMediaTimeValid;
    return S_OK;
}

// ---- CMemAllocator ----------------------------------------------------------

CMemAllocator::CMemAllocator(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CUnknown(pName, pUnk, phr), m_lCount(0), m_lSize(0), m_lAlignment(0), m_lPrefix(0), m_bCommitted(false),
      m_bDecommitInProgress(false), m_bChanged(false)
{
}

CMemAllocator::~CMemAllocator() = default;

CUnknown* WINAPI CMemAllocator::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr)
{
    CUnknown* pObject = new (std::nothrow) CMemAllocator(nullptr, pUnk, phr);
    if (pObject == nullptr && phr != nullptr)
        *phr = E_OUTOFMEMORY;
    return pObject;
}

STDMETHODIMP CMemAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (IsEqualIID(riid, IID_IMemAllocator))
        return GetInterface(static_cast<IMemAllocator*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual)
{
    CheckPointer(pRequest, E_POINTER);
    CheckPointer(pActual, E_POINTER);
    const LONG lAlignment = pRequest->cbAlign;
    // A power of two shares no bit with the number below it: 16 & 15 is 0 and passes, 24 & 23 is
    // 16 and is refused.
    if (lAlignment <= 0 || (lAlignment & (lAlignment - 1)) != 0)
        return VFW_E_BADALIGN;
    if (pRequest->cBuffers < 0 || pRequest->cbBuffer < 0 || pRequest->cbPrefix < 0)
        return E_INVALIDARG;
    // The sum is formed in 64 bits because two large LONG values could overflow. With a buffer of
    // 1001, a prefix of 8 and an alignment of 16, 1009 rounds up to 1024, and m_lSize below
    // becomes 1024 - 8 = 1016.
    const int64_t cbWithPrefix = int64_t{pRequest->cbBuffer} + pRequest->cbPrefix;
    const int64_t cbStride = (cbWithPrefix + lAlignment - 1) / lAlignment * lAlignment;
    if (cbStride > LONG_MAX)
        return E_INVALIDARG;

    std::lock_guard<std::mutex> lock(m_mtx);
    if (m_bCommitted)
        return VFW_E_ALREADY_COMMITTED;
    // Samples still lent out point into the current block, which the next Alloc would free.
    if (!AllSamplesFree())
        return VFW_E_BUFFERS_OUTSTANDING;
    m_lCount = pRequest->cBuffers;
    m_lSize = static_cast<LONG>(cbStride) - pRequest->cbPrefix;
    m_lAlignment = lAlignment;
    m_lPrefix = pRequest->cbPrefix;
    m_bChanged = true;
    pActual->cBuffers = m_lCount;
    pActual->cbBuffer = m_lSize;
    pActual->cbAlign = m_lAlignment;
    pActual->cbPrefix = m_lPrefix;
    return S_OK;
}

STDMETHODIMP CMemAllocator::GetProperties(ALLOCATOR_PROPERTIES* pProps)
{
    CheckPointer(pProps, E_POINTER);
    std::lock_guard<std::mutex> lock(m_mtx);
    pProps->cBuffers = m_lCount;
    pProps->cbBuffer = m_lSize;
    pProps->cbAlign = m_lAlignment;
    pProps->cbPrefix = m_lPrefix;
    return S_OK;
}

HRESULT CMemAllocator::Alloc()
{
    // SetProperties accepts a count or size of zero, so it is refused here; the division by
    // m_lCount below relies on this.
    if (m_lCount <= 0 || m_lSize <= 0 || m_lAlignment <= 0)
        return VFW_E_SIZENOTSET;
    if (!m_samples.empty() && !m_bChanged)
        return S_OK;

    // Only reached with every sample in the pool.
    m_free.clear();
    m_samples.clear();
    m_pMemory.reset();

    // Prefix and buffer together are a multiple of the alignment, so aligning
    // the first buffer aligns them all.
    const size_t cbStride = size_t(m_lPrefix) + size_t(m_lSize);
    const size_t cAlign = size_t(m_lAlignment);
    if (cbStride > (SIZE_MAX - cAlign) / size_t(m_lCount))
        return E_OUTOFMEMORY;
    std::unique_ptr<BYTE[]> pMemory(new (std::nothrow) BYTE[cbStride * size_t(m_lCount) + cAlign]());
    if (!pMemory)
        return E_OUTOFMEMORY;
    // The buffer, not its prefix, is what gets aligned. With a prefix of 8, an alignment of 16 and
    // a block at address 4100, the first buffer would be at 4108; 4108 % 16 is 12, so it moves 4
    // bytes to 4112. The outer remainder turns a shift of 16 into 0 when the address is already
    // aligned. The spare cAlign bytes of the block cover the shift.
    const uintptr_t firstBuffer = reinterpret_cast<uintptr_t>(pMemory.get()) + size_t(m_lPrefix);
    BYTE* pFirst = pMemory.get() + size_t(m_lPrefix) + (cAlign - firstBuffer % cAlign) % cAlign;
    try {
        m_samples.reserve(size_t(m_lCount));
        m_free.reserve(size_t(m_lCount));
        for (LONG i = 0; i < m_lCount; i++) {
            m_samples.push_back(std::make_unique<CMediaSample>(this, pFirst + size_t(i) * cbStride, m_lSize));
            m_free.push_back(m_samples.back().get());
        }
    } catch (const std::bad_alloc&) {
        // An empty pool makes the next Alloc try again instead of taking its early return; the
        // local pMemory frees the block on leaving.
        m_free.clear();
        m_samples.clear();
        return E_OUTOFMEMORY;
    }
    m_pMemory = std::move(pMemory);
    m_bChanged = false;
    return S_OK;
}

STDMETHODIMP CMemAllocator::Commit()
{
    std::lock_guard<std::mutex> lock(m_mtx);
    if (m_bCommitted)
        return S_OK;
    // The layout cannot have changed meanwhile, since SetProperties refuses while samples are out,
    // so the pool is used as it is.
    if (m_bDecommitInProgress) {
        // Samples are still out and the reference of the last commit is held.
        m_bDecommitInProgress = false;
        m_bCommitted = true;
        return S_OK;
    }
    const HRESULT hr = Alloc();
    if (FAILED(hr))
        return hr;
    m_bCommitted = true;
    // Samples hold only a plain pointer to the allocator, so this reference keeps it alive until
    // it is decommitted and the pool is whole again.
    AddRef();
    return S_OK;
}

STDMETHODIMP CMemAllocator::Decommit()
{
    bool bRelease = false;
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        if (!m_bCommitted)
            return S_OK;
        m_bCommitted = false;
        // With samples out, dropping the reference is left to ReleaseBuffer, when the last one
        // returns.
        if (AllSamplesFree())
            bRelease = true;
        else
            m_bDecommitInProgress = true;
    }
    m_cvFree.notify_all();
    // Outside the lock: this may be the last reference.
    if (bRelease)
        Release();
    return S_OK;
}

STDMETHODIMP CMemAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME*, REFERENCE_TIME*, DWORD dwFlags)
{
    CheckPointer(ppBuffer, E_POINTER);
    *ppBuffer = nullptr;
    std::unique_lock<std::mutex> lock(m_mtx);
    // Each wake-up tests everything again: it may be spurious, another caller may have taken the
    // sample, or Decommit may have run. The commit test comes first so that samples returning
    // after a decommit are not lent out.
    for (;;) {
        if (!m_bCommitted)
            return VFW_E_NOT_COMMITTED;
        if (!m_free.empty())
            break;
        if ((dwFlags & AM_GBF_NOWAIT) != 0)
            return VFW_E_TIMEOUT;
        m_cvFree.wait(lock);
    }
    CMediaSample* pSample = m_free.back();
    m_free.pop_back();
    pSample->m_cRef = 1;
    *ppBuffer = pSample;
    return S_OK;
}

STDMETHODIMP CMemAllocator::ReleaseBuffer(IMediaSample* pBuffer)
{
    CheckPointer(pBuffer, E_POINTER);
    bool bRelease = false;
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        // Compares addresses only, so a pointer that is not from this pool is refused without
        // being dereferenced.
        const auto itSample = std::find_if(m_samples.begin(), m_samples.end(), [pBuffer](const auto& pSample) {
            return static_cast<IMediaSample*>(pSample.get()) == pBuffer;
        });
        if (itSample == m_samples.end())
            return E_INVALIDARG;
        CMediaSample* pSample = itSample->get();
        // Only a sample whose last reference went comes back, and only once.
        if (pSample->m_cRef.load() != 0 || std::find(m_free.begin(), m_free.end(), pSample) != m_free.end())
            return E_UNEXPECTED;
        m_free.push_back(pSample);
        // Finishes a decommit that found samples out. A Commit in between clears the flag, and
        // then the reference stays.
        if (m_bDecommitInProgress && AllSamplesFree()) {
            m_bDecommitInProgress = false;
            bRelease = true;
        }
    }
    m_cvFree.notify_one();
    if (bRelease)
        Release();
    return S_OK;
}
