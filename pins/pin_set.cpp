#include "pins/pin_set.h"

#include "pins/output_pin.h"

void CPinSet::BeginFlush()
{
    m_bFlushing = true;
    WakeWaiter();
}

void CPinSet::StartSegment()
{
    m_rtNewest = kNoTime;
    for (CORVAOutputPin* pin : m_pins) {
        pin->StartSegment();
    }
}

void CPinSet::NoteQueued(REFERENCE_TIME rtStart)
{
    // Only the demux thread queues packets.
    const REFERENCE_TIME rtNewest = m_rtNewest.load(std::memory_order_relaxed);
    if (rtStart != kNoTime && (rtNewest == kNoTime || rtStart > rtNewest)) {
        m_rtNewest.store(rtStart, std::memory_order_relaxed);
    }
}

bool CPinSet::MustWait(CORVAOutputPin* pin, uint64_t cbData) const
{
    // Mostly the queue is short, which the pushing thread can tell without
    // looking at what the delivery thread counts.
    CPacketQueue& queue = pin->Queue();
    if (queue.SizeBound() <= kMaxQueuedPackets && queue.BytesBound() + cbData <= kMaxQueuedBytes) {
        return false;
    }
    queue.LookAtPops();
    const size_t cQueued = pin->QueueSize();
    if (cQueued >= kHardMaxQueuedPackets || (cQueued > 0 && pin->QueueBytes() + cbData > kHardMaxQueuedBytes)) {
        return true;
    }
    const REFERENCE_TIME rtNewest = NewestQueued();
    for (const CORVAOutputPin* other : m_pins) {
        // A queue full by its bytes may hold fewer packets than the minimum:
        // its own shortness lifts nothing.
        if (other != pin && other->QueueSize() < kMinQueuedPackets && other->CountsAsStarving(rtNewest)) {
            return false;
        }
    }
    return cQueued > kMaxQueuedPackets || (cQueued > 0 && pin->QueueBytes() + cbData > kMaxQueuedBytes);
}

void CPinSet::WaitForRoom(CORVAOutputPin* pin, uint64_t cbData)
{
    while (MustWait(pin, cbData) && pin->TakesPackets() && !IsFlushing()) {
        WakePending();
        m_pWaitingFor = pin;
        // Tested again with the mark set: a delivery thread that made room
        // before it could see the mark is seen here instead.
        if (pin->TakesPackets() && !IsFlushing() && MustWait(pin, cbData)) {
            m_evRoom.Wait();
        }
        m_pWaitingFor = nullptr;
    }
}

void CPinSet::RoomMade(const CORVAOutputPin* pin, CRoomWake* pWake)
{
    const CORVAOutputPin* waitingFor = m_pWaitingFor.load();
    if (!waitingFor) {
        pWake->cUnsignalled = 0;
        return;
    }
    if (waitingFor != pin) {
        // Another pin matters only once it starts to starve.
        if (pin->QueueSize() < kMinQueuedPackets && m_pWaitingFor.compare_exchange_strong(waitingFor, nullptr)) {
            m_evRoom.Set();
        }
        return;
    }
    // The pin waited for has room for one more: the demux thread refills it
    // to the limit, at once behind a slow delivery thread, a batch at a time
    // behind a quick one. (The time of the last take is kept only while the
    // demux thread waits for this pin; an older one counts as slow.)
    const auto now = std::chrono::steady_clock::now();
    const bool bSlow = now - pWake->lastTake >= kWakeDelay;
    pWake->lastTake = now;
    if (bSlow || ++pWake->cUnsignalled >= kWakeBatch) {
        pWake->cUnsignalled = 0;
        if (m_pWaitingFor.compare_exchange_strong(waitingFor, nullptr)) {
            m_evRoom.Set();
        }
    }
}

void CPinSet::RoomDone(const CORVAOutputPin* pin, CRoomWake* pWake)
{
    pWake->cUnsignalled = 0;
    const CORVAOutputPin* waitingFor = pin;
    if (m_pWaitingFor.compare_exchange_strong(waitingFor, nullptr)) {
        m_evRoom.Set();
    }
}

void CPinSet::WakeWaiter()
{
    if (m_pWaitingFor.exchange(nullptr)) {
        m_evRoom.Set();
    }
}

void CPinSet::DeferWakes(bool bDefer)
{
    if (!bDefer) {
        WakePending();
    }
    m_bDeferWakes = bDefer;
}

void CPinSet::WakeDelivery(CORVAOutputPin* pin)
{
    if (!m_bDeferWakes.load()) {
        pin->WakeDelivery();
        return;
    }
    if (m_pendingWakes.empty()) {
        m_cSincePending = 0;
        m_firstPending = std::chrono::steady_clock::now();
    }
    m_pendingWakes.push_back(pin);
}

void CPinSet::WakeDue()
{
    if (m_pendingWakes.empty()) {
        return;
    }
    // The clock is read every few packets only: reading it costs more than
    // the delay it bounds lets pass.
    ++m_cSincePending;
    if (m_cSincePending >= kWakeBatch ||
        (m_cSincePending % kWakeClockEvery == 0 && std::chrono::steady_clock::now() - m_firstPending >= kWakeDelay)) {
        WakePending();
    }
}

void CPinSet::WakePending()
{
    for (CORVAOutputPin* pin : m_pendingWakes) {
        pin->WakeDelivery();
    }
    m_pendingWakes.clear();
}
