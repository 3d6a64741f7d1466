/*
 * Recycles packet objects through two lists: GiveBack fills m_returned under the lock, and Acquire
 * swaps it with m_ready only when that has run out. Each list can reach 1024, so up to 2048
 * objects may lie idle.
 */
#include "pins/packet_pool.h"

#include <new>

CPacketPool::~CPacketPool()
{
    for (Packet* p : m_ready) {
        delete p;
    }
    for (Packet* p : m_returned) {
        delete p;
    }
}

Packet* CPacketPool::Acquire()
{
    // A stale zero here costs only a new allocation; the list itself is touched under the lock.
    if (m_ready.empty() && m_cReturned.load(std::memory_order_relaxed) != 0) {
        CAutoLock lock(&m_lock);
        m_ready.swap(m_returned);
        m_cReturned = 0;
    }
    if (m_ready.empty()) {
        Packet* p = new (std::nothrow) Packet;
        if (p && !p->pkt) {
            delete p;
            p = nullptr;
        }
        return p;
    }
    // Its data goes now, on this thread, one packet a read as the library
    // allocates one.
    Packet* p = m_ready.back();
    m_ready.pop_back();
    p->Reset();
    return p;
}

void CPacketPool::GiveBack(std::vector<Packet*>* pUsed)
{
    for (Packet* p : *pUsed) {
        if (p->DataLength() > kMaxReturnedDataBytes) {
            p->Reset();
        }
    }
    {
        // Packets above the limit stay in *pUsed and are deleted after the lock is released.
        CAutoLock lock(&m_lock);
        while (!pUsed->empty() && m_returned.size() < kMaxPooledPackets) {
            m_returned.push_back(pUsed->back());
            pUsed->pop_back();
        }
        m_cReturned = m_returned.size();
    }
    for (Packet* p : *pUsed) {
        delete p;
    }
    pUsed->clear();
}
