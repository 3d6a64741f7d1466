// orva-regsvr [/u] MODULE: loads a COM module and calls its registration entry,
// as regsvr32 does. On Linux the registry is the file named by ORVA_REGISTRY.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dshow.h"

namespace {

// The calling convention has to match that of the exported entry points.
typedef HRESULT(STDAPICALLTYPE* RegistrationEntry)();

// Returns the exit status for wrong arguments, 2, which sets them apart from the 1 of a failed
// load or registration.
int Usage()
{
    std::fprintf(stderr, "usage: orva-regsvr [/u] MODULE\n");
    return 2;
}

// Passing -1 makes the count include the terminator, so the result can be used directly as a C
// string. Malformed UTF-8 makes the first call return 0 instead of being replaced by substitute
// characters.
bool ToWide(const char* text, std::vector<WCHAR>* wide)
{
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (n <= 0) {
        return false;
    }
    wide->resize(size_t(n));
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide->data(), n) == n;
}

} // namespace

int main(int argc, char** argv)
{
    bool bUnregister = false;
    const char* module = nullptr;
    for (int i = 1; i < argc; ++i) {
        // The switch may come before or after the module. Any other argument is taken as the
        // module's name, and a second one leads to the usage text.
        if (std::strcmp(argv[i], "/u") == 0 || std::strcmp(argv[i], "-u") == 0) {
            bUnregister = true;
        } else if (!module) {
            module = argv[i];
        } else {
            return Usage();
        }
    }
    if (!module) {
        return Usage();
    }
    std::vector<WCHAR> wideName;
    if (!ToWide(module, &wideName)) {
        std::fprintf(stderr, "orva-regsvr: %s: not a valid UTF-8 name\n", module);
        return 1;
    }

    // COM is set up before the load so that the module's entry can use it.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    HMODULE hModule = LoadLibraryW(wideName.data());
    if (!hModule) {
        std::fprintf(stderr, "orva-regsvr: %s: cannot load the module\n", module);
        CoUninitialize();
        return 1;
    }
    const char* entryName = bUnregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto entry = reinterpret_cast<RegistrationEntry>(reinterpret_cast<void*>(GetProcAddress(hModule, entryName)));
    int status = 0;
    // A module without the entry sets the status and goes on, so that the library and COM are
    // still released below.
    if (!entry) {
        std::fprintf(stderr, "orva-regsvr: %s: no %s\n", module, entryName);
        status = 1;
    } else {
        const HRESULT hr = entry();
        // Only failure codes count: an entry that answers S_FALSE still gives exit status 0.
        if (FAILED(hr)) {
            std::fprintf(stderr, "orva-regsvr: %s: %s failed with 0x%08X\n", module, entryName, unsigned(hr));
            status = 1;
        }
    }
    // The entry's code goes away with the library, so it must not be called from here on.
    FreeLibrary(hModule);
    CoUninitialize();
    return status;
}
