// The Reg*W calls over the in-memory registry, its open keys, and the file
// named by ORVA_REGISTRY.
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <unordered_set>

#include "platform/linux/registry_file.h"
#include "platform/linux/test_hooks.h"

using namespace orva_registry;

namespace {

constexpr char kRegistryFileVariable[] = "ORVA_REGISTRY";
// What the predefined keys and MAXIMUM_ALLOWED grant.
constexpr ACCESS_MASK kAllRights = KEY_ALL_ACCESS;
// These have to be present on the key passed to RegDeleteTreeW, not on the key named by the path.
// KEY_ALL_ACCESS contains all three, so the predefined keys qualify.
constexpr ACCESS_MASK kDeleteTreeRights = DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE;
// MapAccess drops these bits from a request: there is one registry view for 32-bit and 64-bit
// callers, and SYNCHRONIZE has no use for a key.
constexpr ACCESS_MASK kIgnoredRights = KEY_WOW64_RES | SYNCHRONIZE;

// An open key: its root and the folded names of its path, and what it may do.
struct CRegHandle {
    // Index into the tree's m_roots. The handle stores names instead of a CRegKey pointer, because
    // reading the file again can replace the keys in memory.
    size_t m_nRoot = 0;
    std::vector<std::u16string> m_path;
    // The rights after MapAccess, with generic bits already expanded, so a plain mask test is
    // enough.
    ACCESS_MASK m_access = 0;
};

// The test hooks' count of changes on this thread, and the number of the
// change still to come that fails (0: none).
thread_local ULONG t_cChanges = 0;
thread_local ULONG t_nFailingChange = 0;

// Called once for each ChangeKey, before the handle is even looked up, so calls that fail later or
// change nothing are counted too. With t_nFailingChange at 3, two calls pass, the third returns
// true, and the countdown then rests at 0, which disarms it.
bool IsFailingChange()
{
    ++t_cChanges;
    return t_nFailingChange != 0 && --t_nFailingChange == 0;
}

struct CRegistryState {
    // Guards all the members below. It is not recursive, so code that holds it must not call a Reg
    // function.
    std::mutex m_mutex;
    CRegistryTree m_tree;
    bool m_bBound = false;   // the environment variable has been read
    std::string m_strFile;   // the registry file, empty for memory only
    // Describes the file as last read or written; Refresh compares it with the file to decide
    // whether to read again.
    CFileStamp m_stamp;
    // The open keys, owned by this set from OpenHandle until RegCloseKey. An HKEY is the address
    // of one of them.
    std::unordered_set<CRegHandle*> m_handles;
};

// Never destroyed: keys may be used while the process exits.
CRegistryState& State()
{
    static CRegistryState* s_pState = new CRegistryState;
    return *s_pState;
}

ACCESS_MASK MapAccess(REGSAM samDesired)
{
    // MAXIMUM_ALLOWED wins over the other bits and grants everything, since keys have no access
    // lists here.
    if (samDesired & MAXIMUM_ALLOWED)
        return kAllRights;
    // Specific rights pass through, while generic bits are removed and then added back as the
    // rights they stand for. GENERIC_READ | KEY_SET_VALUE becomes KEY_READ | KEY_SET_VALUE.
    ACCESS_MASK access = samDesired & ~static_cast<ACCESS_MASK>(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE |
                                                                GENERIC_ALL | kIgnoredRights);
    if (samDesired & GENERIC_READ)
        access |= KEY_READ;
    if (samDesired & GENERIC_WRITE)
        access |= KEY_WRITE;
    if (samDesired & GENERIC_EXECUTE)
        access |= KEY_EXECUTE;
    if (samDesired & GENERIC_ALL)
        access |= kAllRights;
    return access;
}

// With the state locked: what an HKEY refers to.
bool LookupHandle(CRegistryState& state, HKEY hKey, CRegHandle& handle)
{
    const size_t nRoot = RootIndex(hKey);
    // The predefined keys are constants and not entries of m_handles. They stand for the empty
    // path of their root, with every right.
    if (nRoot < kRootCount) {
        handle.m_nRoot = nRoot;
        handle.m_path.clear();
        handle.m_access = kAllRights;
        return true;
    }
    // The HKEY is only compared as an address until the set confirms it, so a closed or made-up
    // value is not dereferenced.
    auto it = state.m_handles.find(reinterpret_cast<CRegHandle*>(hKey));
    if (it == state.m_handles.end())
        return false;
    // The caller gets a copy and does not depend on the handle object afterwards.
    handle = **it;
    return true;
}

// Walks the folded names down from the root. An empty path gives the root itself; null means that
// a key on the way no longer exists, which the callers report as ERROR_KEY_DELETED.
CRegKey* Resolve(CRegistryTree& tree, const CRegHandle& handle)
{
    CRegKey* pKey = &tree.m_roots[handle.m_nRoot];
    for (const auto& name : handle.m_path) {
        pKey = pKey->FindSubkey(name);
        if (!pKey)
            return nullptr;
    }
    return pKey;
}

// With the state locked: reads ORVA_REGISTRY the first time and makes the
// memory match the file when another process has replaced it.
LONG Refresh(CRegistryState& state)
{
    if (!state.m_bBound) {
        const char* pFile = std::getenv(kRegistryFileVariable);
        state.m_strFile = pFile ? pFile : "";
        state.m_stamp = CFileStamp();
        // Set before the file is read, so the variable is looked up once and a later change of the
        // environment has no effect until OrvaTestResetRegistry.
        state.m_bBound = true;
        // Without a file the tree is kept as it is and lives in memory only.
        if (state.m_strFile.empty())
            return ERROR_SUCCESS;
        state.m_tree.Clear();
        return ReadRegistryFile(state.m_strFile, state.m_tree, state.m_stamp);
    }
    // The stamp spares a full read on each call as long as the file stays the same.
    if (state.m_strFile.empty() || IsFileUnchanged(state.m_strFile, state.m_stamp))
        return ERROR_SUCCESS;
    return ReadRegistryFile(state.m_strFile, state.m_tree, state.m_stamp);
}

// Runs op(key, handle, tree) on the key behind hKey, which must carry the
// rights asked for. A reading op takes (CRegKey&, const CRegHandle&,
// CRegistryTree&); a changing op also a bool& it sets when it changed
// something, after which the file is rewritten under the writers' lock.
template <class Op>
LONG ReadKey(HKEY hKey, ACCESS_MASK rights, Op op)
{
    CRegistryState& state = State();
    // Held until op returns, so op sees one consistent tree and may call OpenHandle, which expects
    // the lock. An op that called a Reg function would block on the same mutex.
    std::lock_guard<std::mutex> lock(state.m_mutex);
    CRegHandle handle;
    if (!LookupHandle(state, hKey, handle))
        return ERROR_INVALID_HANDLE;
    // All the rights asked for must be present, not just one of them. With rights of 0 the test
    // passes, and op checks for itself what it needs.
    if ((handle.m_access & rights) != rights)
        return ERROR_ACCESS_DENIED;
    const LONG refreshed = Refresh(state);
    if (refreshed != ERROR_SUCCESS)
        return refreshed;
    // Looked up after Refresh, because a reload can replace the keys that an earlier pointer
    // referred to.
    CRegKey* pKey = Resolve(state.m_tree, handle);
    if (!pKey)
        return ERROR_KEY_DELETED;
    return op(*pKey, handle, state.m_tree);
}

template <class Op>
LONG ChangeKey(HKEY hKey, ACCESS_MASK rights, Op op)
{
    // The test hook comes first, so a forced failure leaves the registry and the file as they
    // were.
    if (IsFailingChange())
        return ERROR_ACCESS_DENIED;
    CRegistryState& state = State();
    std::lock_guard<std::mutex> lock(state.m_mutex);
    CRegHandle handle;
    if (!LookupHandle(state, hKey, handle))
        return ERROR_INVALID_HANDLE;
    if ((handle.m_access & rights) != rights)
        return ERROR_ACCESS_DENIED;
    LONG result = Refresh(state);
    if (result != ERROR_SUCCESS)
        return result;
    // In memory only there is nothing to write back, so bChanged is set by op and not used.
    if (state.m_strFile.empty()) {
        CRegKey* pKey = Resolve(state.m_tree, handle);
        bool bChanged = false;
        return pKey ? op(*pKey, handle, state.m_tree, bChanged) : ERROR_KEY_DELETED;
    }
    // Another process may have written since the last read: change the
    // file's current contents, not ours.
    CRegistryFileLock fileLock(state.m_strFile);
    if (!fileLock.IsLocked())
        return ERROR_REGISTRY_IO_FAILED;
    // Read again although Refresh has just run: another process may have written between that
    // check and taking the file lock. From here on the lock is held until the function returns.
    result = ReadRegistryFile(state.m_strFile, state.m_tree, state.m_stamp);
    if (result != ERROR_SUCCESS)
        return result;
    CRegKey* pKey = Resolve(state.m_tree, handle);
    if (!pKey)
        return ERROR_KEY_DELETED;
    bool bChanged = false;
    result = op(*pKey, handle, state.m_tree, bChanged);
    // An operation that changed nothing, such as opening a key that already exists, leaves the
    // file alone.
    if (bChanged) {
        const LONG written = WriteRegistryFile(state.m_strFile, state.m_tree, state.m_stamp);
        // The failed change is undone in memory by reading the file again; otherwise this process
        // would see a value that others do not. The caller gets the write error, not the result of
        // op.
        if (written != ERROR_SUCCESS) {
            // The file still holds the state before the change.
            ReadRegistryFile(state.m_strFile, state.m_tree, state.m_stamp);
            return written;
        }
    }
    return result;
}

// Needs the state locked. The path is the parent's folded path plus the folded new names, so
// handles opened with different capitals lead to the same key. The rights come from samDesired
// alone and not from the parent.
HKEY OpenHandle(CRegistryState& state, const CRegHandle& parent, const std::vector<std::u16string>& names,
                REGSAM samDesired)
{
    auto* pHandle = new CRegHandle;
    pHandle->m_nRoot = parent.m_nRoot;
    pHandle->m_path = parent.m_path;
    for (const auto& name : names)
        pHandle->m_path.push_back(FoldName(name));
    pHandle->m_access = MapAccess(samDesired);
    state.m_handles.insert(pHandle);
    return reinterpret_cast<HKEY>(pHandle);
}

bool IsTooDeep(const CRegHandle& handle, const std::vector<std::u16string>& names)
{
    // Depth counts from the root: a key open at depth 3 and a path of 2 names make 5, which may
    // equal kMaxKeyDepth but not exceed it.
    return handle.m_path.size() + names.size() > kMaxKeyDepth;
}

// A null name and an empty one both mean the key's default value, as on Windows.
std::u16string ValueName(LPCWSTR lpValueName)
{
    return lpValueName ? std::u16string(lpValueName) : std::u16string();
}

// Copies a name into a caller's buffer of *pcch characters (terminator
// included); on success *pcch is the name's length.
LONG CopyName(const std::u16string& name, LPWSTR lpName, LPDWORD pcch)
{
    if (!lpName || !pcch)
        return ERROR_INVALID_PARAMETER;
    // The count going in includes the terminator, the one coming out does not: "CLSID" needs at
    // least 6 and returns 5. On ERROR_MORE_DATA the caller's count and buffer are unchanged.
    if (name.size() + 1 > *pcch)
        return ERROR_MORE_DATA;
    name.copy(lpName, name.size());
    lpName[name.size()] = 0;
    *pcch = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// Hands out value data with the size-query rule: no buffer reports the size.
LONG CopyData(const CRegValue& value, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData)
{
    if (lpData && !lpcbData)
        return ERROR_INVALID_PARAMETER;
    // The type is stored even when the data turns out not to fit.
    if (lpType)
        *lpType = value.m_dwType;
    // No size pointer and no buffer: the caller asked only for the type, or whether the value
    // exists.
    if (!lpcbData)
        return ERROR_SUCCESS;
    const DWORD cbValue = static_cast<DWORD>(value.m_data.size());
    // A short buffer gets no partial data, only the size it needs: 8 bytes of data with room for 4
    // sets *lpcbData to 8.
    if (lpData && cbValue > *lpcbData) {
        *lpcbData = cbValue;
        return ERROR_MORE_DATA;
    }
    if (lpData && cbValue > 0)
        std::memcpy(lpData, value.m_data.data(), cbValue);
    *lpcbData = cbValue;
    return ERROR_SUCCESS;
}

// Keys have no class here, so callers get an empty string and length 0. The buffer is written only
// if it has room for the terminator.
void ClearEmptyClass(LPWSTR lpClass, LPDWORD lpcchClass)
{
    if (lpClass && lpcchClass && *lpcchClass > 0)
        lpClass[0] = 0;
    if (lpcchClass)
        *lpcchClass = 0;
}

}  // namespace

void OrvaTestFailRegistryChange(ULONG nth)
{
    // Counts down on the calling thread only: 1 fails its next change, 0 cancels.
    t_nFailingChange = nth;
}

ULONG OrvaTestRegistryChangeCount()
{
    return t_cChanges;
}

// Forgets the tree and the file binding, so that the next call reads ORVA_REGISTRY afresh. Open
// handles stay in m_handles and still have to be closed; the change counters are not reset either.
void OrvaTestResetRegistry()
{
    CRegistryState& state = State();
    std::lock_guard<std::mutex> lock(state.m_mutex);
    state.m_tree.Clear();
    state.m_bBound = false;
    state.m_strFile.clear();
    state.m_stamp = CFileStamp();
}

LONG WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                            REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                            LPDWORD lpdwDisposition)
{
    UNREFERENCED_PARAMETER(Reserved);
    UNREFERENCED_PARAMETER(lpClass);
    UNREFERENCED_PARAMETER(lpSecurityAttributes);
    if (!phkResult || !lpSubKey)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    if (dwOptions & REG_OPTION_VOLATILE)
        return ERROR_NOT_SUPPORTED;
    std::vector<std::u16string> names;
    // The path is split before the lock is taken, so a malformed one is refused without touching
    // the file or the change count.
    const LONG split = SplitPath(lpSubKey, names);
    if (split != ERROR_SUCCESS)
        return split;
    // No right is required up front, because opening an existing key needs none; the one for
    // creating is tested inside.
    return ChangeKey(hKey, 0, [&](CRegKey& key, const CRegHandle& handle, CRegistryTree&, bool& bChanged) -> LONG {
        if (IsTooDeep(handle, names))
            return ERROR_BAD_PATHNAME;
        // Creating below the key needs the right to; deeper keys are created
        // below keys the call opened itself.
        if (!names.empty() && !key.FindSubkey(FoldName(names[0])) && !(handle.m_access & KEY_CREATE_SUB_KEY))
            return ERROR_ACCESS_DENIED;
        // Creates each missing key on the way. For CLSID\A\Instance\B with only CLSID present,
        // three keys are added, and the single disposition reports REG_CREATED_NEW_KEY. AddSubkey
        // gets the name as written, while lookups use the folded one.
        CRegKey* pKey = &key;
        for (const auto& name : names) {
            CRegKey* pNext = pKey->FindSubkey(FoldName(name));
            if (!pNext) {
                pNext = &pKey->AddSubkey(name);
                bChanged = true;
            }
            pKey = pNext;
        }
        if (lpdwDisposition)
            *lpdwDisposition = bChanged ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        *phkResult = OpenHandle(State(), handle, names, samDesired);
        return ERROR_SUCCESS;
    });
}

