// The splitter's output pin: offers the media type of the stream it carries,
// takes packets from the demux thread and delivers them downstream as media
// samples on a thread of its own.
#pragma once

#include <atomic>
#include <vector>

#include "pins/packet_queue.h"
#include "pins/pin_seeking.h"
#include "pins/pin_set.h"
#include "platform/common/interface_ptr.h"
#include "platform/base/amthread.h"
#include "platform/base/basepin.h"
#include "platform/base/mediatype.h"

constexpr LONG kSampleBuffers = 2;

// For tests: called on a pin's delivery thread with each entry it is about to
// deliver (null: the end of stream), after it was taken up and found no flush
// since and before its last look for one; a test holds the thread there to
// let a flush go by.
class CDeliveryHook {
public:
    virtual void OnAboutToDeliver(const Packet* p) = 0;
    // On the thread that ends a flush, when it is about to wait for a
    // delivery still in downstream's hands.
    virtual void OnEndFlushWaits() {}

protected:
    ~CDeliveryHook() = default;
};

class CORVAOutputPin : public CBaseOutputPin, public CAMThread {
public:
    // pSet: the filter's pins, which this pin joins; it must outlive the pin.
    CORVAOutputPin(const std::vector<CMediaType>& mediaTypes, LPCWSTR pName, CBaseFilter* pFilter,
                   CCritSec* pLock, HRESULT* phr, int streamType, CPinSet* pSet);
    ~CORVAOutputPin() override;

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;
    HRESULT DeliverBeginFlush() override;
    HRESULT DeliverEndFlush() override;
    HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
    HRESULT BreakConnect() override;

    // Takes ownership of p (null: the end-of-stream marker). 0 when queued,
    // S_FALSE when refused, or the code of the pin's last failed delivery.
    HRESULT QueuePacket(Packet* p);
    // The types offered from now on, the preferred one first.
    void ReplaceMediaTypes(const std::vector<CMediaType>& mediaTypes);
    std::vector<CMediaType> OfferedTypes() const;
    // A connection kept across a stream switch goes on with this type (one
    // that downstream accepts). When it differs from the connection's, it
    // becomes the connection's, and the first sample that downstream takes
    // from now on carries it (IMediaSample::SetMediaType). Called under the
    // filter lock while the pin is flushing or has no delivery thread, so
    // that no sample of the stream before carries it.
    void ChangeConnectionType(const CMediaType& mt);
    // The buffer size that the stream's packets are expected to fit (the
    // filter knows the stream); the next connection asks for it.
    void SetBufferSizeHint(LONG cbBuffer) { m_cbBufferHint = cbBuffer; }

    bool IsConnected() const { return m_Connected != nullptr; }
    bool IsSubtitleLike() const;
    size_t QueueSize() const { return m_queue.Size(); }
    uint64_t QueueBytes() const { return m_queue.Bytes(); }
    // For the demux thread: see CPacketQueue::SizeBound.
    CPacketQueue& Queue() { return m_queue; }
    IPin* ConnectedPin() const { return m_Connected; }

    // ---- the back-pressure view (CPinSet) ----
    // The delivery thread runs and delivery has not failed: packets are taken.
    bool TakesPackets() const { return ThreadExists() && m_hrDeliver.load() == S_OK; }
    // Whether an empty queue of this pin lets the others grow: it takes
    // packets, is no subtitle-like pin, and its stream has packets to come
    // (no end of stream queued, not silent since long before rtNewest).
    bool CountsAsStarving(REFERENCE_TIME rtNewest) const;
    // A new segment: no packet of it has been queued yet.
    void StartSegment();
    // Whether the pin's stream has ended in the segment under way: its end
    // of stream is queued (or gone downstream) and no flush has come since.
    bool HasEnded() const { return m_bEndQueued.load(); }
    // For a stream switch that reads the file again from its position
    // without this pin, whose stream has ended: the pin is not flushed, and
    // takes no packet, end of stream or new segment until its next flush or
    // start, so that downstream gets neither what it has had nor a second
    // end (a graph counts the ends of its renderers).
    void LeaveEnded() { m_bLeftEnded = true; }
    bool IsLeftEnded() const { return m_bLeftEnded.load(); }
    // Ends the delivery thread's wait for a packet.
    void WakeDelivery() { m_evPacket.Set(); }

