// The module's entry: DllMain on Windows; on Linux the loader's constructor and
// destructor of the shared object stand in for process attach and detach.
#include "platform/base/classfactory.h"

#ifdef _WIN32

BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID pv)
{
    return DllEntryPoint(hInstance, dwReason, pv);
}

#else

namespace {

// Any address inside the module identifies it, as a module handle does.
HINSTANCE ThisModule()
{
    return reinterpret_cast<HINSTANCE>(reinterpret_cast<uintptr_t>(&ThisModule));
}

__attribute__((constructor)) void ModuleAttach()
{
    DllEntryPoint(ThisModule(), DLL_PROCESS_ATTACH, nullptr);
}

__attribute__((destructor)) void ModuleDetach()
{
    DllEntryPoint(ThisModule(), DLL_PROCESS_DETACH, nullptr);
}

} // namespace

#endif
