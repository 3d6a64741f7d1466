// Modules: LoadLibrary / GetProcAddress / FreeLibrary over the dynamic loader,
// and the file name of a module.
#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>

#include "platform/linux/win32.h"

namespace {

// Maps the Windows module calls onto the dynamic loader. A module handle has one of two forms: a
// dlopen handle counted in m_loaded, or a plain base address given out for the executable, for
// pinned modules and for lookups that take no reference; null also stands for the executable.
// FindLinkMap turns each form into the loader's record, from which paths and symbols are then
// found. Only counted handles can be freed, one FreeLibrary for each load or counted lookup.
constexpr char kExecutableLink[] = "/proc/self/exe";
// GetProcAddress takes names only; values below this are ordinals.
constexpr ULONG_PTR kOrdinalLimit = 0x10000;

struct CModuleState {
    std::mutex m_mutex;
    std::map<void*, unsigned> m_loaded;  // LoadLibrary handles and their counts
};

CModuleState& State()
{
    // Allocated once and never freed, so the mutex and the table still exist for static
    // destructors that load or free modules during exit.
    static CModuleState* s_pState = new CModuleState;
    return *s_pState;
}

bool IsLoadedHandle(HMODULE hModule)
{
    CModuleState& state = State();
    std::lock_guard<std::mutex> lock(state.m_mutex);
    return state.m_loaded.count(hModule) != 0;
}

// The loader's record of the module, or null when hModule names none. A null
// hModule is the executable.
link_map* FindLinkMap(HMODULE hModule)
{
    link_map* pMap = nullptr;
    if (!hModule) {
        // The record stays valid after the dlclose below, because the executable is never
        // unloaded.
        void* pSelf = dlopen(nullptr, RTLD_NOW);
        if (pSelf) {
            if (dlinfo(pSelf, RTLD_DI_LINKMAP, &pMap) != 0)
                pMap = nullptr;
            dlclose(pSelf);
        }
    } else if (IsLoadedHandle(hModule)) {
        // dlinfo needs a real dlopen handle and would read a base address as one of the loader's
        // own structures, so only handles found in m_loaded get here.
        if (dlinfo(hModule, RTLD_DI_LINKMAP, &pMap) != 0)
            pMap = nullptr;
    } else {
        // What remains is taken as an address inside a module, such as the base addresses that
        // GetModuleHandleExW returns; dladdr1 fails when no loaded module covers it.
        Dl_info info;
        if (!dladdr1(hModule, &info, reinterpret_cast<void**>(&pMap), RTLD_DL_LINKMAP))
            pMap = nullptr;
    }
    return pMap;
}

bool ModulePath(HMODULE hModule, std::string& path)
{
    const link_map* pMap = FindLinkMap(hModule);
    if (!pMap) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return false;
    }
    char buffer[PATH_MAX];
    if (!pMap->l_name || !pMap->l_name[0]) {
        // The loader gives the executable an empty name, so its path comes from the link instead.
        // readlink writes no terminator and cuts silently, so a result that fills the whole buffer
        // counts as a failure.
        const ssize_t n = readlink(kExecutableLink, buffer, sizeof(buffer));
        if (n <= 0 || static_cast<size_t>(n) >= sizeof(buffer)) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return false;
        }
        path.assign(buffer, static_cast<size_t>(n));
    } else {
        // When realpath cannot resolve the name, the loader's own spelling is returned rather than
        // an error.
        path = realpath(pMap->l_name, buffer) ? buffer : pMap->l_name;
    }
    return true;
}

