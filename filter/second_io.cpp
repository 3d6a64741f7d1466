/*
 * Puts a counting context in front of the caller's: the library's reads and seeks reach the two
 * static callbacks, which pass them on, and a constructor that stops early leaves Get() null.
 */
#include "filter/second_io.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

CSecondIO::CSecondIO(CSecondReader* pReader, int64_t cbMaxRead) : m_pReader(pReader), m_cbMaxRead(cbMaxRead)
{
    if (!m_pReader) {
        return;
    }
    m_pCallers = m_pReader->OpenSecond();
    if (!m_pCallers) {
        return;
    }
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    if (buffer) {
        m_pBounded = avio_alloc_context(buffer, kBufferSize, 0, this, &CSecondIO::Read, nullptr, &CSecondIO::Seek);
    }
    if (!m_pBounded) {
        // Null when the buffer itself failed, which av_free accepts; the destructor still closes
        // the caller's context.
        av_free(buffer);
        return;
    }
    m_pBounded->seekable = m_pCallers->seekable;
}

CSecondIO::~CSecondIO()
{
    if (m_pBounded) {
        // Freed through the context, as the library may have replaced the buffer;
        // avio_context_free leaves it alone.
        av_freep(&m_pBounded->buffer);
        avio_context_free(&m_pBounded);
    }
    if (m_pCallers) {
        m_pReader->CloseSecond(m_pCallers);
    }
}

int CSecondIO::Read(void* opaque, uint8_t* buf, int size)
{
    auto* self = static_cast<CSecondIO*>(opaque);
    // Tested before the read, so the total can pass the bound by one read.
    if (self->m_cbRead > self->m_cbMaxRead) {
        return AVERROR_EXIT; // a broken index must not turn a query into a read of the whole file
    }
    const int n = avio_read_partial(self->m_pCallers, buf, size);
    if (n > 0) {
        self->m_cbRead += n;
    }
    return n == 0 ? AVERROR_EOF : n;
}

int64_t CSecondIO::Seek(void* opaque, int64_t offset, int whence)
{
    auto* self = static_cast<CSecondIO*>(opaque);
    // A size query, which moves nothing.
    if (whence & AVSEEK_SIZE) {
        return avio_size(self->m_pCallers);
    }
    return avio_seek(self->m_pCallers, offset, whence & ~AVSEEK_FORCE);
}
