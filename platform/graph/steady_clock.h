// The test graph's reference clock: the platform's steady time (the time
// that GetTickCount64 counts, here in 100 ns units), which never goes back
// and is not set by anyone. A system graph always has a clock, and filters
// read stream time from it (the time since the run started); the test graph
// hands this one out when told to (CTestGraph::UseSystemClock).
//
// Only GetTime is answered: nothing in the base classes or in the filters
// built on them asks the clock to signal them (the recording sinks keep
// their own pace), so AdviseTime, AdvisePeriodic and Unadvise answer
// E_NOTIMPL.
#pragma once

#include <atomic>

#include "platform/dshow.h"

class CSteadyClock : public IReferenceClock
{
public:
    // A new clock with one reference; null when memory runs out.
    static CSteadyClock* Create();

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP GetTime(REFERENCE_TIME* pTime) override;
    STDMETHODIMP AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                            DWORD_PTR* pdwAdviseCookie) override;
    STDMETHODIMP AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE hSemaphore,
                                DWORD_PTR* pdwAdviseCookie) override;
    STDMETHODIMP Unadvise(DWORD_PTR dwAdviseCookie) override;

private:
    CSteadyClock() = default;
    virtual ~CSteadyClock() = default;

    std::atomic<LONG> m_cRef{1};
};
