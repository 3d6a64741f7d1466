#include "filter/source_interrupt.h"

void CSourceInterrupt::BeginOpen()
{
    m_furthestByte.store(0);
    m_totalBytes.store(-1);
    m_openState.store(kOpening);
}

bool CSourceInterrupt::EndOpen()
{
    return m_openState.exchange(kIdle) == kAborted;
}

bool CSourceInterrupt::AbortOpen()
{
    int expected = kOpening;
    return m_openState.compare_exchange_strong(expected, kAborted) || expected == kAborted;
}

void CSourceInterrupt::Progress(int64_t* pTotal, int64_t* pCurrent) const
{
    *pCurrent = m_furthestByte.load();
    *pTotal = m_totalBytes.load();
}

int CSourceInterrupt::Check(void* opaque)
{
    auto* self = static_cast<CSourceInterrupt*>(opaque);
    if (self->m_bStopReads.load() || self->m_openState.load() == kAborted) {
        return 1;
    }
    // On the opening thread, between the library's own reads: its I/O is
    // this thread's to look at.
    const AVFormatContext* pContext = self->m_pWatched;
    if (pContext && pContext->pb) {
        // pos: where the bytes fetched so far end (a seek back reads again).
        if (pContext->pb->pos > self->m_furthestByte.load()) {
            self->m_furthestByte.store(pContext->pb->pos);
        }
        if (self->m_totalBytes.load() < 0) {
            // HTTP says from its headers, a file from its size; nothing is read.
            const int64_t size = avio_size(pContext->pb);
            if (size > 0) {
                self->m_totalBytes.store(size);
            }
        }
    }
    return 0;
}
