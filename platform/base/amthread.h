// A Win32 event wrapper and the worker thread of the base classes: one thread
// that its owner commands through a single request slot (CallWorker posts a
// code and waits; the worker takes it with CheckRequest/GetRequest and answers
// with Reply).
#pragma once

#include <atomic>

#include "platform/base/critsec.h"

class CAMEvent
{
public:
    // Auto-reset unless fManualReset; created unsignalled. A failure to create
    // the event is reported through phr as E_OUTOFMEMORY.
    explicit CAMEvent(BOOL fManualReset = FALSE, HRESULT* phr = nullptr);
    ~CAMEvent();

    CAMEvent(const CAMEvent&) = delete;
    CAMEvent& operator=(const CAMEvent&) = delete;

    operator HANDLE() const { return m_hEvent; }
    void Set();
    void Reset();
    // TRUE when the event was signalled within dwTimeout milliseconds.
    BOOL Wait(DWORD dwTimeout = INFINITE);
    BOOL Check() { return Wait(0); }

protected:
    HANDLE m_hEvent;
};

class CAMThread
{
public:
    explicit CAMThread(HRESULT* phr = nullptr);

    // Runs on the worker thread, after COM has been initialised there.
    virtual DWORD ThreadProc() = 0;
    // Waits for a running thread to end; see Close.
    virtual ~CAMThread();

    CAMThread(const CAMThread&) = delete;
    CAMThread& operator=(const CAMThread&) = delete;

    // Starts the thread; FALSE when one exists already or it cannot start.
    BOOL Create();
    // Posts dwParam and waits for the reply; E_FAIL when there is no thread.
    DWORD CallWorker(DWORD dwParam);
    // Waits for the thread, if one is held, and for a thread that marked
    // itself ended, and releases their handles.
    void Close();
    BOOL ThreadExists() const { return m_hThread.load() != nullptr; }

    // For the worker: a pending request without waiting (and its code when
    // pParam is given), the next request with waiting, and the answer.
    // CheckRequest reads a flag of the worker's own and touches no kernel
    // object, so that a streaming loop may ask it for every unit of work.
    BOOL CheckRequest(DWORD* pParam);
    DWORD GetRequest();
    void Reply(DWORD dw);
    HANDLE GetRequestHandle() const { return m_EventSend; }
    DWORD GetRequestParam() const { return m_dwParam; }

    // For a worker that ends itself: from this call on the worker counts as
    // having no thread (ThreadExists is FALSE, CallWorker fails, Create may
    // start a new one), and the handle is kept for JoinEndedThread, Create or
    // Close to wait for and release. Call it before the final Reply.
    void MarkThreadEnded();
    // Waits for a thread that marked itself ended and releases its handle.
    void JoinEndedThread();

    // Serialises the clients' requests (held by CallWorker).
    CCritSec m_AccessLock;
    // For the worker's own use, guarding data shared with its clients.
    CCritSec m_WorkerLock;

protected:
    // Non-null exactly while a thread runs that has not marked itself ended.
    std::atomic<HANDLE> m_hThread;

private:
    static DWORD WINAPI InitialThreadProc(LPVOID pv);

    CAMEvent m_EventSend;      // manual reset: set while a request is pending
    CAMEvent m_EventComplete;  // auto reset: set by Reply
    DWORD m_dwParam;
    DWORD m_dwReturnVal;
    // Set from the post of a request to its reply, as m_EventSend is.
    std::atomic<bool> m_bRequestPending;
    std::atomic<HANDLE> m_hEndedThread;
};
