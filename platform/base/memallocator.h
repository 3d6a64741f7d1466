// The memory allocator (CLSID_MemoryAllocator) and its media samples: a fixed
// pool of equal buffers in one block. A sample whose last reference goes
// returns to the pool; GetBuffer waits for a free sample unless told not to.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/unknown.h"

class CMemAllocator;

class CMediaSample : public IMediaSample
{
public:
    CMediaSample(CMemAllocator* pAllocator, BYTE* pBuffer, LONG cbBuffer);
    virtual ~CMediaSample();

    CMediaSample(const CMediaSample&) = delete;
    CMediaSample& operator=(const CMediaSample&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    // The last reference resets the sample and hands it back to its allocator.
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP GetPointer(BYTE** ppBuffer) override;
    STDMETHODIMP_(LONG) GetSize() override;
    // VFW_E_SAMPLE_TIME_NOT_SET without a time; VFW_S_NO_STOP_TIME (stop
    // time start + 1) when only the start was set.
    STDMETHODIMP GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    // A null start clears the time; a null end leaves only the start.
    STDMETHODIMP SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    STDMETHODIMP IsSyncPoint() override;
    STDMETHODIMP SetSyncPoint(BOOL bIsSyncPoint) override;
    STDMETHODIMP IsPreroll() override;
    STDMETHODIMP SetPreroll(BOOL bIsPreroll) override;
    STDMETHODIMP_(LONG) GetActualDataLength() override;
    STDMETHODIMP SetActualDataLength(LONG lActual) override;
    // S_FALSE and null when the type has not changed.
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** ppMediaType) override;
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE* pMediaType) override;
    STDMETHODIMP IsDiscontinuity() override;
    STDMETHODIMP SetDiscontinuity(BOOL bDiscontinuity) override;
    STDMETHODIMP GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
    STDMETHODIMP SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;

private:
    friend class CMemAllocator;

    enum : DWORD {
        kSyncPoint = 0x01,
        kPreroll = 0x02,
        kDiscontinuity = 0x04,
        kTypeChanged = 0x08,
        kTimeValid = 0x10,
        kStopValid = 0x20,
        kMediaTimeValid = 0x40,
    };

    // Back to the state of a sample fresh from the pool.
    void ResetProperties();

    CMemAllocator* const m_pAllocator;
    BYTE* const m_pBuffer;
    const LONG m_cbBuffer;
    LONG m_lActual;
    REFERENCE_TIME m_Start;
    REFERENCE_TIME m_End;
    LONGLONG m_MediaStart;
    LONGLONG m_MediaEnd;
    DWORD m_dwFlags;
    AM_MEDIA_TYPE* m_pMediaType;
    std::atomic<LONG> m_cRef;
};

class CMemAllocator : public CUnknown, public IMemAllocator
{
public:
    CMemAllocator(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* phr = nullptr);
    ~CMemAllocator() override;

    // Creation function of the class, as a factory template names it.
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // Refused with VFW_E_ALREADY_COMMITTED while committed and with
    // VFW_E_BUFFERS_OUTSTANDING while samples are out; the buffer size is
    // rounded up so that every buffer with its prefix keeps the alignment.
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;
    STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* pProps) override;
    // Commit allocates the buffers (kept across a decommit unless the
    // properties change). Decommit wakes waiting GetBuffer calls, which fail
    // with VFW_E_NOT_COMMITTED; samples still out return to the pool later.
    // While committed, or while samples are out after a decommit, the
    // allocator holds a reference on itself.
    STDMETHODIMP Commit() override;
    STDMETHODIMP Decommit() override;
    // Waits for a free sample; with AM_GBF_NOWAIT fails at once with
    // VFW_E_TIMEOUT instead. The times are a scheduling hint and not set.
    STDMETHODIMP GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                           DWORD dwFlags) override;
    // Takes back one of this allocator's samples whose last reference went.
    STDMETHODIMP ReleaseBuffer(IMediaSample* pBuffer) override;

private:
    // Both under m_mtx.
    HRESULT Alloc();
    bool AllSamplesFree() const { return m_free.size() == m_samples.size(); }

    // Guards the samples, the free list, the memory and the commit state:
    // taken by the pin that asks for buffers, by whoever releases a sample's
    // last reference, and by Commit/Decommit; GetBuffer waits on it for a
    // free sample. Nothing is taken while it is held.
    std::mutex m_mtx;
    std::condition_variable m_cvFree;
    std::vector<std::unique_ptr<CMediaSample>> m_samples;
    std::vector<CMediaSample*> m_free;
    std::unique_ptr<BYTE[]> m_pMemory;
    LONG m_lCount;
    LONG m_lSize;
    LONG m_lAlignment;
    LONG m_lPrefix;
    bool m_bCommitted;
    bool m_bDecommitInProgress;
    bool m_bChanged;
};

#ifndef _WIN32
// Makes CMemAllocator reachable as CLSID_MemoryAllocator through
// CoCreateInstance, as Windows does; idempotent.
HRESULT KitRegisterBuiltinAllocator();
#endif