LONG WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult)
{
    UNREFERENCED_PARAMETER(ulOptions);
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    std::vector<std::u16string> names;
    // Unlike RegCreateKeyExW, this call does not reject a null path itself but leaves it to
    // SplitPath.
    const LONG split = SplitPath(lpSubKey, names);
    if (split != ERROR_SUCCESS)
        return split;
    return ReadKey(hKey, 0, [&](CRegKey& key, const CRegHandle& handle, CRegistryTree&) -> LONG {
        if (IsTooDeep(handle, names))
            return ERROR_BAD_PATHNAME;
        const CRegKey* pKey = &key;
        // Missing keys are not created here: the first one ends the walk with
        // ERROR_FILE_NOT_FOUND, and no handle is made.
        for (const auto& name : names) {
            pKey = pKey->FindSubkey(FoldName(name));
            if (!pKey)
                return ERROR_FILE_NOT_FOUND;
        }
        *phkResult = OpenHandle(State(), handle, names, samDesired);
        return ERROR_SUCCESS;
    });
}

LONG WINAPI RegCloseKey(HKEY hKey)
{
    // Predefined keys are not allocated, so closing one succeeds and does nothing.
    if (RootIndex(hKey) < kRootCount)
        return ERROR_SUCCESS;
    CRegistryState& state = State();
    std::lock_guard<std::mutex> lock(state.m_mutex);
    auto it = state.m_handles.find(reinterpret_cast<CRegHandle*>(hKey));
    if (it == state.m_handles.end())
        return ERROR_INVALID_HANDLE;
    // Only the handle goes away; the key and its values stay in the tree.
    delete *it;
    state.m_handles.erase(it);
    return ERROR_SUCCESS;
}

