#include "pins/packet_queue.h"

#include <cstdlib>
#include <cstring>

CPacketQueue::~CPacketQueue()
{
    Clear();
}

bool CPacketQueue::IsMergeCandidate(const Packet* p)
{
    return p && p->bAppendable && !p->bDiscontinuity && p->rtStart == kNoTime;
}

bool CPacketQueue::AppendData(Packet* q, const Packet* p)
{
    if (p->nDataLength == 0) {
        return true;
    }
    const size_t total = size_t(q->nDataLength) + p->nDataLength;
    if (total > UINT32_MAX) {
        return false;
    }
    BYTE* grown = static_cast<BYTE*>(std::realloc(q->pData, total));
    if (!grown) {
        return false;
    }
    std::memcpy(grown + q->nDataLength, p->pData, p->nDataLength);
    q->pData = grown;
    q->nDataLength = DWORD(total);
    return true;
}

void CPacketQueue::Push(Packet* p)
{
    CAutoLock lock(&m_lock);
    if (IsMergeCandidate(p) && Size() > 0) {
        Packet* q = m_queue.back();
        // When the buffer cannot grow, both packets stay, unmerged.
        if (q && q->rtStart != kNoTime && AppendData(q, p)) {
            delete p;
            return;
        }
    }
    m_queue.push_back(p);
}

Packet* CPacketQueue::Pop()
{
    CAutoLock lock(&m_lock);
    if (m_queue.empty()) {
        return nullptr;
    }
    Packet* p = m_queue.front();
    m_queue.pop_front();
    return p;
}

size_t CPacketQueue::Size()
{
    CAutoLock lock(&m_lock);
    return m_queue.size();
}

void CPacketQueue::Clear()
{
    CAutoLock lock(&m_lock);
    for (Packet* p : m_queue) {
        delete p;
    }
    std::deque<Packet*>().swap(m_queue);
}
