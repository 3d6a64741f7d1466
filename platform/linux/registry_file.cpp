// The registry file: text form, reading, atomic writing and the writers' lock.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

#include "platform/linux/registry_file.h"

namespace orva_registry {

namespace {

// Turns a registry tree into line-based text and back, and moves that text to and from disk.
// Reading loads the whole file into one string, parses it into a scratch tree and swaps the result
// into the caller's tree; writing serializes the tree, fills a temporary file and renames it into
// place. Both directions hand back a stamp, which IsFileUnchanged later compares with the file on
// disk. Neither direction takes the lock itself, so a writer constructs CRegistryFileLock first
// and keeps it until its write is done.
constexpr char kHeader[] = "ORVA-REGISTRY 1";
constexpr char kTempSuffix[] = ".tmp";
constexpr char kLockSuffix[] = ".lock";
constexpr mode_t kFileMode = 0666;
constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr size_t kReadChunkBytes = 64 * 1024;

// Shared by AppendQuoted and CLineReader::Quoted, so the reader rejects a bare character that the
// writer would have escaped. The range starts at 0x21, so a space inside a name is written %0020.
bool IsLiteral(WCHAR c)
{
    return c >= 0x21 && c <= 0x7E && c != u'"' && c != u'%' && c != u'\\';
}

void AppendQuoted(std::string& out, const std::u16string& s)
{
    out += '"';
    for (WCHAR c : s) {
        if (IsLiteral(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // Highest digit first, always four of them: a backslash, 0x5C, becomes %005C.
            for (int shift = 12; shift >= 0; shift -= 4)
                out += kHexDigits[(c >> shift) & 0xF];
        }
    }
    out += '"';
}

// Writes the key, then its subkeys depth first. The path argument is one shared buffer with the
// quoted path of the current key; each call leaves it as it found it.
void AppendKey(std::string& out, const CRegKey& key, std::string& path)
{
    out += "K ";
    out += path;
    out += '\n';
    for (const auto& value : key.m_values) {
        out += "V ";
        AppendQuoted(out, value.m_strName);
        out += ' ';
        out += std::to_string(value.m_dwType);
        // The x keeps the data token present when a value has no bytes.
        out += " x";
        for (BYTE b : value.m_data) {
            out += kHexDigits[b >> 4];
            out += kHexDigits[b & 0xF];
        }
        out += '\n';
    }
    for (const auto& entry : key.m_subkeys) {
        const size_t length = path.size();
        path += ' ';
        // Takes the name stored in the key, since the map's own key is folded and would lose the
        // original case.
        AppendQuoted(path, entry.second->m_strName);
        AppendKey(out, *entry.second, path);
        // Cuts the child's name off again so that the next sibling starts from this key's path.
        path.resize(length);
    }
}

// Accepts lower-case digits too, though the writer emits upper case; -1 marks any other character.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Reads the tokens of one line, each step consuming its leading space.
class CLineReader {
public:
    // Holds a reference to the text, which must outlive the reader. The end position is exclusive
    // and is that of the newline.
    CLineReader(const std::string& text, size_t begin, size_t end) : m_text(text), m_pos(begin), m_end(end) {}

    bool AtEnd() const { return m_pos == m_end; }
    bool Space()
    {
        if (m_pos >= m_end || m_text[m_pos] != ' ')
            return false;
        ++m_pos;
        return true;
    }
    bool Quoted(std::u16string& s)
    {
        s.clear();
        if (m_pos >= m_end || m_text[m_pos] != '"')
            return false;
        for (++m_pos; m_pos < m_end; ++m_pos) {
            const char c = m_text[m_pos];
            if (c == '"') {
                ++m_pos;
                return true;
            }
            if (c == '%') {
                // The percent sign and its four digits must all lie before the end of the line.
                if (m_end - m_pos < 5)
                    return false;
                WCHAR unit = 0;
                for (int i = 1; i <= 4; ++i) {
                    const int digit = HexValue(m_text[m_pos + i]);
                    if (digit < 0)
                        return false;
                    unit = static_cast<WCHAR>((unit << 4) | digit);
                }
                s += unit;
                // Skips four characters; the loop's own increment covers the fifth.
                m_pos += 4;
            } else if (IsLiteral(static_cast<unsigned char>(c))) {
                s += static_cast<WCHAR>(c);
            } else {
                return false;
            }
        }
        // The line ended before a closing quote.
        return false;
    }
    bool Number(DWORD& value)
    {
        const size_t start = m_pos;
        unsigned long long n = 0;
        while (m_pos < m_end && m_text[m_pos] >= '0' && m_text[m_pos] <= '9') {
            n = n * 10 + static_cast<unsigned>(m_text[m_pos] - '0');
            // Checked after every digit, so the 64-bit sum cannot overflow: 4294967295 passes and
            // 4294967296 fails.
            if (n > 0xFFFFFFFFull)
                return false;
            ++m_pos;
        }
        value = static_cast<DWORD>(n);
        return m_pos > start;
    }
    bool Hex(std::vector<BYTE>& data)
    {
        data.clear();
        if (m_pos >= m_end || m_text[m_pos] != 'x')
            return false;
        ++m_pos;
        while (m_pos < m_end && m_text[m_pos] != ' ') {
            // An odd digit count fails here with one character left. Data of exactly
            // kMaxValueDataBytes is still accepted, because the loop ends before this test.
            if (m_end - m_pos < 2 || data.size() >= kMaxValueDataBytes)
                return false;
            const int hi = HexValue(m_text[m_pos]);
            const int lo = HexValue(m_text[m_pos + 1]);
            if (hi < 0 || lo < 0)
                return false;
            data.push_back(static_cast<BYTE>((hi << 4) | lo));
            m_pos += 2;
        }
        return true;
    }

private:
    const std::string& m_text;
    size_t m_pos;
    const size_t m_end;
};

// Makes the named key the current one for the value lines that follow. Missing parents are created
// on the way, and a key named twice is simply selected again. Root names must match exactly,
// including case.
bool ParseKeyLine(CLineReader& line, CRegistryTree& tree, CRegKey*& pKey)
{
    std::u16string name;
    if (!line.Space() || !line.Quoted(name))
        return false;
    size_t nRoot = 0;
    while (nRoot < kRootCount && name != RootName(nRoot))
        ++nRoot;
    if (nRoot == kRootCount)
        return false;
    pKey = &tree.m_roots[nRoot];
    for (size_t depth = 0; !line.AtEnd(); ++depth) {
        if (!line.Space() || !line.Quoted(name) || !IsValidKeyName(name) || depth >= kMaxKeyDepth)
            return false;
        pKey = &pKey->AddSubkey(name);
    }
    return true;
}

// Tokens are consumed strictly left to right by the short-circuit chain, so the order of the tests
// is the line's grammar. A value line before any key line fails on the null key, and a name
// already present, ignoring ASCII case, is refused instead of overwriting the earlier value.
bool ParseValueLine(CLineReader& line, CRegKey* pKey)
{
    std::u16string name;
    DWORD dwType;
    std::vector<BYTE> data;
    if (!pKey || !line.Space() || !line.Quoted(name) || !IsValidValueName(name) || !line.Space() ||
        !line.Number(dwType) || !line.Space() || !line.Hex(data) || !line.AtEnd() || pKey->FindValue(name))
        return false;
    pKey->SetValue(name, dwType, std::move(data));
    return true;
}

CFileStamp StampOf(const struct stat& st)
{
    CFileStamp stamp;
    stamp.m_bExists = true;
    stamp.m_device = st.st_dev;
    stamp.m_inode = st.st_ino;
    stamp.m_size = st.st_size;
    // Seconds and nanoseconds are joined into one number: 2 s and 5 ns give 2000000005.
    stamp.m_mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    stamp.m_ctimeNs = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
    return stamp;
}

// write may accept only part of the text, so each round continues from what is done. An
// interrupted call is retried; a zero result counts as failure, which keeps the loop from
// spinning.
bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool CFileStamp::operator==(const CFileStamp& other) const
{
    // With a file missing on either side the other fields mean nothing; two missing files are
    // equal.
    if (!m_bExists || !other.m_bExists)
        return m_bExists == other.m_bExists;
    return m_device == other.m_device && m_inode == other.m_inode && m_size == other.m_size &&
           m_mtimeNs == other.m_mtimeNs && m_ctimeNs == other.m_ctimeNs;
}

std::string SerializeRegistry(const CRegistryTree& tree)
{
    std::string out = kHeader;
    out += '\n';
    for (size_t i = 0; i < kRootCount; ++i) {
        // An empty root needs no line, because parsing starts with all roots present and empty.
        if (tree.m_roots[i].IsEmpty())
            continue;
        std::string path;
        AppendQuoted(path, RootName(i));
        AppendKey(out, tree.m_roots[i], path);
    }
    return out;
}

LONG ParseRegistry(const std::string& text, CRegistryTree& tree)
{
    const std::string header = std::string(kHeader) + '\n';
    // The newline is part of the comparison, so a longer first line fails, and so does an empty
    // file.
    if (text.compare(0, header.size(), header) != 0)
        return ERROR_REGISTRY_CORRUPT;
    CRegistryTree parsed;
    CRegKey* pKey = nullptr;
    size_t pos = header.size();
    while (pos < text.size()) {
        const size_t end = text.find('\n', pos);
        // Every line must end in a newline, so a file cut off in mid-line is rejected, as is a
        // blank line.
        if (end == std::string::npos || end == pos)
            return ERROR_REGISTRY_CORRUPT;
        CLineReader line(text, pos + 1, end);
        const char kind = text[pos];
        if (kind == 'K') {
            if (!ParseKeyLine(line, parsed, pKey))
                return ERROR_REGISTRY_CORRUPT;
        } else if (kind != 'V' || !ParseValueLine(line, pKey)) {
            return ERROR_REGISTRY_CORRUPT;
        }
        pos = end + 1;
    }
    // Swaps contents and leaves the root objects in place, so pointers to roots stay valid. The
    // old subkeys are destroyed with the scratch tree on return, and pointers to them dangle.
    for (size_t i = 0; i < kRootCount; ++i) {
        std::swap(tree.m_roots[i].m_subkeys, parsed.m_roots[i].m_subkeys);
        std::swap(tree.m_roots[i].m_values, parsed.m_roots[i].m_values);
    }
    return ERROR_SUCCESS;
}

bool IsFileUnchanged(const std::string& path, const CFileStamp& stamp)
{
    struct stat st;
    // A stat failure other than a missing file counts as changed.
    if (stat(path.c_str(), &st) != 0)
        return errno == ENOENT && !stamp.m_bExists;
    return StampOf(st) == stamp;
}

LONG ReadRegistryFile(const std::string& path, CRegistryTree& tree, CFileStamp& stamp)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT)
            return ERROR_REGISTRY_IO_FAILED;
        tree.Clear();
        stamp = CFileStamp();
        return ERROR_SUCCESS;
    }
    struct stat st;
    std::string text;
    LONG result = ERROR_SUCCESS;
    // Taken from the open descriptor, so it describes the file being read even if the path is
    // replaced meanwhile, and before reading, so a later change does not end up in the stamp.
    if (fstat(fd, &st) != 0) {
        result = ERROR_REGISTRY_IO_FAILED;
    } else if (static_cast<unsigned long long>(st.st_size) > kMaxRegistryFileBytes) {
        result = ERROR_REGISTRY_CORRUPT;
    } else {
        char chunk[kReadChunkBytes];
        for (;;) {
            const ssize_t n = read(fd, chunk, sizeof(chunk));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                result = ERROR_REGISTRY_IO_FAILED;
                break;
            }
            if (n == 0)
                break;
            text.append(chunk, static_cast<size_t>(n));
            // Checked again while reading, since the file can grow after fstat.
            if (text.size() > kMaxRegistryFileBytes) {
                result = ERROR_REGISTRY_CORRUPT;
                break;
            }
        }
    }
    close(fd);
    if (result == ERROR_SUCCESS)
        result = ParseRegistry(text, tree);
    if (result == ERROR_SUCCESS)
        stamp = StampOf(st);
    return result;
}

