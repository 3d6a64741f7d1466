// Windows only: the recording sink as a renderer of the system's filter
// graph. It says that it renders (IAMFilterMiscFlags), so that the graph waits
// for it, and tells the graph of its end of stream with EC_COMPLETE, which the
// graph turns into its own EC_COMPLETE once every renderer has sent one. As a
// renderer does, it sends it only while running: an end of stream that comes
// while paused (a short file's preroll, a seek that pauses the graph) is sent
// when the graph runs, since a graph counts its renderers' ends from its Run.
#pragma once

#include "platform/base/critsec.h"
#include "platform/graph/recording_sink.h"

class CGraphSink : public CRecordingSink, public IAMFilterMiscFlags, private CSinkObserver
{
public:
    CGraphSink();
    ~CGraphSink() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IAMFilterMiscFlags
    STDMETHODIMP_(ULONG) GetMiscFlags() override;

    // CBaseFilter
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;

private:
    void NotifyComplete();

    // CSinkObserver
    void OnSinkEndOfStream(CRecordingSink* pSink) override;
    void OnSinkFlush(CRecordingSink* pSink) override;

    // Guards the two flags below: taken by the graph's state calls and by the
    // pin's streaming thread at an end of stream or flush; nothing is called
    // while it is held.
    CCritSec m_csComplete;
    bool m_bRunning = false;
    bool m_bEndPending = false;
};
