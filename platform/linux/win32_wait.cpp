// Handles, events, semaphores and the waits on them.
#include <algorithm>
#include <chrono>
#include <new>
#include <unordered_set>

#include "platform/linux/win32_kernel.h"

using namespace orva_kernel;

namespace {

// Implements the handle table, events, semaphores and the waits on all kernel objects. A handle is
// the object's address and counts as open only while it is in the table; a reference count keeps
// the object alive beyond that while a wait or a running thread uses it. A signalling call changes
// the state under the kernel lock, copies the registered waiters and notifies them after
// unlocking. WaitFor tests and takes objects under the same lock and sleeps on its thread's
// condition variable between tests.
struct CKernelState {
    std::mutex m_mutex;
    std::unordered_set<CKernelObject*> m_openHandles;
};

// Never destroyed: threads may still close handles while the process exits.
CKernelState& State()
{
    static CKernelState* s_pState = new CKernelState;
    return *s_pState;
}

// A manual-reset event stays signalled until ResetEvent; an auto-reset one is cleared by the first
// wait it satisfies.
class CEventObject : public CKernelObject {
public:
    CEventObject(bool bManualReset, bool bSignaled) : m_bManualReset(bManualReset), m_bSignaled(bSignaled) {}
    bool IsSignaled() const override { return m_bSignaled; }
    void Consume() override
    {
        if (!m_bManualReset)
            m_bSignaled = false;
    }
    const bool m_bManualReset;
    bool m_bSignaled;
};

// Keeps m_lCount between 0 and m_lMaximum: CreateSemaphoreW checks the start value,
// ReleaseSemaphore the upper bound, and WaitFor consumes only what it has just seen signalled
// under the same lock.
class CSemaphoreObject : public CKernelObject {
public:
    CSemaphoreObject(LONG lCount, LONG lMaximum) : m_lCount(lCount), m_lMaximum(lMaximum) {}
    bool IsSignaled() const override { return m_lCount > 0; }
    void Consume() override { --m_lCount; }
    LONG m_lCount;
    const LONG m_lMaximum;
};

// Test hook (test_hooks.h): the number of the event creation still to come
// on this thread that fails, 0 for none.
thread_local ULONG t_nFailingEventCreation = 0;

// Accepts the result of a nothrow new directly, so a failed allocation is reported here for both
// kinds of object. It takes KernelLock() itself, so callers must not hold it.
HANDLE Publish(CKernelObject* pObject)
{
    if (!pObject) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(KernelLock());
    return OpenHandle(pObject);
}

// Needs KernelLock() held. The caller must release the object it gets. A handle of the wrong kind
// gives its reference back here and yields null, just like one that is not open.
template <class T>
T* ReferenceAs(HANDLE hObject)
{
    CKernelObject* pObject = ReferenceObject(hObject);
    T* pTyped = dynamic_cast<T*>(pObject);
    if (pObject && !pTyped)
        ReleaseObject(pObject);
    return pTyped;
}

DWORD WaitFor(DWORD nCount, const HANDLE* lpHandles, bool bWaitAll, DWORD dwMilliseconds)
{
    if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || !lpHandles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    if (bWaitAll) {
        for (DWORD i = 0; i < nCount; ++i) {
            // A wait for all consumes each entry, so a semaphore with count 1 listed twice would
            // pass the test and end at -1. A wait for any takes one entry, so duplicates are
            // allowed there.
            if (std::find(lpHandles + i + 1, lpHandles + nCount, lpHandles[i]) != lpHandles + nCount) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return WAIT_FAILED;
            }
        }
    }