    // Null: none (the default). Set while the delivery thread does not run.
    void SetDeliveryHook(CDeliveryHook* pHook) { m_pHook = pHook; }

    std::atomic<int> m_streamIndex{0};
    const int m_streamType;

private:
    DWORD ThreadProc() override;
    HRESULT DeliverPacket(const Packet* p, unsigned cFlushesAtTake);
    // Around each call downstream that delivers (a sample, the end of
    // stream): Begin is false when a flush has begun since the take, and the
    // call must not be made; after a true one, the next end of flush waits
    // for End, so that the call lands inside downstream's flush, which drops
    // it, and never after the flush and the new segment that follows.
    bool BeginCallDownstream(unsigned cFlushesAtTake);
    void EndCallDownstream();
    HRESULT DeliverEndOfStreamOf(unsigned cFlushesAtTake);
    HRESULT GrowBuffers(DWORD length, CInterfacePtr<IMediaSample>* pSample);
    void StopDeliveryThread();
    void ResetQueuedStream();

    CPinSet* const m_pSet;
    CPinSeeking m_seeking;
    // Guards m_mediaTypes for CheckMediaType, which a peer may call from any
    // thread (QueryAccept) without the filter lock; ReplaceMediaTypes writes
    // them holding both the filter lock (m_pLock, which GetMediaType takes)
    // and this one. Also the type that the next sample is to carry, which
    // ChangeConnectionType writes (filter lock held) and the delivery thread
    // reads. Taken after the filter lock; nothing is taken after it.
    mutable CCritSec m_csPin;
    std::vector<CMediaType> m_mediaTypes;
    CMediaType m_typeToSend;
    // Counts the changes of the connection's type, and the change that the
    // last sample taken downstream carried: they differ while downstream has
    // yet to hear of m_typeToSend.
    std::atomic<unsigned> m_cTypeChanges{0};
    std::atomic<unsigned> m_cTypeChangesSent{0};
    CPacketQueue m_queue;
    // Set by the delivery thread before it waits for a packet, when its
    // queue's Push says so (auto reset).
    CAMEvent m_evPacket;
    std::atomic<bool> m_bInFlush{false};
    // Counts the ends of flush, so that a delivery that failed while a flush
    // went by is not taken for a failure of the pin.
    std::atomic<unsigned> m_cFlushEnds{0};
    // Counts the flushes begun, under the queue's lock, so that a packet taken
    // before a flush is not delivered after it.
    std::atomic<unsigned> m_cFlushes{0};
    CAMEvent m_evResume{TRUE};
    // A delivery's call downstream under way (see BeginCallDownstream), an
    // end of flush that waits for it, and its wake (auto reset). Sequentially
    // consistent: each thread writes its flag and then reads the other's.
    std::atomic<bool> m_bCallingDownstream{false};
    std::atomic<bool> m_bEndFlushWaits{false};
    CAMEvent m_evCallDone;
    // Whether downstream took the flush under way: only then does a call to
    // it return at once, and may the end of flush wait for one.
    std::atomic<bool> m_bFlushTaken{false};
    CDeliveryHook* m_pHook = nullptr;
    // Written under the queue's lock where it must be one step with a push.
    std::atomic<HRESULT> m_hrDeliver{S_OK};
    std::atomic<LONG> m_cbBufferHint{1};
    // Copied from the connection type when the delivery thread starts.
    std::atomic<bool> m_bSubtitleLike{false};
    // The stream as the demux thread has queued it in this segment.
    std::atomic<bool> m_bEndQueued{false};
    // Set by LeaveEnded under the filter lock; cleared by the next flush or start.
    std::atomic<bool> m_bLeftEnded{false};
    std::atomic<REFERENCE_TIME> m_rtLastQueued{INT64_MIN};
    // The delivery thread's own: room it made that the demux thread has not
    // been woken for yet.
    CRoomWake m_roomWake;
    const LONG m_cBuffers = kSampleBuffers;
};