std::u16string Widen(const std::string& s, UINT codePage)
{
    std::u16string wide;
    // A zero length is an error for MultiByteToWideChar, so an empty string is answered here.
    if (s.empty())
        return wide;
    const int n = MultiByteToWideChar(codePage, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    wide.resize(static_cast<size_t>(n));
    MultiByteToWideChar(codePage, 0, s.data(), static_cast<int>(s.size()), &wide[0], n);
    return wide;
}

bool Narrow(LPCWSTR s, UINT codePage, DWORD dwFlags, std::string& narrow)
{
    // The length -1 makes the count include the terminator: "abc" gives n = 4, and the last resize
    // trims the string to 3. A result of 0 means the conversion failed.
    const int n = WideCharToMultiByte(codePage, dwFlags, s, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return false;
    narrow.resize(static_cast<size_t>(n));
    WideCharToMultiByte(codePage, dwFlags, s, -1, &narrow[0], n, nullptr, nullptr);
    narrow.resize(static_cast<size_t>(n - 1));
    return true;
}

// Copies with the truncation rule of GetModuleFileName: at most nSize - 1
// characters and a terminator; a cut name returns nSize.
template <class T>
DWORD CopyName(const std::basic_string<T>& name, T* lpFilename, DWORD nSize)
{
    if (!lpFilename && nSize > 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (nSize == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The name fits only if its terminator does too. With nSize 5, "abcd" is copied whole and
    // returns 4, while "abcde" is cut to "abcd" and returns 5.
    if (name.size() < nSize) {
        name.copy(lpFilename, name.size());
        lpFilename[name.size()] = 0;
        return static_cast<DWORD>(name.size());
    }
    name.copy(lpFilename, nSize - 1);
    lpFilename[nSize - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
}

}  // namespace

HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName)
{
    std::string path;
    // WC_ERR_INVALID_CHARS makes an unpaired surrogate fail the conversion instead of loading a
    // file with a replaced name.
    if (!lpLibFileName || !Narrow(lpLibFileName, CP_UTF8, WC_ERR_INVALID_CHARS, path) || path.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    void* pHandle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!pHandle) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    CModuleState& state = State();
    std::lock_guard<std::mutex> lock(state.m_mutex);
    // dlopen returns the same handle for a module that is already loaded, so the count records how
    // many FreeLibrary calls are still owed. A new entry starts at 0 before the increment.
    ++state.m_loaded[pHandle];
    return static_cast<HMODULE>(pHandle);
}

HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName)
{
    if (!lpLibFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::u16string wide = Widen(lpLibFileName, CP_ACP);
    return LoadLibraryW(wide.c_str());
}

FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName)
{
    // A null name is also below the limit and is refused here, before dlsym could read it.
    if (reinterpret_cast<ULONG_PTR>(lpProcName) < kOrdinalLimit) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    link_map* pMap = FindLinkMap(hModule);
    if (!pMap) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    const bool bExecutable = !pMap->l_name || !pMap->l_name[0];
    // hModule may be a base address, which dlsym does not accept, so the module is reopened by
    // name. RTLD_NOLOAD only finds what is already loaded, and the extra reference is dropped
    // right after the lookup.
    void* pHandle = dlopen(bExecutable ? nullptr : pMap->l_name, RTLD_NOW | RTLD_NOLOAD);
    void* pSymbol = pHandle ? dlsym(pHandle, lpProcName) : nullptr;
    if (pHandle)
        dlclose(pHandle);
    // Only the module's own exports count, not those of the libraries it uses.
    link_map* pOwner = nullptr;
    Dl_info info;
    if (pSymbol && (!dladdr1(pSymbol, &info, reinterpret_cast<void**>(&pOwner), RTLD_DL_LINKMAP) || pOwner != pMap))
        pSymbol = nullptr;
    if (!pSymbol) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(pSymbol);
}

BOOL WINAPI FreeLibrary(HMODULE hLibModule)
{
    CModuleState& state = State();
    {
        // The lock covers only the table. dlclose may run the module's finalizers, and those could
        // call back into functions that take this non-recursive mutex.
        std::lock_guard<std::mutex> lock(state.m_mutex);
        auto it = state.m_loaded.find(hLibModule);
        if (it == state.m_loaded.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (--it->second == 0)
            state.m_loaded.erase(it);
    }
    dlclose(hLibModule);
    return TRUE;
}

DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize)
{
    std::string path;
    if (!ModulePath(hModule, path))
        return 0;
    return CopyName(Widen(path, CP_UTF8), lpFilename, nSize);
}

DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize)
{
    std::string path;
    if (!ModulePath(hModule, path))
        return 0;
    // The path is treated as UTF-8 and goes through UTF-16 to reach the ANSI code page.
    const std::u16string wide = Widen(path, CP_UTF8);
    std::string ansi;
    Narrow(wide.c_str(), CP_ACP, 0, ansi);
    return CopyName(ansi, lpFilename, nSize);
}

BOOL WINAPI DisableThreadLibraryCalls(HMODULE hLibModule)
{
    UNREFERENCED_PARAMETER(hLibModule);
    return TRUE;
}

BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule)
{
    if (!phModule) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *phModule = nullptr;
    constexpr DWORD kKnownFlags = GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT |
                                  GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS;
    // Pinning and leaving the count unchanged contradict each other, so this pair is reported as a
    // bad parameter before the check for unsupported flags.
    if ((dwFlags & GET_MODULE_HANDLE_EX_FLAG_PIN) && (dwFlags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Only lookup by address is supported: lpModuleName is then a pointer into the module and is
    // not read as a string.
    if ((dwFlags & ~kKnownFlags) || !(dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    Dl_info info;
    link_map* pMap = nullptr;
    if (!lpModuleName ||
        !dladdr1(reinterpret_cast<const void*>(lpModuleName), &info, reinterpret_cast<void**>(&pMap), RTLD_DL_LINKMAP) ||
        !pMap) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    // The executable is never unloaded: its handle needs no reference.
    const bool bExecutable = !pMap->l_name || !pMap->l_name[0];
    if (bExecutable || (dwFlags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT)) {
        *phModule = static_cast<HMODULE>(info.dli_fbase);
        return TRUE;
    }
    if (dwFlags & GET_MODULE_HANDLE_EX_FLAG_PIN) {
        // RTLD_NODELETE on a loaded object stays with it past every dlclose.
        void* pHandle = dlopen(pMap->l_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        if (!pHandle) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return FALSE;
        }
        // Only the temporary reference goes; the module stays loaded, so its base address remains
        // usable as a handle.
        dlclose(pHandle);
        *phModule = static_cast<HMODULE>(info.dli_fbase);
        return TRUE;
    }
    // This takes a real loader reference, recorded in m_loaded below so that FreeLibrary accepts
    // the handle and gives the reference back.
    void* pHandle = dlopen(pMap->l_name, RTLD_NOW | RTLD_NOLOAD);
    if (!pHandle) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    CModuleState& state = State();
    std::lock_guard<std::mutex> lock(state.m_mutex);
    ++state.m_loaded[pHandle];
    *phModule = static_cast<HMODULE>(pHandle);
    return TRUE;
}
