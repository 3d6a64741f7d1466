// The module's COM entry points over the template table that the module
// defines. Kept apart from the kit so that programs linking the base classes
// without a module (the tests) need no g_Templates.
#include "platform/base/classfactory.h"

extern CFactoryTemplate g_Templates[];
extern int g_cTemplates;

EXTERN_C BOOL WINAPI DllEntryPoint(HINSTANCE hInstance, ULONG ulReason, LPVOID pv)
{
    return KitEntryPoint(g_Templates, g_cTemplates, hInstance, ulReason, pv);
}

STDAPI DllGetClassObject(REFCLSID rClsID, REFIID riid, LPVOID* pv)
{
    return KitGetClassObject(g_Templates, g_cTemplates, rClsID, riid, pv);
}

STDAPI DllCanUnloadNow()
{
    return KitCanUnloadNow();
}

STDAPI AMovieDllRegisterServer2(BOOL bRegister)
{
    return KitRegisterServer(g_Templates, g_cTemplates, bRegister);
}