LONG WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                           DWORD cbData)
{
    UNREFERENCED_PARAMETER(Reserved);
    const std::u16string name = ValueName(lpValueName);
    if (!IsValidValueName(name) || cbData > kMaxValueDataBytes)
        return ERROR_INVALID_PARAMETER;
    // A null pointer is accepted with a size of zero and stores an empty value.
    if (!lpData && cbData > 0)
        return ERROR_NOACCESS;
    return ChangeKey(hKey, KEY_SET_VALUE, [&](CRegKey& key, const CRegHandle&, CRegistryTree&, bool& bChanged) -> LONG {
        // The bytes are stored as given: the type is not compared with the data, and no terminator
        // is added to a string, so the caller has to count it in cbData.
        key.SetValue(name, dwType, std::vector<BYTE>(lpData, lpData + cbData));
        // Set even if the new data equals the old, so each successful call rewrites the file.
        bChanged = true;
        return ERROR_SUCCESS;
    });
}

LONG WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                             LPDWORD lpcbData)
{
    if (lpReserved)
        return ERROR_INVALID_PARAMETER;
    const std::u16string name = ValueName(lpValueName);
    // CopyData runs under the lock because pValue points into the tree.
    return ReadKey(hKey, KEY_QUERY_VALUE, [&](CRegKey& key, const CRegHandle&, CRegistryTree&) -> LONG {
        const CRegValue* pValue = key.FindValue(name);
        if (!pValue)
            return ERROR_FILE_NOT_FOUND;
        return CopyData(*pValue, lpType, lpData, lpcbData);
    });
}

