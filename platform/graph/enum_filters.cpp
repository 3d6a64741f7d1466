/*
 * Walks a fixed vector of filter references with a single cursor, which Next and Skip advance,
 * Reset rewinds and Clone copies. The vector's references keep the filters alive for as long as
 * the enumerator exists, and the enumerator deletes itself when its own count reaches zero.
 */
#include "platform/graph/enum_filters.h"

#include <new>

CFilterEnumerator::CFilterEnumerator(std::vector<CInterfacePtr<IBaseFilter>> filters, size_t position)
    : m_filters(std::move(filters)), m_position(position), m_cRef(1)
{
}

CFilterEnumerator* CFilterEnumerator::Create(std::vector<CInterfacePtr<IBaseFilter>> filters, size_t position)
{
    return new (std::nothrow) CFilterEnumerator(std::move(filters), position);
}

STDMETHODIMP CFilterEnumerator::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IEnumFilters)) {
        *ppv = static_cast<IEnumFilters*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CFilterEnumerator::AddRef()
{
    return static_cast<ULONG>(++m_cRef);
}

STDMETHODIMP_(ULONG) CFilterEnumerator::Release()
{
    // Kept in a local because the member is gone once the object is deleted.
    const LONG cRef = --m_cRef;
    if (cRef == 0)
        delete this;
    return static_cast<ULONG>(cRef);
}

STDMETHODIMP CFilterEnumerator::Next(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched)
{
    if (ppFilter == nullptr)
        return E_POINTER;
    // A caller asking for several filters needs the count to know how many slots were filled.
    if (cFilters > 1 && pcFetched == nullptr)
        return E_INVALIDARG;
    ULONG cFetched = 0;
    while (cFetched < cFilters && m_position < m_filters.size()) {
        IBaseFilter* pFilter = m_filters[m_position++].Get();
        pFilter->AddRef();
        ppFilter[cFetched++] = pFilter;
    }
    if (pcFetched != nullptr)
        *pcFetched = cFetched;
    return cFetched == cFilters ? S_OK : S_FALSE;
}

STDMETHODIMP CFilterEnumerator::Skip(ULONG cFilters)
{
    // With 5 filters and the cursor at 3, Skip(2) reaches the end with S_OK; Skip(3) stops there
    // too, but gives S_FALSE.
    const size_t cLeft = m_filters.size() - m_position;
    if (cFilters > cLeft) {
        m_position = m_filters.size();
        return S_FALSE;
    }
    m_position += cFilters;
    return S_OK;
}

STDMETHODIMP CFilterEnumerator::Reset()
{
    m_position = 0;
    return S_OK;
}

// The copy continues from the current position and moves independently afterwards.
STDMETHODIMP CFilterEnumerator::Clone(IEnumFilters** ppEnum)
{
    if (ppEnum == nullptr)
        return E_POINTER;
    *ppEnum = Create(m_filters, m_position);
    return *ppEnum != nullptr ? S_OK : E_OUTOFMEMORY;
}
