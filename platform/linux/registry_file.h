// Internal to the layer: the registry file named by ORVA_REGISTRY.
//
// The format is text, one line per key and per value, every name and every
// byte escaped so that anything round-trips:
//   ORVA-REGISTRY 1
//   K "HKEY_CLASSES_ROOT" "CLSID" "{...}"        a key: its root and path
//   V "ThreadingModel" 1 x42006F0074006800       a value of the key above:
//                                                name, type, data in hex
// Inside quotes, printable ASCII other than '"', '%' and '\' stands for
// itself and every other UTF-16 code unit is written %XXXX.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/linux/registry_tree.h"

namespace orva_registry {

// Bounds the file that is read, so a stray huge file fails instead of
// exhausting memory.
constexpr size_t kMaxRegistryFileBytes = 64 * 1024 * 1024;

std::string SerializeRegistry(const CRegistryTree& tree);
// ERROR_REGISTRY_CORRUPT unless the whole text is well formed; the tree is
// filled only on success.
LONG ParseRegistry(const std::string& text, CRegistryTree& tree);

// Which version of the file was last read or written.
struct CFileStamp {
    bool m_bExists = false;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    off_t m_size = 0;
    long long m_mtimeNs = 0;
    long long m_ctimeNs = 0;
    bool operator==(const CFileStamp& other) const;
};

bool IsFileUnchanged(const std::string& path, const CFileStamp& stamp);
// Reads the file (a missing file is an empty registry); on failure the tree
// and the stamp are left as they were.
LONG ReadRegistryFile(const std::string& path, CRegistryTree& tree, CFileStamp& stamp);
// Replaces the file atomically: writes a temporary file beside it and renames it.
LONG WriteRegistryFile(const std::string& path, const CRegistryTree& tree, CFileStamp& stamp);

// An exclusive lock on the lock file beside the registry file, held by a
// writer for its whole read-modify-write.
class CRegistryFileLock {
public:
    explicit CRegistryFileLock(const std::string& registryPath);
    ~CRegistryFileLock();
    CRegistryFileLock(const CRegistryFileLock&) = delete;
    CRegistryFileLock& operator=(const CRegistryFileLock&) = delete;
    bool IsLocked() const { return m_bLocked; }

private:
    int m_fd = -1;
    bool m_bLocked = false;
};

}  // namespace orva_registry
