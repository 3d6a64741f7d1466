// Critical sections: a recursive mutex constructed inside the caller's structure.
#include <immintrin.h>

#include <mutex>
#include <new>

#include "platform/linux/win32.h"

namespace {

// Builds a std::recursive_mutex inside the caller's own structure, so a section must be
// initialized before any other call and deleted once, while nobody holds it. The later calls reach
// the mutex through one cast helper. Ownership belongs to the thread that entered, and each
// successful entry needs its own leave.
std::recursive_mutex& LockOf(LPCRITICAL_SECTION cs)
{
    return *std::launder(reinterpret_cast<std::recursive_mutex*>(cs->m_abLock));
}

}  // namespace

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    new (lpCriticalSection->m_abLock) std::recursive_mutex();
    lpCriticalSection->m_dwSpinCount = 0;
}

BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection, DWORD dwSpinCount)
{
    InitializeCriticalSection(lpCriticalSection);
    lpCriticalSection->m_dwSpinCount = dwSpinCount;
    return TRUE;
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    LockOf(lpCriticalSection).~recursive_mutex();
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    std::recursive_mutex& lock = LockOf(lpCriticalSection);
    // Tries at most m_dwSpinCount times before blocking. A count of 0 skips the loop and goes
    // straight to lock().
    for (DWORD i = 0; i < lpCriticalSection->m_dwSpinCount; ++i) {
        if (lock.try_lock()) {
            return;
        }
        _mm_pause();
    }
    lock.lock();
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    LockOf(lpCriticalSection).unlock();
}

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    return LockOf(lpCriticalSection).try_lock() ? TRUE : FALSE;
}