LONG WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey)
{
    if (!lpSubKey)
        return ERROR_INVALID_PARAMETER;
    std::vector<std::u16string> names;
    const LONG split = SplitPath(lpSubKey, names);
    if (split != ERROR_SUCCESS)
        return split;
    // Rights are tested inside, since DELETE is asked of this handle only when the handle's own
    // key is to be deleted.
    return ChangeKey(hKey, 0, [&](CRegKey&, const CRegHandle& handle, CRegistryTree& tree, bool& bChanged) -> LONG {
        // The key to delete and its parent; an empty path deletes the open key.
        std::vector<std::u16string> path = handle.m_path;
        for (const auto& name : names)
            path.push_back(FoldName(name));
        // An empty full path means a predefined key, and that cannot be deleted.
        if (path.empty())
            return ERROR_ACCESS_DENIED;
        if (names.empty() && !(handle.m_access & DELETE))
            return ERROR_ACCESS_DENIED;
        CRegKey* pParent = &tree.m_roots[handle.m_nRoot];
        // Stops one name short of the end to reach the parent, which owns the key. With a handle
        // at A\B and the subkey C the path is A, B, C and pParent ends at B.
        for (size_t i = 0; i + 1 < path.size(); ++i) {
            pParent = pParent->FindSubkey(path[i]);
            if (!pParent)
                return ERROR_FILE_NOT_FOUND;
        }
        const CRegKey* pTarget = pParent->FindSubkey(path.back());
        if (!pTarget)
            return ERROR_FILE_NOT_FOUND;
        if (!pTarget->m_subkeys.empty())
            return ERROR_ACCESS_DENIED;
        // This frees the key, so pTarget must not be used after it. Handles still open on the key
        // answer ERROR_KEY_DELETED from now on.
        pParent->m_subkeys.erase(path.back());
        bChanged = true;
        return ERROR_SUCCESS;
    });
}

