/*
 * Passes packet pointers from a pushing thread to a consumer through a vector whose live part
 * starts at m_iFront. The vector changes only under the lock, while separate pushed and popped
 * totals give the fill level without it. Pop and Clear count what they remove; after TakeAll the
 * consumer must do so through Popped.
 */
#include "pins/packet_queue.h"

#include <cstddef>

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
    if (IsMergeCandidate(p) && m_queue.size() > m_iFront) {
        Packet* q = m_queue.back();
        // When the buffer cannot grow, both packets stay, unmerged.
        if (q && q->rtStart != kNoTime && q->AppendData(*p)) {
            // A merge adds bytes but no entry, since a single pop will account for both packets.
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
    if (m_iFront == m_queue.size()) {
        return nullptr;
    }
    Packet* p = m_queue[m_iFront++];
    // With 10 entries the fifth pop erases the first five, so an erase never moves more entries
    // than were popped since the last one.
    if (m_iFront == m_queue.size()) {
        m_queue.clear();
        m_iFront = 0;
    } else if (m_iFront * 2 >= m_queue.size()) {
        // Pops one at a time while pushes go on: what was popped goes.
        m_queue.erase(m_queue.begin(), m_queue.begin() + std::ptrdiff_t(m_iFront));
        m_iFront = 0;
    }
    Popped(p);
    return p;
}

size_t CPacketQueue::TakeAll(std::vector<Packet*>* pOut)
{
    CAutoLock lock(&m_lock);
    const size_t n = m_queue.size() - m_iFront;
    if (n == 0) {
        m_bConsumerWaiting = true;
    } else {
        pOut->insert(pOut->end(), m_queue.begin() + std::ptrdiff_t(m_iFront), m_queue.end());
        m_queue.clear();
        m_iFront = 0;
    }
    return n;
}

// To be called while the packet still has its data, or the byte total will not match what Push
// added.
void CPacketQueue::Popped(const Packet* p)
{
    m_cbPopped += p ? p->DataLength() : 0;
    ++m_cPopped;
}

void CPacketQueue::Clear()
{
    CAutoLock lock(&m_lock);
    for (size_t i = m_iFront; i < m_queue.size(); ++i) {
        Popped(m_queue[i]);
        delete m_queue[i];
    }
    m_queue.clear();
    m_iFront = 0;
}