LONG WriteRegistryFile(const std::string& path, const CRegistryTree& tree, CFileStamp& stamp)
{
    // Same directory, so the rename stays within one file system. The name is fixed, so two
    // writers without the lock would overwrite each other's temporary file.
    const std::string tempPath = path + kTempSuffix;
    const int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kFileMode);
    if (fd < 0)
        return ERROR_REGISTRY_IO_FAILED;
    bool bWritten = WriteAll(fd, SerializeRegistry(tree));
    // close comes first in the condition so that it runs even after a failed write; its own error
    // also counts.
    bWritten = close(fd) == 0 && bWritten;
    if (!bWritten || rename(tempPath.c_str(), path.c_str()) != 0) {
        unlink(tempPath.c_str());
        return ERROR_REGISTRY_IO_FAILED;
    }
    // Stamped after the rename, which changes the file's status time; the
    // writers' lock keeps anyone else from replacing it meanwhile.
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return ERROR_REGISTRY_IO_FAILED;
    stamp = StampOf(st);
    return ERROR_SUCCESS;
}

// Blocks until the lock is granted; failure shows only through IsLocked. The lock sits on a
// separate file because each write replaces the registry file, and a lock on the old one would not
// stop a writer opening the new one.
CRegistryFileLock::CRegistryFileLock(const std::string& registryPath)
{
    m_fd = open((registryPath + kLockSuffix).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kFileMode);
    if (m_fd < 0)
        return;
    int result;
    do
        result = flock(m_fd, LOCK_EX);
    while (result != 0 && errno == EINTR);
    m_bLocked = result == 0;
}

CRegistryFileLock::~CRegistryFileLock()
{
    // No explicit unlock is needed: flock's lock ends when the last descriptor for this open file
    // is closed.
    if (m_fd >= 0)
        close(m_fd);
}

}  // namespace orva_registry
