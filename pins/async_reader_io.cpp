#include "pins/async_reader_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
}

HRESULT CAsyncReaderIO::Create(IAsyncReader* pReader, std::unique_ptr<CAsyncReaderIO>* ppIO)
{
    if (pReader == nullptr || ppIO == nullptr)
        return E_POINTER;
    std::unique_ptr<CAsyncReaderIO> pIO(new (std::nothrow) CAsyncReaderIO(pReader));
    if (!pIO)
        return E_OUTOFMEMORY;
    auto* pBuffer = static_cast<unsigned char*>(av_malloc(kReaderIOBufferSize));
    if (pBuffer == nullptr)
        return E_OUTOFMEMORY;
    pIO->m_pContext = avio_alloc_context(pBuffer, kReaderIOBufferSize, 0, pIO.get(), ReadCallback, nullptr,
                                         SeekCallback);
    if (pIO->m_pContext == nullptr) {
        av_free(pBuffer);
        return E_OUTOFMEMORY;
    }
    *ppIO = std::move(pIO);
    return S_OK;
}

CAsyncReaderIO::CAsyncReaderIO(IAsyncReader* pReader)
    : m_pReader(pReader), m_pContext(nullptr), m_llPosition(0), m_hrFailure(S_OK), m_interrupt{nullptr, nullptr}
{
}

CAsyncReaderIO::~CAsyncReaderIO()
{
    if (m_pContext != nullptr) {
        // The library may have replaced the buffer we gave it.
        av_freep(&m_pContext->buffer);
        avio_context_free(&m_pContext);
    }
}

HRESULT CAsyncReaderIO::Length(LONGLONG* pTotal, LONGLONG* pAvailable) const
{
    return m_pReader->Length(pTotal, pAvailable);
}

int CAsyncReaderIO::ReadCallback(void* opaque, uint8_t* pBuffer, int cb)
{
    return static_cast<CAsyncReaderIO*>(opaque)->Read(pBuffer, cb);
}

int64_t CAsyncReaderIO::SeekCallback(void* opaque, int64_t offset, int whence)
{
    return static_cast<CAsyncReaderIO*>(opaque)->Seek(offset, whence);
}

void CAsyncReaderIO::NoteFailure(HRESULT hr)
{
    HRESULT hrNone = S_OK;
    m_hrFailure.compare_exchange_strong(hrNone, hr);
}

int CAsyncReaderIO::Read(uint8_t* pBuffer, int cb)
{
    if (m_interrupt.callback != nullptr && m_interrupt.callback(m_interrupt.opaque) != 0)
        return AVERROR_EXIT;
    LONGLONG llTotal = 0;
    LONGLONG llAvailable = 0;
    HRESULT hr = m_pReader->Length(&llTotal, &llAvailable);
    if (FAILED(hr)) {
        NoteFailure(hr);
        return AVERROR(EIO);
    }
    llAvailable = std::min(llAvailable, llTotal);
    if (m_llPosition >= llTotal || cb <= 0)
        return AVERROR_EOF;
    // Below "available" only what is there; at it, the rest of the file.
    const bool bPastAvailable = m_llPosition >= llAvailable;
    const LONGLONG llEnd = bPastAvailable ? llTotal : llAvailable;
    const LONG cbRead = static_cast<LONG>(std::min<LONGLONG>(cb, llEnd - m_llPosition));
    hr = m_pReader->SyncRead(m_llPosition, cbRead, pBuffer);
    if (hr == S_OK) {
        m_llPosition += cbRead;
        return cbRead;
    }
    if (SUCCEEDED(hr) && bPastAvailable)
        // The bytes have not arrived: the file ends here for now.
        return AVERROR_EOF;
    // SyncRead does not say how many bytes a short read gave, so even a
    // short read of bytes said to be there cannot be used.
    NoteFailure(SUCCEEDED(hr) ? VFW_E_FILE_TOO_SHORT : hr);
    return AVERROR(EIO);
}

int64_t CAsyncReaderIO::Seek(int64_t offset, int whence)
{
    whence &= ~AVSEEK_FORCE;
    LONGLONG llTotal = 0;
    LONGLONG llAvailable = 0;
    if (whence == AVSEEK_SIZE || whence == SEEK_END) {
        if (FAILED(m_pReader->Length(&llTotal, &llAvailable)))
            return AVERROR(EIO);
        if (whence == AVSEEK_SIZE)
            return llTotal;
    }
    int64_t target = 0;
    switch (whence) {
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        target = av_sat_add64(m_llPosition, offset);
        break;
    case SEEK_END:
        target = av_sat_add64(llTotal, offset);
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (target < 0)
        return AVERROR(EINVAL);
    m_llPosition = target;
    return target;
}
