// The registry's keys and values in memory, names and paths.
#include "platform/linux/registry_tree.h"

namespace orva_registry {

namespace {

// Keeps the registry in memory as a fixed set of root keys, each owning a tree of subkeys and a
// list of values. Names are matched through FoldName: subkeys are stored under their folded name,
// while values are compared one by one. SplitPath cuts a path into checked names, which a caller
// must fold before passing them to FindSubkey but gives unfolded to AddSubkey.
const HKEY kRootKeys[kRootCount] = {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS};
// In the same order as kRootKeys, because one index serves both tables.
const LPCWSTR kRootNames[kRootCount] = {OLESTR("HKEY_CLASSES_ROOT"), OLESTR("HKEY_CURRENT_USER"),
                                        OLESTR("HKEY_LOCAL_MACHINE"), OLESTR("HKEY_USERS")};

bool SameName(const std::u16string& a, const std::u16string& b)
{
    // Folding never changes the length, so unequal sizes settle it without making copies.
    return a.size() == b.size() && FoldName(a) == FoldName(b);
}

}  // namespace

size_t RootIndex(HKEY hKey)
{
    for (size_t i = 0; i < kRootCount; ++i) {
        if (hKey == kRootKeys[i])
            return i;
    }
    return kRootCount;
}

// The index is not checked; rule out RootIndex's kRootCount result before calling.
LPCWSTR RootName(size_t nRoot)
{
    return kRootNames[nRoot];
}

std::u16string FoldName(const std::u16string& name)
{
    std::u16string folded(name);
    for (auto& c : folded) {
        // Only A to Z change; a letter such as É stays distinct from é.
        if (c >= u'A' && c <= u'Z')
            c = static_cast<WCHAR>(c + (u'a' - u'A'));
    }
    return folded;
}

CRegKey* CRegKey::FindSubkey(const std::u16string& foldedName) const
{
    auto it = m_subkeys.find(foldedName);
    return it == m_subkeys.end() ? nullptr : it->second.get();
}

// An existing key keeps the spelling it was created with. Keys live on the heap, so the reference
// survives later additions.
CRegKey& CRegKey::AddSubkey(const std::u16string& name)
{
    auto& slot = m_subkeys[FoldName(name)];
    if (!slot)
        slot = std::make_unique<CRegKey>(name);
    return *slot;
}

// The pointer leads into the vector, so adding or deleting a value can invalidate it.
CRegValue* CRegKey::FindValue(const std::u16string& name)
{
    for (auto& value : m_values) {
        if (SameName(value.m_strName, name))
            return &value;
    }
    return nullptr;
}

// Overwriting keeps the value's position and its original spelling.
void CRegKey::SetValue(const std::u16string& name, DWORD dwType, std::vector<BYTE> data)
{
    CRegValue* pValue = FindValue(name);
    if (!pValue) {
        m_values.emplace_back();
        pValue = &m_values.back();
        pValue->m_strName = name;
    }
    pValue->m_dwType = dwType;
    pValue->m_data = std::move(data);
}

bool CRegKey::DeleteValue(const std::u16string& name)
{
    for (auto it = m_values.begin(); it != m_values.end(); ++it) {
        if (SameName(it->m_strName, name)) {
            m_values.erase(it);
            return true;
        }
    }
    return false;
}

void CRegistryTree::Clear()
{
    for (auto& root : m_roots) {
        root.m_subkeys.clear();
        root.m_values.clear();
    }
}

bool IsValidKeyName(const std::u16string& name)
{
    return !name.empty() && name.size() <= kMaxKeyNameChars && name.find(kPathSeparator) == std::u16string::npos;
}

// Unlike a key name, a value name may be empty.
bool IsValidValueName(const std::u16string& name)
{
    return name.size() <= kMaxValueNameChars;
}

LONG SplitPath(LPCWSTR lpSubKey, std::vector<std::u16string>& names)
{
    names.clear();
    if (!lpSubKey || !lpSubKey[0])
        return ERROR_SUCCESS;
    std::u16string path(lpSubKey);
    // Drops one separator only: "A\B\" gives A and B, but "A\\" leaves an empty last name and
    // fails.
    if (path.back() == kPathSeparator)
        path.pop_back();
    size_t start = 0;
    for (;;) {
        const size_t end = path.find(kPathSeparator, start);
        std::u16string name = path.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
        // On failure the names accepted so far remain in the output.
        if (!IsValidKeyName(name) || names.size() >= kMaxKeyDepth)
            return ERROR_BAD_PATHNAME;
        names.push_back(std::move(name));
        if (end == std::u16string::npos)
            return ERROR_SUCCESS;
        start = end + 1;
    }
}

}  // namespace orva_registry
