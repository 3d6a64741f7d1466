// Internal to the layer: the kernel objects behind HANDLEs. One process-wide
// lock guards every object's state, the open-handle table and the waiter
// lists, so that a wait on several objects can test and take them at once.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/linux/win32.h"

namespace orva_kernel {

// One blocked wait; signalling an object wakes the waits registered on it.
// Each thread has one, which outlives any wake still on its way to it (a late
// wake of a later wait is a spurious one, which a wait tests again).
struct CWaiter {
    std::condition_variable m_cvWake;
};

// The waits that a signal wakes, woken once the lock is released: a woken wait
// takes the lock at once, and would find it still held otherwise.
using CWakeList = std::vector<std::shared_ptr<CWaiter>>;
void WakeAll(const CWakeList& wake);

class CKernelObject {
public:
    virtual ~CKernelObject() = default;

    // Everything below is called with KernelLock() held.
    virtual bool IsSignaled() const = 0;
    // Takes what a satisfied wait takes (an auto-reset event resets itself).
    virtual void Consume() {}
    // Adds the waits registered on the object, for WakeAll after the lock.
    void CollectWaiters(CWakeList* pWake) const;

    LONG m_cRef = 1;  // open handle + running thread + waits in progress
    std::vector<std::shared_ptr<CWaiter>> m_waiters;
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
