// Windows only: the recording sink as a renderer of the system's filter
// graph. It says that it renders (IAMFilterMiscFlags), so that the graph waits
// for it, and tells the graph of its end of stream with EC_COMPLETE, which the
// graph turns into its own EC_COMPLETE once every renderer has sent one.
#pragma once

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

private:
    // CSinkObserver
    void OnSinkEndOfStream(CRecordingSink* pSink) override;
    void OnSinkFlush(CRecordingSink* pSink) override;
};
