// On Linux our layer stands in for the system's memory allocator class:
// CMemAllocator is registered as CLSID_MemoryAllocator for CoCreateInstance.
#ifndef _WIN32

#include "platform/base/classfactory.h"
#include "platform/base/memallocator.h"
#include "platform/linux/builtin_classes.h"

namespace {

HRESULT CreateMemAllocator(LPUNKNOWN pUnkOuter, REFIID riid, void** ppv)
{
    return KitCreateObject(CMemAllocator::CreateInstance, pUnkOuter, riid, ppv);
}

// Registered at start-up for everyone who links this file; the pins call
// KitRegisterBuiltinAllocator as well, which also makes sure of the link.
[[maybe_unused]] const HRESULT g_hrAllocatorRegistered = KitRegisterBuiltinAllocator();

}  // namespace

HRESULT KitRegisterBuiltinAllocator()
{
    static const HRESULT hr = OrvaRegisterBuiltinClass(CLSID_MemoryAllocator, CreateMemAllocator);
    return hr;
}

#endif
