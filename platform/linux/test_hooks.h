// Hooks into the Linux layer for the project's own tests: they make failures
// happen on purpose and reset state between tests. Not part of the Windows API.
#pragma once

#include "platform/linux/wintypes.h"

// The next cAllocs task-memory allocations (CoTaskMemAlloc, CoTaskMemRealloc)
// made on the calling thread fail; 0 ends a pending run of failures.
void OrvaTestFailTaskMemAllocs(ULONG cAllocs);
// The same for BSTR allocations (SysAllocString, SysAllocStringLen,
// SysAllocStringByteLen).
void OrvaTestFailBstrAllocs(ULONG cAllocs);

// The nth CreateThread call made from now on on the calling thread fails
// with ERROR_NOT_ENOUGH_MEMORY, as when the system has no room for a thread;
// 0 cancels a failure still to come.
void OrvaTestFailThreadCreation(ULONG nth);

// The same for CreateEventW (and CreateEventA).
void OrvaTestFailEventCreation(ULONG nth);

// The nth registry change (RegCreateKeyExW, RegSetValueExW, RegDeleteKeyW,
// RegDeleteTreeW, RegDeleteValueW) made from now on on the calling thread
// fails with ERROR_ACCESS_DENIED, as without the right to write that key; the
// changes before and after it are made. 0 cancels a failure still to come.
void OrvaTestFailRegistryChange(ULONG nth);
// The registry changes tried on the calling thread so far, failed ones included.
ULONG OrvaTestRegistryChangeCount();

// Empties the in-memory registry and forgets its file: the next registry call
// reads ORVA_REGISTRY again and, when it names a file, loads that file. Open
// keys stay open and refer to the same paths.
void OrvaTestResetRegistry();

// Puts a creation function of the test's in place of a built-in class's
// (registered or not), for the rest of the process.
HRESULT OrvaTestReplaceBuiltinClass(REFCLSID clsid, HRESULT (*create)(LPUNKNOWN outer, REFIID riid, void** ppv));
