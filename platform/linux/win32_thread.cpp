// Threads, thread identities and priorities, sleeping, tick counts and the
// thread's last error.
#include <atomic>
#include <chrono>
#include <new>
#include <exception>
#include <thread>

#include "platform/linux/test_hooks.h"
#include "platform/linux/win32_kernel.h"

using namespace orva_kernel;

namespace {

// Windows thread ids are non-zero multiples of four.
constexpr DWORD kThreadIdStep = 4;
// The value of the pseudo handle that GetCurrentThread returns.
const HANDLE kCurrentThreadPseudoHandle = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));

// fetch_add returns the value before the addition, so the step is added once more: the first
// caller gets 4, the next 8. GetCurrentThreadId relies on 0 meaning that no id has been assigned.
DWORD NewThreadId()
{
    static std::atomic<DWORD> s_dwLastId{0};
    return s_dwLastId.fetch_add(kThreadIdStep) + kThreadIdStep;
}

// The object behind the handle of a thread that CreateThread starts. It becomes signalled when the
// start routine has returned and stays so, because Consume is not overridden.
class CThreadObject : public CKernelObject {
public:
    CThreadObject(LPTHREAD_START_ROUTINE pfnStart, LPVOID pParameter)
        : m_pfnStart(pfnStart), m_pParameter(pParameter), m_dwThreadId(NewThreadId())
    {
    }
    bool IsSignaled() const override { return m_bEnded; }

    const LPTHREAD_START_ROUTINE m_pfnStart;
    const LPVOID m_pParameter;
    const DWORD m_dwThreadId;
    // Atomic because the thread itself reads and writes it through the pseudo handle without
    // KernelLock(), while others may do so through a real handle.
    std::atomic<int> m_nPriority{THREAD_PRIORITY_NORMAL};
    bool m_bEnded = false;  // guarded by KernelLock()
    // Also guarded by KernelLock(); it reads STILL_ACTIVE until RunThread stores the routine's
    // result.
    DWORD m_dwExitCode = STILL_ACTIVE;
};

// 0 until an id is known: RunThread copies it from the object, and other threads draw one at their
// first GetCurrentThreadId.
thread_local DWORD t_dwThreadId = 0;
thread_local DWORD t_dwLastError = ERROR_SUCCESS;
// Test hook (test_hooks.h): the number of the creation still to come on this
// thread that fails, 0 for none.
thread_local ULONG t_nFailingCreation = 0;

// Threads that CreateThread did not start keep their priority here.
thread_local int t_nPriority = THREAD_PRIORITY_NORMAL;
// Null on threads that CreateThread did not start. It adds no reference and relies on the one that
// RunThread releases.
thread_local CThreadObject* t_pThread = nullptr;

// Owns the reference that CreateThread added for it, so the object survives even if the caller
// closes the handle while the routine is still running.
void RunThread(CThreadObject* pThread)
{
    t_pThread = pThread;
    t_dwThreadId = pThread->m_dwThreadId;
    const DWORD dwExitCode = pThread->m_pfnStart(pThread->m_pParameter);
    CWakeList wake;
    {
        std::lock_guard<std::mutex> lock(KernelLock());
        // The exit code and the end flag change under one lock, so whoever sees the thread as
        // ended also finds its final code.
        pThread->m_dwExitCode = dwExitCode;
        pThread->m_bEnded = true;
        // Waiters must be collected before the release, which deletes the object if the handle is
        // already closed.
        pThread->CollectWaiters(&wake);
        // Cleared before the release so that later priority calls on this thread, from
        // thread_local destructors for instance, do not reach a deleted object.
        t_pThread = nullptr;
        ReleaseObject(pThread);
    }
    WakeAll(wake);
}

