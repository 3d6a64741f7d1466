// The output pin of the async file source: IAsyncReader over the file's
// bytes, as Windows' "File Source (Async)" offers it. A pull-mode pin: it
// sends nothing downstream; the downstream pin asks for bytes, either at once
// (SyncRead, SyncReadAligned) or by queueing samples (Request) that it
// collects in order with WaitForNext. Requests are read when they are
// collected, on the collecting thread; the reader keeps no reference on a
// queued sample, which stays the caller's until WaitForNext hands it back.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/base/basepin.h"
#include "platform/graph/file_bytes.h"

// Sample times of a request are byte offsets in these units.
constexpr LONGLONG kBytePositionUnits = 10000000;

class CAsyncReaderPin : public CBasePin, public IAsyncReader
{
public:
    // pBytes must outlive the pin; mt is the one type the pin offers.
    CAsyncReaderPin(CBaseFilter* pFilter, CCritSec* pLock, const CFileBytes* pBytes, const CMediaType& mt,
                    HRESULT* phr);
    ~CAsyncReaderPin() override;

    DECLARE_IUNKNOWN
    // IAsyncReader, then CBasePin's.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // CBasePin: the offered type only (major type and subtype).
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;

    // IAsyncReader. The flush pair also stands for IPin's, which share the
    // signature; no one flushes an output pin from upstream.
    STDMETHODIMP RequestAllocator(IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps,
                                  IMemAllocator** ppActual) override;
    STDMETHODIMP Request(IMediaSample* pSample, DWORD_PTR dwUser) override;
    STDMETHODIMP WaitForNext(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser) override;
    STDMETHODIMP SyncReadAligned(IMediaSample* pSample) override;
    STDMETHODIMP SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) override;
    STDMETHODIMP Length(LONGLONG* pTotal, LONGLONG* pAvailable) override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

private:
    struct CRequest {
        IMediaSample* m_pSample;
        DWORD_PTR m_dwUser;
    };

    // The byte range a sample's times name: VFW_E_SAMPLE_TIME_NOT_SET,
    // VFW_E_BADALIGN (not whole bytes), E_INVALIDARG, VFW_E_BUFFER_OVERFLOW
    // (longer than the sample), HRESULT_FROM_WIN32(ERROR_HANDLE_EOF) (starts
    // past the end).
    HRESULT SampleRange(IMediaSample* pSample, LONGLONG* pllPosition, LONG* pcb) const;
    // Reads the range into the sample: its data length and stop time become
    // what was read. S_OK, S_FALSE for fewer bytes, or the read's failure.
    HRESULT ReadIntoSample(IMediaSample* pSample) const;

    const CFileBytes* const m_pBytes;
    const CMediaType m_mt;

    // Guards the request queue and the flushing flag: taken by Request,
    // WaitForNext (whose wait is made on it), BeginFlush and EndFlush from
    // any thread; nothing is taken while it is held, and no read is made
    // under it.
    std::mutex m_mtxRequests;
    std::condition_variable m_cvRequests;
    std::deque<CRequest> m_requests;
    bool m_bFlushing;
};