    std::unique_lock<std::mutex> lock(KernelLock());
    CKernelObject* objects[MAXIMUM_WAIT_OBJECTS];
    for (DWORD i = 0; i < nCount; ++i) {
        // The reference keeps the object alive if another thread closes its handle during the
        // wait. When entry i is not open, the i references already taken are given back.
        objects[i] = ReferenceObject(lpHandles[i]);
        if (!objects[i]) {
            for (DWORD j = 0; j < i; ++j)
                ReleaseObject(objects[j]);
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
    }

    // Fixed once, so wakes that satisfy nothing do not lengthen the timeout. An INFINITE wait does
    // not use it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwMilliseconds);
    static thread_local const std::shared_ptr<CWaiter> t_pWaiter = std::make_shared<CWaiter>();
    CWaiter& waiter = *t_pWaiter;
    bool bRegistered = false;
    bool bTimedOut = false;
    DWORD dwResult = WAIT_TIMEOUT;
    for (;;) {
        if (bWaitAll) {
            // Every object is tested before any is consumed, so an incomplete wait takes nothing:
            // if only one of two events is set, it stays set for other waits.
            if (std::all_of(objects, objects + nCount, [](CKernelObject* p) { return p->IsSignaled(); })) {
                for (DWORD i = 0; i < nCount; ++i)
                    objects[i]->Consume();
                dwResult = WAIT_OBJECT_0;
                break;
            }
        } else {
            // The lowest signalled index wins and only that object is consumed. With entries 1 and
            // 2 signalled, the result is WAIT_OBJECT_0 + 1 and entry 2 keeps its signal.
            auto it = std::find_if(objects, objects + nCount, [](CKernelObject* p) { return p->IsSignaled(); });
            if (it != objects + nCount) {
                (*it)->Consume();
                dwResult = WAIT_OBJECT_0 + static_cast<DWORD>(it - objects);
                break;
            }
        }
        // Checked after the objects, so a zero timeout still polls once, and a wait that timed out
        // takes a signal that arrived just before it got the lock back.
        if (dwMilliseconds == 0 || bTimedOut)
            break;
        if (!bRegistered) {
            // The lock is held from the test above until the condition variable releases it, so no
            // signal can fall between the test and the sleep. One registration serves all further
            // rounds.
            for (DWORD i = 0; i < nCount; ++i)
                objects[i]->m_waiters.push_back(t_pWaiter);
            bRegistered = true;
        }
        if (dwMilliseconds == INFINITE)
            waiter.m_cvWake.wait(lock);
        else
            bTimedOut = waiter.m_cvWake.wait_until(lock, deadline) == std::cv_status::timeout;
    }

    for (DWORD i = 0; i < nCount; ++i) {
        if (bRegistered) {
            // Unregistering comes before the release, which may delete the object. An object
            // listed twice loses both entries in the first round, and the second round finds none.
            auto& waiters = objects[i]->m_waiters;
            waiters.erase(std::remove(waiters.begin(), waiters.end(), t_pWaiter), waiters.end());
        }
        ReleaseObject(objects[i]);
    }
    return dwResult;
}

}  // namespace

namespace orva_kernel {

// Copies shared pointers, so the list stays valid after the lock is released, even if the object
// is deleted or a waiting thread ends.
void CKernelObject::CollectWaiters(CWakeList* pWake) const
{
    pWake->insert(pWake->end(), m_waiters.begin(), m_waiters.end());
}

// One notification per waiter is enough, as each belongs to a single thread. An auto-reset event
// wakes all its waits too: the first to get the lock takes the signal, and the others test again
// and sleep on.
void WakeAll(const CWakeList& wake)
{
    for (const std::shared_ptr<CWaiter>& pWaiter : wake)
        pWaiter->m_cvWake.notify_one();
}

std::mutex& KernelLock()
{
    return State().m_mutex;
}

HANDLE OpenHandle(CKernelObject* pObject)
{
    State().m_openHandles.insert(pObject);
    // The conversion starts from the base class pointer, so that casting the handle back gives
    // exactly the address stored in the table.
    return static_cast<HANDLE>(pObject);
}

CKernelObject* ReferenceObject(HANDLE hObject)
{
    auto& handles = State().m_openHandles;
    // The handle is only compared with the stored addresses and is not dereferenced unless it is
    // found.
    auto it = handles.find(static_cast<CKernelObject*>(hObject));
    if (it == handles.end())
        return nullptr;
    ++(*it)->m_cRef;
    return *it;
}

void ReleaseObject(CKernelObject* pObject)
{
    if (--pObject->m_cRef == 0)
        delete pObject;
}

}  // namespace orva_kernel

