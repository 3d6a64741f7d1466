// The input pin of a recording sink: IMemInputPin over CBaseInputPin, asking
// its sink how to answer and recording into the sink's record.
#pragma once

#include <atomic>

#include "platform/base/basepin.h"

class CRecordingSink;

class CRecordingInputPin : public CBaseInputPin
{
public:
    CRecordingInputPin(CRecordingSink* pSink, CCritSec* pLock, HRESULT* phr);

    // CBasePin
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    // The sink proposes no types of its own.
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT BreakConnect() override;
    HRESULT Inactive() override;
    // Our own state flags: the filter's state is written by graph threads
    // while streaming threads call Receive.
    HRESULT CheckStreaming() override;

    // IPin
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    // IMemInputPin
    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
    STDMETHODIMP Receive(IMediaSample* pSample) override;

    bool IsInputConnected() const { return m_bConnected.load(); }
    HRESULT GetConnectionType(CMediaType* pmt);
    HRESULT GetAllocatorProperties(ALLOCATOR_PROPERTIES* pProps);

private:
    // A sample that carries a media type (an upstream filter changed its
    // type after QueryAccept): the type becomes the connection's when the
    // sink takes it, else the sample is refused (VFW_E_INVALIDMEDIATYPE).
    HRESULT TakeTypeChange(IMediaSample* pSample);

    CRecordingSink* const m_pSink;
    std::atomic<bool> m_bConnected;
};
