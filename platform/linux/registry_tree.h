// Internal to the layer: the registry's keys and values in memory, and the
// rules for names and paths.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/registry.h"

namespace orva_registry {

constexpr size_t kMaxKeyNameChars = 255;
constexpr size_t kMaxValueNameChars = 16383;
constexpr size_t kMaxKeyDepth = 512;
constexpr size_t kMaxValueDataBytes = 1024 * 1024;
constexpr WCHAR kPathSeparator = u'\\';

// HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS.
constexpr size_t kRootCount = 4;
// The root's index for a predefined key, or kRootCount for any other handle.
size_t RootIndex(HKEY hKey);
LPCWSTR RootName(size_t nRoot);

// Names compare with ASCII letters folded to lower case.
std::u16string FoldName(const std::u16string& name);

struct CRegValue {
    std::u16string m_strName;
    DWORD m_dwType = REG_NONE;
    std::vector<BYTE> m_data;
};

class CRegKey {
public:
    explicit CRegKey(std::u16string name = std::u16string()) : m_strName(std::move(name)) {}

    CRegKey* FindSubkey(const std::u16string& foldedName) const;
    // Returns the subkey, creating it under the given (unfolded) name if needed.
    CRegKey& AddSubkey(const std::u16string& name);
    CRegValue* FindValue(const std::u16string& name);
    void SetValue(const std::u16string& name, DWORD dwType, std::vector<BYTE> data);
    bool DeleteValue(const std::u16string& name);
    bool IsEmpty() const { return m_subkeys.empty() && m_values.empty(); }

    std::u16string m_strName;
    std::map<std::u16string, std::unique_ptr<CRegKey>> m_subkeys;  // by folded name
    std::vector<CRegValue> m_values;                                 // in creation order
};

struct CRegistryTree {
    CRegKey m_roots[kRootCount];
    void Clear();
};

bool IsValidKeyName(const std::u16string& name);
bool IsValidValueName(const std::u16string& name);

// Splits a subkey path into its names. Null or empty means the key itself;
// a trailing backslash is ignored; a leading one, an empty or overlong name
// give ERROR_BAD_PATHNAME.
LONG SplitPath(LPCWSTR lpSubKey, std::vector<std::u16string>& names);

}  // namespace orva_registry
