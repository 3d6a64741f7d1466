// The splitter's output pin: offers the media type of the stream it carries,
// takes packets from the demux thread and delivers them downstream as media
// samples on a thread of its own.
#pragma once

#include <atomic>
#include <vector>

#include "pins/packet_queue.h"
#include "platform/base/amthread.h"
#include "platform/base/basepin.h"
#include "platform/base/mediatype.h"

class CORVASplitter;

// Back-pressure: the demux thread waits while this pin holds more than
// kMaxQueuedPackets and every non-subtitle pin holds at least kMinQueuedPackets.
constexpr size_t kMaxQueuedPackets = 100;
constexpr size_t kMinQueuedPackets = 10;
// Both the demux thread's wait and the delivery thread poll at this interval.
constexpr DWORD kPollIntervalMs = 1;
constexpr LONG kSampleBuffers = 2;

class CORVAOutputPin : public CBaseOutputPin, public CAMThread {
public:
    CORVAOutputPin(const std::vector<CMediaType>& mediaTypes, LPCWSTR pName, CORVASplitter* pFilter,
                   CCritSec* pLock, HRESULT* phr, int streamType);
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

    // Takes ownership of p (null: the end-of-stream marker). 0 when queued,
    // S_FALSE when refused, or the code of the pin's last failed delivery.
    HRESULT QueuePacket(Packet* p);
    // The types offered from now on, the preferred one first.
    void ReplaceMediaTypes(const std::vector<CMediaType>& mediaTypes);

    bool IsConnected() const { return m_Connected != nullptr; }
    bool IsSubtitleLike() const;
    size_t QueueSize() { return m_queue.Size(); }
    IPin* ConnectedPin() const { return m_Connected; }

    std::atomic<int> m_streamIndex{0};
    const int m_streamType;

private:
    DWORD ThreadProc() override;
    HRESULT DeliverPacket(Packet* p, unsigned cFlushesAtPop);
    HRESULT GrowBuffers(DWORD length, IMediaSample** ppSample);
    bool MustWaitForQueueSpace();
    void StopDeliveryThread();

    CORVASplitter* const m_pSplitter;
    CCritSec m_csPin;
    std::vector<CMediaType> m_mediaTypes;
    CPacketQueue m_queue;
    std::atomic<bool> m_bInFlush{false};
    std::atomic<bool> m_bFlushEnded{false};
    // Counts the flushes begun, so that a packet popped before a flush is not
    // delivered after it (its buffer wait may have been released by the flush).
    std::atomic<unsigned> m_cFlushes{0};
    CAMEvent m_evResume{TRUE};
    std::atomic<HRESULT> m_hrDeliver{S_OK};
    const LONG m_cBuffers = kSampleBuffers;
};
