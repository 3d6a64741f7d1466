/*
 * Serves a graph the time from std::chrono::steady_clock. Create hands its caller the first
 * reference, and the object deletes itself when Release drops the last one. The atomic reference
 * count is its only state, so GetTime needs no lock.
 */
#include "platform/graph/steady_clock.h"

#include <chrono>
#include <new>

namespace {

// REFERENCE_TIME counts 100 ns units.
using ReferenceTicks = std::chrono::duration<REFERENCE_TIME, std::ratio<1, 10000000>>;

}  // namespace

CSteadyClock* CSteadyClock::Create()
{
    return new (std::nothrow) CSteadyClock();
}

STDMETHODIMP CSteadyClock::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IReferenceClock)) {
        *ppv = static_cast<IReferenceClock*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CSteadyClock::AddRef()
{
    return static_cast<ULONG>(++m_cRef);
}

STDMETHODIMP_(ULONG) CSteadyClock::Release()
{
    // The result of the decrement is kept in a local, since m_cRef is gone once the object has
    // deleted itself.
    const LONG cRef = --m_cRef;
    if (cRef == 0)
        delete this;
    return static_cast<ULONG>(cRef);
}

STDMETHODIMP CSteadyClock::GetTime(REFERENCE_TIME* pTime)
{
    if (pTime == nullptr)
        return E_POINTER;
    // The cast drops the part below one unit: 1,234,567 ns gives 12,345.
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    *pTime = std::chrono::duration_cast<ReferenceTicks>(since).count();
    return S_OK;
}

STDMETHODIMP CSteadyClock::AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HEVENT, DWORD_PTR* pdwAdviseCookie)
{
    // Null is accepted here; otherwise the cookie is zeroed.
    if (pdwAdviseCookie != nullptr)
        *pdwAdviseCookie = 0;
    return E_NOTIMPL;
}

STDMETHODIMP CSteadyClock::AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE, DWORD_PTR* pdwAdviseCookie)
{
    if (pdwAdviseCookie != nullptr)
        *pdwAdviseCookie = 0;
    return E_NOTIMPL;
}

STDMETHODIMP CSteadyClock::Unadvise(DWORD_PTR)
{
    return E_NOTIMPL;
}
