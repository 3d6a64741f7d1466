// A toy source filter for the graph's tests: output pins on CBaseOutputPin,
// each with a CAMThread that sends a new segment, a fixed run of samples
// (known payloads, times and flags) and end of stream. Stop and seeks flush
// downstream around stopping the threads, as a real source does; seeks go
// through its IMediaSeeking (absolute current positions only).
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/amthread.h"
#include "platform/base/basefilter.h"
#include "platform/base/basepin.h"

ORVA_DEFINE_GUID(CLSID_ToySource, 0x2A7C51E0, 0x6D1B, 0x4F3A, 0x8C, 0x27, 0x93, 0x0E, 0x4B, 0x61, 0xD8, 0x01);

// Every sample lasts one frame; sample i starts at i frames.
constexpr REFERENCE_TIME kToyFrame = 400000;
// Every fourth sample is a sync point.
constexpr ULONG kToyKeyInterval = 4;
constexpr LONG kToyMaxPayload = 64;
constexpr LONG kToyDefaultBuffers = 2;

struct CToyStreamSpec {
    GUID m_majorType;
    GUID m_subtype;
    const WCHAR* m_pName;
    ULONG m_cSamples;
};

// The bytes of sample i.
std::vector<BYTE> ToyPayload(ULONG iSample);

// What one run of a pin's thread did.
struct CToyDelivery {
    bool m_bEnded;            // the thread has finished delivering
    ULONG m_cDelivered;       // samples that downstream took (S_OK)
    HRESULT m_hrLastDeliver;  // the first answer other than S_OK, or S_OK
    bool m_bEndOfStreamSent;
    HRESULT m_hrEndOfStream;
};

class CToySource;

class CToyOutputPin : public CBaseOutputPin, public CAMThread
{
public:
    CToyOutputPin(CToySource* pFilter, CCritSec* pLock, const CToyStreamSpec& spec, HRESULT* phr);
    ~CToyOutputPin() override;

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;

    // With the filter lock held.
    void StartDelivery(REFERENCE_TIME rtStart, REFERENCE_TIME rtStop);
    void StopDelivery();

    bool WaitForDeliveryEnd(DWORD timeoutMs);
    CToyDelivery Delivery();
    ULONG SampleCount() const { return m_cSamples; }
    const CMediaType& Type() const { return m_type; }

private:
    DWORD ThreadProc() override;
    HRESULT DeliverSample(ULONG iSample, bool bDiscontinuity);

    const CMediaType m_type;
    const ULONG m_cSamples;
    REFERENCE_TIME m_rtStart;
    REFERENCE_TIME m_rtStop;
    std::mutex m_mtx;
    std::condition_variable m_cvEnded;
    CToyDelivery m_delivery;
};

class CToySource : public CBaseFilter, public IMediaSeeking
{
public:
    explicit CToySource(const std::vector<CToyStreamSpec>& streams);
    ~CToySource() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;

    CToyOutputPin* Pin(size_t i) { return m_pins[i].get(); }
    // Names the filter's state changes in order ("source Stop", ...).
    void SetStateLog(std::vector<std::string>* pLog) { m_pStateLog = pLog; }

    // IMediaSeeking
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
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    STDMETHODIMP SetRate(double dRate) override;
    STDMETHODIMP GetRate(double* pdRate) override;
    STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

private:
    void Log(const char* pEntry);
    REFERENCE_TIME Duration() const;
    // With the filter lock held, while paused or running.
    void StopConnectedPins();
    void StartConnectedPins();

    CCritSec m_csFilter;
    std::vector<std::unique_ptr<CToyOutputPin>> m_pins;
    REFERENCE_TIME m_rtPosition;
    std::vector<std::string>* m_pStateLog;
};
