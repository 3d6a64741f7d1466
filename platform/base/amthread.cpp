/*
 * Runs one worker thread and hands it requests one at a time. CallWorker stores the parameter,
 * raises the flag and the send event, and blocks until Reply has stored the result and set the
 * completion event; m_AccessLock keeps other callers out until then. The thread's handle moves
 * from m_hThread to m_hEndedThread when the worker retires itself, and whoever exchanges it out
 * has to close it.
 */
#include "platform/base/amthread.h"

namespace {

void WaitAndClose(HANDLE hThread)
{
    if (hThread != nullptr) {
        WaitForSingleObject(hThread, INFINITE);
        CloseHandle(hThread);
    }
}

}  // namespace

CAMEvent::CAMEvent(BOOL fManualReset, HRESULT* phr)
    : m_hEvent(CreateEventW(nullptr, fManualReset, FALSE, nullptr))
{
    if (m_hEvent == nullptr && phr != nullptr)
        *phr = E_OUTOFMEMORY;
}

CAMEvent::~CAMEvent()
{
    if (m_hEvent != nullptr)
        CloseHandle(m_hEvent);
}

void CAMEvent::Set()
{
    SetEvent(m_hEvent);
}

void CAMEvent::Reset()
{
    ResetEvent(m_hEvent);
}

BOOL CAMEvent::Wait(DWORD dwTimeout)
{
    return WaitForSingleObject(m_hEvent, dwTimeout) == WAIT_OBJECT_0;
}

CAMThread::CAMThread(HRESULT* phr)
    : m_hThread(nullptr), m_EventSend(TRUE, phr), m_EventComplete(FALSE, phr), m_dwParam(0),
      m_dwReturnVal(0), m_bRequestPending(false), m_hEndedThread(nullptr)
{
}

CAMThread::~CAMThread()
{
    Close();
}

DWORD WINAPI CAMThread::InitialThreadProc(LPVOID pv)
{
    const HRESULT hrCoInit = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // The object may be gone once ThreadProc has replied, so nothing of it is
    // touched after the call.
    const DWORD dwResult = static_cast<CAMThread*>(pv)->ThreadProc();
    // S_FALSE counts as success too and needs its matching CoUninitialize.
    if (SUCCEEDED(hrCoInit))
        CoUninitialize();
    return dwResult;
}

BOOL CAMThread::Create()
{
    CAutoLock lock(&m_AccessLock);
    if (ThreadExists())
        return FALSE;
    JoinEndedThread();
    DWORD threadId = 0;
    HANDLE hThread = CreateThread(nullptr, 0, &CAMThread::InitialThreadProc, this, 0, &threadId);
    if (hThread == nullptr)
        return FALSE;
    m_hThread = hThread;
    return TRUE;
}

DWORD CAMThread::CallWorker(DWORD dwParam)
{
    CAutoLock lock(&m_AccessLock);
    if (!ThreadExists())
        return static_cast<DWORD>(E_FAIL);
    m_dwParam = dwParam;
    m_bRequestPending.store(true, std::memory_order_release);
    m_EventSend.Set();
    m_EventComplete.Wait();
    return m_dwReturnVal;
}

// Only waits: the worker must have been told to leave by other means, and must not call this
// itself.
void CAMThread::Close()
{
    WaitAndClose(m_hThread.exchange(nullptr));
    JoinEndedThread();
}

BOOL CAMThread::CheckRequest(DWORD* pParam)
{
    if (!m_bRequestPending.load(std::memory_order_acquire))
        return FALSE;
    if (pParam != nullptr)
        *pParam = m_dwParam;
    return TRUE;
}

DWORD CAMThread::GetRequest()
{
    // The event is manual reset, so until Reply this returns the same request again, even after
    // CheckRequest has seen it.
    m_EventSend.Wait();
    return m_dwParam;
}

void CAMThread::Reply(DWORD dw)
{
    m_dwReturnVal = dw;
    m_bRequestPending.store(false, std::memory_order_release);
    // Must come before the client is released: its next CallWorker could otherwise set the event
    // and have it cleared here, leaving GetRequest waiting.
    m_EventSend.Reset();
    m_EventComplete.Set();
}

void CAMThread::MarkThreadEnded()
{
    HANDLE hThread = m_hThread.exchange(nullptr);
    // Null when Close has already taken the handle and waits for this thread.
    if (hThread == nullptr)
        return;
    // An earlier ended thread that nobody joined has finished its work; its
    // handle is only released.
    HANDLE hEarlier = m_hEndedThread.exchange(hThread);
    if (hEarlier != nullptr)
        CloseHandle(hEarlier);
}

void CAMThread::JoinEndedThread()
{
    WaitAndClose(m_hEndedThread.exchange(nullptr));
}
