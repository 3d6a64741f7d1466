// The lock of the base classes: a Win32 critical section, re-entrant for the
// thread that holds it, and a scoped holder for it.
#pragma once

#include "platform/dshow.h"

class CCritSec
{
public:
    CCritSec() { InitializeCriticalSection(&m_CritSec); }
    // For a lock held only for a few instructions at a time: a thread that
    // finds it held tries again dwSpinCount times before it sleeps, which
    // costs less than the sleep and the wake-up.
    explicit CCritSec(DWORD dwSpinCount) { InitializeCriticalSectionAndSpinCount(&m_CritSec, dwSpinCount); }
    ~CCritSec() { DeleteCriticalSection(&m_CritSec); }

    CCritSec(const CCritSec&) = delete;
    CCritSec& operator=(const CCritSec&) = delete;

    void Lock() { EnterCriticalSection(&m_CritSec); }
    void Unlock() { LeaveCriticalSection(&m_CritSec); }

private:
    CRITICAL_SECTION m_CritSec;
};

// Holds a CCritSec for the lifetime of the holder.
class CAutoLock
{
public:
    explicit CAutoLock(CCritSec* pLock) : m_pLock(pLock) { m_pLock->Lock(); }
    ~CAutoLock() { m_pLock->Unlock(); }

    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

private:
    CCritSec* m_pLock;
};
