// Internal to the layer: the kernel objects behind HANDLEs. One process-wide
// lock guards every object's state, the open-handle table and the waiter
// lists, so that a wait on several objects can test and take them at once.
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/linux/win32.h"

namespace orva_kernel {

// One blocked wait; signalling an object wakes the waits registered on it.
struct CWaiter {
    std::condition_variable m_cvWake;
};

class CKernelObject {
public:
    virtual ~CKernelObject() = default;

    // Everything below is called with KernelLock() held.
    virtual bool IsSignaled() const = 0;
    // Takes what a satisfied wait takes (an auto-reset event resets itself).
    virtual void Consume() {}
    void NotifyWaiters();

    LONG m_cRef = 1;  // open handle + running thread + waits in progress
    std::vector<CWaiter*> m_waiters;
};

std::mutex& KernelLock();

// With KernelLock() held: makes the object reachable through a new handle,
// which owns the object's first reference.
HANDLE OpenHandle(CKernelObject* pObject);
// With KernelLock() held: the object behind an open handle with one more
// reference, or null for a handle that is not open.
CKernelObject* ReferenceObject(HANDLE hObject);
// With KernelLock() held: drops a reference; the last one deletes the object.
void ReleaseObject(CKernelObject* pObject);

}  // namespace orva_kernel
