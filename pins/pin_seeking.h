// A pin's IMediaSeeking: the filter's seeking, told which pin a change of
// position came through. A graph seeks through each of its renderers, and
// each renderer through the pin it is connected to, so one seek of the graph
// reaches the filter once through every pin: the pin is how the filter tells
// those repeats from a caller's own second seek.
#pragma once

#include "platform/dshow.h"

// What the pins' seeking hands on to (the filter).
class CSeekingTarget {
public:
    // The filter's own seeking; no reference added.
    virtual IMediaSeeking* FilterSeeking() = 0;
    // SetPositions as it came through the pin pThrough.
    virtual HRESULT SetPositionsThrough(const void* pThrough, LONGLONG* pCurrent, DWORD dwCurrentFlags,
                                        LONGLONG* pStop, DWORD dwStopFlags) = 0;

protected:
    ~CSeekingTarget() = default;
};

// Lives inside its pin: IUnknown is the pin's, every call goes to the target.
class CPinSeeking : public IMediaSeeking {
public:
    // pPin: the pin's IUnknown, which outlives this object (it holds it).
    CPinSeeking(IUnknown* pPin, CSeekingTarget* pTarget) : m_pPin(pPin), m_pTarget(pTarget) {}
    CPinSeeking(const CPinSeeking&) = delete;
    CPinSeeking& operator=(const CPinSeeking&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return m_pPin->QueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return m_pPin->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_pPin->Release(); }

    STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
    STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
    STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
    STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
    STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
    STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                   const GUID* pSourceFormat) override;
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                              DWORD dwStopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    STDMETHODIMP SetRate(double dRate) override;
    STDMETHODIMP GetRate(double* pdRate) override;
    STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

private:
    IUnknown* const m_pPin;
    CSeekingTarget* const m_pTarget;
};