LONG WINAPI RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey)
{
    std::vector<std::u16string> names;
    const LONG split = SplitPath(lpSubKey, names);
    if (split != ERROR_SUCCESS)
        return split;
    auto deleteTree = [&](CRegKey& key, const CRegHandle&, CRegistryTree&, bool& bChanged) -> LONG {
        // Without a path the open key itself stays and only loses its subkeys and values. Emptying
        // a key that is already empty counts as no change and does not rewrite the file.
        if (names.empty()) {
            bChanged = !key.IsEmpty();
            key.m_subkeys.clear();
            key.m_values.clear();
            return ERROR_SUCCESS;
        }
        CRegKey* pParent = &key;
        for (size_t i = 0; i + 1 < names.size(); ++i) {
            pParent = pParent->FindSubkey(FoldName(names[i]));
            if (!pParent)
                return ERROR_FILE_NOT_FOUND;
        }
        // Erasing the last key of the path takes everything below it along; keys above it stay,
        // even if they are now empty. With CLSID\A the key A goes and CLSID remains.
        if (pParent->m_subkeys.erase(FoldName(names.back())) == 0)
            return ERROR_FILE_NOT_FOUND;
        bChanged = true;
        return ERROR_SUCCESS;
    };
    return ChangeKey(hKey, kDeleteTreeRights, deleteTree);
}

