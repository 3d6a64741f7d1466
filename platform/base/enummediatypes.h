// The media-type enumerator of CBasePin: walks the pin's GetMediaType and
// reports VFW_E_ENUM_OUT_OF_SYNC once the pin's type version has changed.
#pragma once

#include <atomic>

#include "platform/base/unknown.h"

class CBasePin;

class CEnumMediaTypes : public IEnumMediaTypes, public CBaseObject
{
public:
    // A new enumerator at the first type, or a copy of pEnumMediaTypes.
    CEnumMediaTypes(CBasePin* pPin, const CEnumMediaTypes* pEnumMediaTypes);
    ~CEnumMediaTypes() override;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // Each type is handed out in task memory (free it with DeleteMediaType).
    STDMETHODIMP Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) override;
    STDMETHODIMP Skip(ULONG cMediaTypes) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumMediaTypes** ppEnum) override;

private:
    bool IsOutOfSync() const;

    CBasePin* m_pPin;
    int m_Position;
    LONG m_Version;
    std::atomic<LONG> m_cRef;
};