// Accepts the range from -2 to 2 and the two outliers -15 and 15; a value between them, such as 3,
// is refused.
bool IsValidPriority(int nPriority)
{
    return (nPriority >= THREAD_PRIORITY_LOWEST && nPriority <= THREAD_PRIORITY_HIGHEST) ||
           nPriority == THREAD_PRIORITY_IDLE || nPriority == THREAD_PRIORITY_TIME_CRITICAL;
}

}  // namespace

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                           LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter, DWORD dwCreationFlags,
                           LPDWORD lpThreadId)
{
    UNREFERENCED_PARAMETER(lpThreadAttributes);
    UNREFERENCED_PARAMETER(dwStackSize);
    if (!lpStartAddress) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (dwCreationFlags & CREATE_SUSPENDED) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    // With the hook set to 2, the first creation lowers it to 1 and goes on, and the second lowers
    // it to 0 and fails. Later creations are not affected.
    if (t_nFailingCreation != 0 && --t_nFailingCreation == 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    CThreadObject* pThread = new (std::nothrow) CThreadObject(lpStartAddress, lpParameter);
    if (!pThread) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const DWORD dwThreadId = pThread->m_dwThreadId;
    HANDLE hThread;
    {
        std::lock_guard<std::mutex> lock(KernelLock());
        // Both references must exist before the thread starts. A routine that returns at once then
        // takes the count from 2 to 1, and the handle returned below still has its object.
        hThread = OpenHandle(pThread);
        ++pThread->m_cRef;  // the running thread's own reference
    }
    try {
        std::thread(RunThread, pThread).detach();
    } catch (const std::exception&) {
        {
            // No thread was started to release its reference, so it is taken back here, from 2 to
            // 1, and CloseHandle drops the last one. The lock must end first, since CloseHandle
            // takes it again.
            std::lock_guard<std::mutex> lock(KernelLock());
            --pThread->m_cRef;
        }
        CloseHandle(hThread);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (lpThreadId)
        *lpThreadId = dwThreadId;
    return hThread;
}

BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode)
{
    std::lock_guard<std::mutex> lock(KernelLock());
    CKernelObject* pObject = ReferenceObject(hThread);
    // The cast gives null both for a handle that is not open and for one of another kind. In the
    // second case a reference was still taken, which is why the release below tests pObject and
    // not pThread.
    CThreadObject* pThread = dynamic_cast<CThreadObject*>(pObject);
    BOOL bResult = FALSE;
    if (!pThread) {
        SetLastError(ERROR_INVALID_HANDLE);
    } else if (!lpExitCode) {
        SetLastError(ERROR_NOACCESS);
    } else {
        *lpExitCode = pThread->m_dwExitCode;
        bResult = TRUE;
    }
    if (pObject)
        ReleaseObject(pObject);
    return bResult;
}

DWORD WINAPI GetCurrentThreadId()
{
    if (t_dwThreadId == 0)
        t_dwThreadId = NewThreadId();
    return t_dwThreadId;
}

HANDLE WINAPI GetCurrentThread()
{
    return kCurrentThreadPseudoHandle;
}

BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority)
{
    if (!IsValidPriority(nPriority)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The pseudo handle is not in the open-handle table and must be caught before the lookup. The
    // priority is only stored for GetThreadPriority to return; no scheduler call is made.
    if (hThread == kCurrentThreadPseudoHandle) {
        if (t_pThread)
            t_pThread->m_nPriority = nPriority;
        else
            t_nPriority = nPriority;
        return TRUE;
    }
    std::lock_guard<std::mutex> lock(KernelLock());
    CKernelObject* pObject = ReferenceObject(hThread);
    CThreadObject* pThread = dynamic_cast<CThreadObject*>(pObject);
    if (pThread)
        pThread->m_nPriority = nPriority;
    else
        SetLastError(ERROR_INVALID_HANDLE);
    if (pObject)
        ReleaseObject(pObject);
    return pThread ? TRUE : FALSE;
}

int WINAPI GetThreadPriority(HANDLE hThread)
{
    if (hThread == kCurrentThreadPseudoHandle)
        return t_pThread ? t_pThread->m_nPriority.load() : t_nPriority;
    std::lock_guard<std::mutex> lock(KernelLock());
    CKernelObject* pObject = ReferenceObject(hThread);
    CThreadObject* pThread = dynamic_cast<CThreadObject*>(pObject);
    int nPriority = THREAD_PRIORITY_ERROR_RETURN;
    if (pThread)
        nPriority = pThread->m_nPriority;
    else
        SetLastError(ERROR_INVALID_HANDLE);
    if (pObject)
        ReleaseObject(pObject);
    return nPriority;
}

void WINAPI Sleep(DWORD dwMilliseconds)
{
    if (dwMilliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    // INFINITE repeats sleeps of one second without end; any other value runs the body once.
    do
        std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds == INFINITE ? 1000 : dwMilliseconds));
    while (dwMilliseconds == INFINITE);
}

ULONGLONG WINAPI GetTickCount64()
{
    // The steady clock does not jump when the wall clock is set.
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<ULONGLONG>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

DWORD WINAPI GetTickCount()
{
    // Keeps the low 32 bits, so the count wraps to 0 about every 49.7 days. Unsigned subtraction
    // of two readings still gives the right interval if it is shorter than that.
    return static_cast<DWORD>(GetTickCount64());
}

DWORD WINAPI GetLastError()
{
    return t_dwLastError;
}

void WINAPI SetLastError(DWORD dwErrCode)
{
    t_dwLastError = dwErrCode;
}

void OrvaTestFailThreadCreation(ULONG nth)
{
    t_nFailingCreation = nth;
}
