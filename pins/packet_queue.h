// A pin's first-in, first-out hand-over of packets between the demux thread and
// the pin's delivery thread. A null entry is the end-of-stream marker.
#pragma once

#include <deque>

#include "pins/packet.h"
#include "platform/base/critsec.h"

class CPacketQueue {
public:
    CPacketQueue() = default;
    CPacketQueue(const CPacketQueue&) = delete;
    CPacketQueue& operator=(const CPacketQueue&) = delete;
    ~CPacketQueue();

    // Takes ownership; may merge p into the last queued packet.
    void Push(Packet* p);
    // The front entry, or null when the queue is empty; ownership passes to the caller.
    Packet* Pop();
    size_t Size();
    void Clear();

    // Held across Size and Pop to make them one step (the lock is re-entrant).
    CCritSec& Lock() { return m_lock; }

private:
    static bool IsMergeCandidate(const Packet* p);
    static bool AppendData(Packet* q, const Packet* p);

    CCritSec m_lock;
    std::deque<Packet*> m_queue;
};