LONG WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName)
{
    const std::u16string name = ValueName(lpValueName);
    return ChangeKey(hKey, KEY_SET_VALUE, [&](CRegKey& key, const CRegHandle&, CRegistryTree&, bool& bChanged) -> LONG {
        // DeleteValue tells whether the value was there, which decides both the result and whether
        // the file is written.
        bChanged = key.DeleteValue(name);
        return bChanged ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

LONG WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                          LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime)
{
    if (lpReserved)
        return ERROR_INVALID_PARAMETER;
    return ReadKey(hKey, KEY_ENUMERATE_SUB_KEYS, [&](CRegKey& key, const CRegHandle&, CRegistryTree&) -> LONG {
        if (dwIndex >= key.m_subkeys.size())
            return ERROR_NO_MORE_ITEMS;
        // The index counts through the sorted map anew on each call. Deleting a subkey moves the
        // later ones down by one, so a loop that deletes should go from the highest index down or
        // stay at 0.
        auto it = key.m_subkeys.begin();
        std::advance(it, dwIndex);
        // The map is sorted by folded name, but the caller gets the spelling stored in the key.
        const LONG result = CopyName(it->second->m_strName, lpName, lpcchName);
        if (result != ERROR_SUCCESS)
            return result;
        ClearEmptyClass(lpClass, lpcchClass);
        if (lpftLastWriteTime)
            *lpftLastWriteTime = FILETIME();
        return ERROR_SUCCESS;
    });
}

LONG WINAPI RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                          LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData)
{
    if (lpReserved)
        return ERROR_INVALID_PARAMETER;
    return ReadKey(hKey, KEY_QUERY_VALUE, [&](CRegKey& key, const CRegHandle&, CRegistryTree&) -> LONG {
        if (dwIndex >= key.m_values.size())
            return ERROR_NO_MORE_ITEMS;
        const CRegValue& value = key.m_values[dwIndex];
        // The name is copied before the data. If the data then does not fit, the name count
        // already holds the length: a buffer of 16 that received "CLSID" now says 5, so it has to
        // be set again before a retry.
        const LONG result = CopyName(value.m_strName, lpValueName, lpcchValueName);
        if (result != ERROR_SUCCESS)
            return result;
        return CopyData(value, lpType, lpData, lpcbData);
    });
}

LONG WINAPI RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                             LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                             LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                             LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime)
{
    if (lpReserved)
        return ERROR_INVALID_PARAMETER;
    return ReadKey(hKey, KEY_QUERY_VALUE, [&](CRegKey& key, const CRegHandle&, CRegistryTree&) -> LONG {
        // The maxima stay 0 for a key without subkeys or values.
        size_t cchMaxSubKey = 0, cchMaxValueName = 0, cbMaxValue = 0;
        for (const auto& entry : key.m_subkeys)
            cchMaxSubKey = std::max(cchMaxSubKey, entry.second->m_strName.size());
        for (const auto& value : key.m_values) {
            cchMaxValueName = std::max(cchMaxValueName, value.m_strName.size());
            cbMaxValue = std::max(cbMaxValue, value.m_data.size());
        }
        ClearEmptyClass(lpClass, lpcchClass);
        if (lpcSubKeys)
            *lpcSubKeys = static_cast<DWORD>(key.m_subkeys.size());
        // Name lengths are in characters without the terminator, data sizes in bytes. With the
        // values CLSID and FriendlyName the longest value name is 12, so a buffer for
        // RegEnumValueW needs 13.
        if (lpcbMaxSubKeyLen)
            *lpcbMaxSubKeyLen = static_cast<DWORD>(cchMaxSubKey);
        if (lpcbMaxClassLen)
            *lpcbMaxClassLen = 0;
        if (lpcValues)
            *lpcValues = static_cast<DWORD>(key.m_values.size());
        if (lpcbMaxValueNameLen)
            *lpcbMaxValueNameLen = static_cast<DWORD>(cchMaxValueName);
        if (lpcbMaxValueLen)
            *lpcbMaxValueLen = static_cast<DWORD>(cbMaxValue);
        if (lpcbSecurityDescriptor)
            *lpcbSecurityDescriptor = 0;
        if (lpftLastWriteTime)
            *lpftLastWriteTime = FILETIME();
        return ERROR_SUCCESS;
    });
}
