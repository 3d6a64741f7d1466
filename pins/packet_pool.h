// Packet objects for reuse. The delivery threads give back the packets they
// are done with, a batch at a time, and the demux thread takes them up again
// and releases their data, so that no thread allocates or frees a packet
// object for every packet, and the library's data buffers are mostly freed by
// the thread that allocated them (which the C heap does fastest).
#pragma once

#include <atomic>
#include <vector>

#include "pins/packet.h"
#include "platform/base/critsec.h"

// How many packet objects are kept for reuse; more are deleted. Data larger
// than the second figure is released at once by the thread that gives the
// packet back, so that what waits to be released stays small.
constexpr size_t kMaxPooledPackets = 1024;
constexpr DWORD kMaxReturnedDataBytes = 64 * 1024;

class CPacketPool {
public:
    CPacketPool() = default;
    CPacketPool(const CPacketPool&) = delete;
    CPacketPool& operator=(const CPacketPool&) = delete;
    ~CPacketPool();

    // For the one thread that makes packets (the demux thread): a packet as
    // new, or null without memory.
    Packet* Acquire();
    // For any thread: keeps the packets for reuse and empties *pUsed.
    void GiveBack(std::vector<Packet*>* pUsed);

private:
    // Guards m_returned; taken with nothing else held.
    CCritSec m_lock;
    std::vector<Packet*> m_returned;
    std::atomic<size_t> m_cReturned{0};
    // The making thread's own, without a lock.
    std::vector<Packet*> m_ready;
    std::vector<Packet*> m_taken;
};
