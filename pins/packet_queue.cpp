#include "pins/packet_queue.h"

CPacketQueue::~CPacketQueue()
{
    Clear();
}

bool CPacketQueue::IsMergeCandidate(const Packet* p)
{
    return p && p->bAppendable && !p->bDiscontinuity && p->rtStart == kNoTime;
}

bool CPacketQueue::Push(Packet* p)
{
    CAutoLock lock(&m_lock);
    if (IsMergeCandidate(p) && !m_queue.empty()) {
        Packet* q = m_queue.back();
        // When the buffer cannot grow, both packets stay, unmerged.
        if (q && q->rtStart != kNoTime && q->AppendData(*p)) {
            m_cbPushed.store(m_cbPushed.load(std::memory_order_relaxed) + p->DataLength());
            delete p;
            return false; // the consumer has a packet to take already
        }
    }
    m_queue.push_back(p);
    // Only pushes, under the lock, write these.
    m_cbPushed.store(m_cbPushed.load(std::memory_order_relaxed) + (p ? p->DataLength() : 0));
    m_cPushed.store(m_cPushed.load(std::memory_order_relaxed) + 1);
    const bool bWake = m_bConsumerWaiting;
    m_bConsumerWaiting = false;
    return bWake;
}

Packet* CPacketQueue::Pop()
{
    CAutoLock lock(&m_lock);
    if (m_queue.empty()) {
        return nullptr;
    }
    Packet* p = m_queue.front();
    m_queue.pop_front();
    Popped(p);
    return p;
}

size_t CPacketQueue::TakeAll(std::deque<Packet*>* pOut)
{
    CAutoLock lock(&m_lock);
    const size_t n = m_queue.size();
    if (n == 0) {
        m_bConsumerWaiting = true;
    } else if (pOut->empty()) {
        pOut->swap(m_queue);
    } else {
        pOut->insert(pOut->end(), m_queue.begin(), m_queue.end());
        m_queue.clear();
    }
    return n;
}

void CPacketQueue::Popped(const Packet* p)
{
    m_cbPopped += p ? p->DataLength() : 0;
    ++m_cPopped;
}

void CPacketQueue::Clear()
{
    CAutoLock lock(&m_lock);
    for (Packet* p : m_queue) {
        Popped(p);
        delete p;
    }
    std::deque<Packet*>().swap(m_queue);
}
