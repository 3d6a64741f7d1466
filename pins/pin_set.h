// The filter's output pins as each of them sees the others: the list, the
// back-pressure between the demux thread and the pins' delivery threads, the
// filter's flush state and the packet objects they pass around. The filter
// owns it and the pins; the pins know the filter only through it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include "pins/packet_pool.h"
#include "pins/pin_seeking.h"
#include "platform/base/amthread.h"

class CORVAOutputPin;

// Back-pressure: the demux thread waits while the pin that it queues to holds
// more than kMaxQueuedPackets (or kMaxQueuedBytes), unless a pin that delivers a stream with
// packets still to come (subtitle-like pins aside) holds fewer than
// kMinQueuedPackets: interleaved streams must not block each other.
constexpr size_t kMaxQueuedPackets = 100;
constexpr size_t kMinQueuedPackets = 10;
// A queue holding this many bytes is as full as one holding kMaxQueuedPackets:
// the read-ahead of a stream of large frames (raw video) then stays the same
// whether or not the other pins take packets.
constexpr uint64_t kMaxQueuedBytes = 16ull << 20;
// Whatever the other pins hold, no queue grows past these (a single packet
// larger than the byte bound still goes into an empty queue). The video and
// the audio queue together stay within 256 MB.
constexpr size_t kHardMaxQueuedPackets = 10000;
constexpr uint64_t kHardMaxQueuedBytes = 128ull << 20;
// A stream whose last packet lies this far behind the newest packet read (in
// stream time) is taken as ended: the file goes on without it, as when a
// film's audio ends first, and its empty queue no longer lets the others grow.
constexpr REFERENCE_TIME kEndedStreamSilence = 50000000; // 5 s in 100 ns units

// A delivery thread faster than the reading would wait for every packet, and
// waking it costs more than delivering the packet. While the demux thread
// reads, it wakes a delivery thread that waits once kWakeBatch more packets
// have been queued, or kWakeDelay after the first of them, and before it
// waits itself or stops reading. The other way round, a delivery thread that
// takes packets up quickly from a full queue wakes the demux thread for every
// kWakeBatch packets, or before it waits itself; one that takes them up
// slowly (a renderer keeping time) wakes it for each, so that it refills the
// queue to the limit.
constexpr unsigned kWakeBatch = 64;
constexpr std::chrono::milliseconds kWakeDelay{1};
constexpr unsigned kWakeClockEvery = 8;

// A delivery thread's own record of the room it made without waking the
// demux thread yet.
struct CRoomWake {
    unsigned cUnsignalled = 0;
    std::chrono::steady_clock::time_point lastTake;
};

class CPinSet {
public:
    CPinSet() = default;
    CPinSet(const CPinSet&) = delete;
    CPinSet& operator=(const CPinSet&) = delete;

    // The pins in the order video, audio, subtitle. The list changes only
    // while the filter is stopped, when no demux or delivery thread runs, so
    // it is read without a lock.
    const std::vector<CORVAOutputPin*>& Pins() const { return m_pins; }
    void Add(CORVAOutputPin* pin) { m_pins.push_back(pin); }
    void Clear() { m_pins.clear(); }

    CPacketPool& Pool() { return m_pool; }

    // Where the pins' IMediaSeeking goes: set by the filter before any pin is made.
    void SetSeekingTarget(CSeekingTarget* pTarget) { m_pSeekingTarget = pTarget; }
    CSeekingTarget* SeekingTarget() const { return m_pSeekingTarget; }

    // Set by Stop and SetPositions from before the first pin's begin-flush to
    // after the last pin's end of flush; a demux thread waiting for room goes
    // on at once.
    void BeginFlush();
    void EndFlush() { m_bFlushing = false; }
    bool IsFlushing() const { return m_bFlushing.load(); }

    // Ends of stream that the pins have passed downstream so far.
    void NoteEndOfStreamDelivered() { ++m_cEndsDelivered; }
    unsigned EndsDelivered() const { return m_cEndsDelivered.load(); }

    // For the demux thread, at the start of each segment: no stream has had
    // a packet of it yet.
    void StartSegment();
    // A packet starting at rtStart (segment time) went into a queue.
    void NoteQueued(REFERENCE_TIME rtStart);
    REFERENCE_TIME NewestQueued() const { return m_rtNewest.load(); }

    // For the thread that queues: the back-pressure test for a packet of
    // cbData bytes for the pin, and the wait until the pin may take it, stops
    // taking packets, or a flush begins.
    bool MustWait(CORVAOutputPin* pin, uint64_t cbData) const;
    void WaitForRoom(CORVAOutputPin* pin, uint64_t cbData);
    // For a pin's delivery thread, after it took a packet up: wakes a waiting
    // demux thread when that may let it go on (see kWakeBatch); before the
    // delivery thread waits for packets, RoomDone wakes it for what is left.
    void RoomMade(const CORVAOutputPin* pin, CRoomWake* pWake);
    void RoomDone(const CORVAOutputPin* pin, CRoomWake* pWake);
    // Wakes a waiting demux thread in any case (a pin stopped taking packets).
    void WakeWaiter();

    // For the demux thread: from true to false, the wakes of waiting delivery
    // threads are gathered as kWakeBatch tells; false wakes what is pending.
    void DeferWakes(bool bDefer);
    // The pin's delivery thread waits for the packet just queued: wakes it
    // now, or soon when wakes are deferred.
    void WakeDelivery(CORVAOutputPin* pin);
    // For the demux thread after each read: wakes what is due.
    void WakeDue();
    void WakePending();

private:
    std::vector<CORVAOutputPin*> m_pins;
    CPacketPool m_pool;
    CSeekingTarget* m_pSeekingTarget = nullptr;
    std::atomic<bool> m_bFlushing{false};
    std::atomic<unsigned> m_cEndsDelivered{0};
    std::atomic<REFERENCE_TIME> m_rtNewest{INT64_MIN};
    // The pin that the waiting demux thread queues to, or null: set by the
    // demux thread before it waits, taken back by whoever wakes it.
    std::atomic<const CORVAOutputPin*> m_pWaitingFor{nullptr};
    CAMEvent m_evRoom; // auto reset
    // The demux thread's own (a test feeding pins by hand never defers).
    std::atomic<bool> m_bDeferWakes{false};
    std::vector<CORVAOutputPin*> m_pendingWakes;
    unsigned m_cSincePending = 0;
    std::chrono::steady_clock::time_point m_firstPending;
};
