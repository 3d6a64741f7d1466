// CoInitialize / CoInitializeEx / CoUninitialize: per-thread counts, and the
// number of threads in the multithreaded apartment.
#include <atomic>

#include "platform/linux/com.h"
#include "platform/linux/com_state.h"

namespace {

std::atomic<LONG> g_cMultithreadedThreads{0};

// A thread that ends without uninitialising leaves its apartment, as on Windows.
struct CThreadCom {
    ~CThreadCom()
    {
        if (m_cInits > 0 && !m_bApartment)
            --g_cMultithreadedThreads;
    }
    ULONG m_cInits = 0;
    bool m_bApartment = false;  // single-threaded apartment rather than multithreaded
};

thread_local CThreadCom t_com;

}  // namespace

STDAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit)
{
    if (pvReserved)
        return E_INVALIDARG;
    const bool bApartment = (dwCoInit & COINIT_APARTMENTTHREADED) != 0;
    if (t_com.m_cInits > 0) {
        if (bApartment != t_com.m_bApartment)
            return RPC_E_CHANGED_MODE;
        ++t_com.m_cInits;
        return S_FALSE;
    }
    t_com.m_cInits = 1;
    t_com.m_bApartment = bApartment;
    if (!bApartment)
        ++g_cMultithreadedThreads;
    return S_OK;
}

STDAPI CoInitialize(LPVOID pvReserved)
{
    return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED);
}

STDAPI_(void) CoUninitialize()
{
    if (t_com.m_cInits == 0)
        return;
    if (--t_com.m_cInits == 0 && !t_com.m_bApartment)
        --g_cMultithreadedThreads;
}

bool OrvaComIsInitialized()
{
    return t_com.m_cInits > 0 || g_cMultithreadedThreads > 0;
}
