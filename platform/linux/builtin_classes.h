// Classes that Windows supplies as system classes (the memory allocator, the
// filter mapper, the filter graph) and our layer implements: registered here,
// they are created through CoCreateInstance ahead of the registry.
#pragma once

#include "platform/linux/wintypes.h"

// Creates an instance for CoCreateInstance: the aggregating outer unknown (or
// null), the interface asked for and the output pointer, as
// IClassFactory::CreateInstance takes them.
typedef HRESULT (*ORVA_BUILTIN_CREATE)(LPUNKNOWN outer, REFIID riid, void** ppv);

// May be called during static initialisation. S_OK, S_FALSE when the class was
// registered already (the earlier registration stays), E_POINTER for a null
// creation function.
HRESULT OrvaRegisterBuiltinClass(REFCLSID clsid, HRESULT (*create)(LPUNKNOWN outer, REFIID riid, void** ppv));
