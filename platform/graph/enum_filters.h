// IEnumFilters over the filters that a graph held when it was asked: later
// additions and removals do not change an enumerator already handed out.
#pragma once

#include <atomic>
#include <vector>

#include "platform/dshow.h"
#include "platform/common/interface_ptr.h"

class CFilterEnumerator : public IEnumFilters
{
public:
    // A new enumerator, with one reference, at the first filter; null when
    // memory runs out.
    static CFilterEnumerator* Create(std::vector<CInterfacePtr<IBaseFilter>> filters, size_t position = 0);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP Next(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) override;
    STDMETHODIMP Skip(ULONG cFilters) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumFilters** ppEnum) override;

private:
    CFilterEnumerator(std::vector<CInterfacePtr<IBaseFilter>> filters, size_t position);
    virtual ~CFilterEnumerator() = default;

    const std::vector<CInterfacePtr<IBaseFilter>> m_filters;
    // Enumerators are used by one thread at a time, as COM's are.
    size_t m_position;
    std::atomic<LONG> m_cRef;
};
