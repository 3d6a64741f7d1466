// The pin enumerator of CBaseFilter: walks GetPinCount/GetPin and reports
// VFW_E_ENUM_OUT_OF_SYNC once the filter's pin version has changed.
#pragma once

#include <atomic>

#include "platform/base/unknown.h"

class CBaseFilter;

class CEnumPins : public IEnumPins, public CBaseObject
{
public:
    // A new enumerator at the first pin, or a copy of pEnumPins.
    CEnumPins(CBaseFilter* pFilter, const CEnumPins* pEnumPins);
    ~CEnumPins() override;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) override;
    STDMETHODIMP Skip(ULONG cPins) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumPins** ppEnum) override;

private:
    bool IsOutOfSync() const;

    CBaseFilter* m_pFilter;
    int m_Position;
    LONG m_Version;
    std::atomic<LONG> m_cRef;
};
