// A pin's first-in, first-out hand-over of packets between the demux thread and
// the pin's delivery thread. A null entry is the end-of-stream marker.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "pins/packet.h"
#include "platform/base/critsec.h"

// How often a thread that finds the queue's lock held tries again before it
// sleeps: the lock is held for a push or a take of pointers, far less time
// than a sleep and a wake-up take.
constexpr DWORD kQueueLockSpinCount = 1000;

class CPacketQueue {
public:
    CPacketQueue() = default;
    CPacketQueue(const CPacketQueue&) = delete;
    CPacketQueue& operator=(const CPacketQueue&) = delete;
    ~CPacketQueue();

    // Takes ownership; may merge p into the last queued packet, which is the
    // only time that packet data is copied here. True when the consumer has
    // said that it waits for a packet (see TakeAll) and must be woken.
    bool Push(Packet* p);
    // The front entry, or null when the queue is empty; ownership passes to the caller.
    Packet* Pop();
    void Clear();

    // For the consumer, which takes packets in batches: moves every entry, in
    // order, to the back of *pOut and returns how many. They still count as
    // queued until the consumer hands each to Popped as it takes it up. With
    // none queued, notes that the consumer is about to wait, so that the next
    // Push asks for it to be woken.
    size_t TakeAll(std::vector<Packet*>* pOut);
    void Popped(const Packet* p);

    // Entries (end-of-stream markers included) and data bytes not yet popped;
    // read without the lock, by the back-pressure test of another thread.
    size_t Size() const
    {
        const size_t cPopped = m_cPopped.load();
        return m_cPushed.load() - cPopped;
    }
    uint64_t Bytes() const
    {
        const uint64_t cbPopped = m_cbPopped.load();
        return m_cbPushed.load() - cbPopped;
    }
    // For the pushing thread alone: bounds of Size() and Bytes() from its own
    // counts and the pops it last looked at, which leave the consumer's
    // counts alone; LookAtPops makes them exact for the moment.
    size_t SizeBound() const { return m_cPushed.load(std::memory_order_relaxed) - m_cPoppedSeen; }
    uint64_t BytesBound() const { return m_cbPushed.load(std::memory_order_relaxed) - m_cbPoppedSeen; }
    void LookAtPops()
    {
        m_cPoppedSeen = m_cPopped.load();
        m_cbPoppedSeen = m_cbPopped.load();
    }

    // Guards the entries and the consumer's waiting mark. Re-entrant: the pin
    // holds it around its own state changes that must be one step with a push
    // or a clear. Nothing else is taken while it is held.
    CCritSec& Lock() { return m_lock; }

private:
    static bool IsMergeCandidate(const Packet* p);

    CCritSec m_lock{kQueueLockSpinCount};
    // The entries from m_iFront on. Emptied without giving back its memory,
    // so that in steady state neither thread allocates for an entry, and no
    // block allocated by the pushing thread is freed by the consumer (the C
    // heap makes such a free wait for the allocating thread's heap lock).
    std::vector<Packet*> m_queue;
    size_t m_iFront = 0;
    bool m_bConsumerWaiting = false;
    // Counted apart, each on a cache line of its own, so that the pushing and
    // the popping thread do not fight over one: pushes under the lock, pops
    // by the consumer and by Clear.
    alignas(64) std::atomic<size_t> m_cPushed{0};
    std::atomic<uint64_t> m_cbPushed{0};
    size_t m_cPoppedSeen = 0;
    uint64_t m_cbPoppedSeen = 0;
    alignas(64) std::atomic<size_t> m_cPopped{0};
    std::atomic<uint64_t> m_cbPopped{0};
};
