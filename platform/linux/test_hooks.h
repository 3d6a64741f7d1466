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

// Empties the in-memory registry and forgets its file: the next registry call
// reads ORVA_REGISTRY again and, when it names a file, loads that file. Open
// keys stay open and refer to the same paths.
void OrvaTestResetRegistry();

// Puts a creation function of the test's in place of a built-in class's
// (registered or not), for the rest of the process.
HRESULT OrvaTestReplaceBuiltinClass(REFCLSID clsid, HRESULT (*create)(LPUNKNOWN outer, REFIID riid, void** ppv));
