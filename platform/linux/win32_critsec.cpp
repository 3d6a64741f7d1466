// Critical sections: a recursive mutex constructed inside the caller's structure.
#include <mutex>
#include <new>

#include "platform/linux/win32.h"

namespace {

std::recursive_mutex& LockOf(LPCRITICAL_SECTION cs)
{
    return *std::launder(reinterpret_cast<std::recursive_mutex*>(cs->m_abLock));
}

}  // namespace

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    new (lpCriticalSection->m_abLock) std::recursive_mutex();
}

BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection, DWORD dwSpinCount)
{
    UNREFERENCED_PARAMETER(dwSpinCount);
    InitializeCriticalSection(lpCriticalSection);
    return TRUE;
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    LockOf(lpCriticalSection).~recursive_mutex();
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    LockOf(lpCriticalSection).lock();
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    LockOf(lpCriticalSection).unlock();
}

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    return LockOf(lpCriticalSection).try_lock() ? TRUE : FALSE;
}