// The name is ignored, so two calls with the same name make two separate events.
HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                           LPCWSTR lpName)
{
    UNREFERENCED_PARAMETER(lpEventAttributes);
    UNREFERENCED_PARAMETER(lpName);
    if (t_nFailingEventCreation != 0 && --t_nFailingEventCreation == 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return Publish(new (std::nothrow) CEventObject(bManualReset != FALSE, bInitialState != FALSE));
}

void OrvaTestFailEventCreation(ULONG nth)
{
    t_nFailingEventCreation = nth;
}

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                           LPCSTR lpName)
{
    UNREFERENCED_PARAMETER(lpName);
    return CreateEventW(lpEventAttributes, bManualReset, bInitialState, nullptr);
}

BOOL WINAPI SetEvent(HANDLE hEvent)
{
    CWakeList wake;
    {
        std::lock_guard<std::mutex> lock(KernelLock());
        CEventObject* pEvent = ReferenceAs<CEventObject>(hEvent);
        if (!pEvent) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // Signals are not counted: setting an auto-reset event twice before anyone waits lets only
        // one wait through.
        pEvent->m_bSignaled = true;
        pEvent->CollectWaiters(&wake);
        ReleaseObject(pEvent);
    }
    WakeAll(wake);
    return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE hEvent)
{
    std::lock_guard<std::mutex> lock(KernelLock());
    CEventObject* pEvent = ReferenceAs<CEventObject>(hEvent);
    if (!pEvent) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    pEvent->m_bSignaled = false;
    ReleaseObject(pEvent);
    return TRUE;
}

HANDLE WINAPI CreateSemaphoreW(LPSECURITY_ATTRIBUTES lpSemaphoreAttributes, LONG lInitialCount,
                               LONG lMaximumCount, LPCWSTR lpName)
{
    UNREFERENCED_PARAMETER(lpSemaphoreAttributes);
    UNREFERENCED_PARAMETER(lpName);
    if (lMaximumCount <= 0 || lInitialCount < 0 || lInitialCount > lMaximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return Publish(new (std::nothrow) CSemaphoreObject(lInitialCount, lMaximumCount));
}

HANDLE WINAPI CreateSemaphoreA(LPSECURITY_ATTRIBUTES lpSemaphoreAttributes, LONG lInitialCount,
                               LONG lMaximumCount, LPCSTR lpName)
{
    UNREFERENCED_PARAMETER(lpName);
    return CreateSemaphoreW(lpSemaphoreAttributes, lInitialCount, lMaximumCount, nullptr);
}

BOOL WINAPI ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount)
{
    CWakeList wake;
    std::unique_lock<std::mutex> lock(KernelLock());
    CSemaphoreObject* pSemaphore = ReferenceAs<CSemaphoreObject>(hSemaphore);
    if (!pSemaphore) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    BOOL bResult = FALSE;
    // Compares with the room left, since adding first could overflow LONG. With maximum 5 and
    // count 3, releasing 2 fits, while releasing 3 fails and leaves the count and *lpPreviousCount
    // unchanged.
    if (lReleaseCount <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
    } else if (lReleaseCount > pSemaphore->m_lMaximum - pSemaphore->m_lCount) {
        SetLastError(ERROR_TOO_MANY_POSTS);
    } else {
        if (lpPreviousCount)
            *lpPreviousCount = pSemaphore->m_lCount;
        pSemaphore->m_lCount += lReleaseCount;
        pSemaphore->CollectWaiters(&wake);
        bResult = TRUE;
    }
    ReleaseObject(pSemaphore);
    // Unlocked by hand so that the wakes come after it. After a failed release the list is empty
    // and WakeAll does nothing.
    lock.unlock();
    WakeAll(wake);
    return bResult;
}

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds)
{
    return WaitFor(1, &hHandle, false, dwMilliseconds);
}

DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds)
{
    return WaitFor(nCount, lpHandles, bWaitAll != FALSE, dwMilliseconds);
}

BOOL WINAPI CloseHandle(HANDLE hObject)
{
    // The pseudo handle is not in the table; closing it succeeds and does nothing.
    if (hObject == GetCurrentThread())
        return TRUE;
    std::lock_guard<std::mutex> lock(KernelLock());
    auto& handles = State().m_openHandles;
    auto it = handles.find(static_cast<CKernelObject*>(hObject));
    if (it == handles.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    CKernelObject* pObject = *it;
    // Removed before the release, so the table never holds a deleted object. Closing a running
    // thread's handle only lowers its count from 2 to 1, and RunThread releases the rest.
    handles.erase(it);
    ReleaseObject(pObject);
    return TRUE;
}
