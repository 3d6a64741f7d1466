// The registry layer: keys, values, enumeration, deletion, rights, case
// rules, and the file named by ORVA_REGISTRY.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/registry.h"
#include "platform/linux/test_hooks.h"

namespace {

// Drives the registry calls through thin wrappers and compares result codes and exact bytes. The
// registry is shared by the whole process, so the Registry fixture empties it around each test,
// and handles are held in CKey objects that close on scope exit. RegistryFile builds on that
// fixture: it points the environment variable at a file in a fresh directory, and its tests use
// OrvaTestResetRegistry to drop the in-memory state, so that what is read afterwards must come
// from the file. Some tests also write that file directly or through a forked child.
constexpr char kRegistryVariable[] = "ORVA_REGISTRY";

// Gives the string as registry data: its UTF-16 units in memory order with the terminator
// included. \"x\" becomes 4 bytes, and an empty string 2.
std::vector<BYTE> Bytes(const std::u16string& s)
{
    const auto* p = reinterpret_cast<const BYTE*>(s.c_str());
    return std::vector<BYTE>(p, p + (s.size() + 1) * sizeof(WCHAR));
}

// An open key that closes itself.
struct CKey {
    CKey() = default;
    ~CKey()
    {
        // A failed open leaves the handle null, so there is nothing to close.
        if (m_h)
            RegCloseKey(m_h);
    }
    // Copying is ruled out because two owners would close the same handle twice.
    CKey(const CKey&) = delete;
    CKey& operator=(const CKey&) = delete;
    operator HKEY() const { return m_h; }
    // Lets a CKey stand where the API expects an HKEY* to fill. It does not close a handle already
    // held, so an object should be filled only once.
    HKEY* operator&() { return &m_h; }
    HKEY m_h = nullptr;
};

// Creates or opens a key with full access unless told otherwise; the disposition tells which of
// the two happened.
LONG Create(HKEY hParent, LPCWSTR path, CKey& key, DWORD* pDisposition = nullptr,
            REGSAM sam = KEY_ALL_ACCESS)
{
    return RegCreateKeyExW(hParent, path, 0, nullptr, REG_OPTION_NON_VOLATILE, sam, nullptr, &key, pDisposition);
}

// Passes the vector's size as it is, so a string's terminator has to be in the data already, as
// Bytes puts it.
LONG Set(HKEY hKey, LPCWSTR name, DWORD dwType, const std::vector<BYTE>& data)
{
    return RegSetValueExW(hKey, name, 0, dwType, data.data(), static_cast<DWORD>(data.size()));
}

// Asks twice: first with no buffer, to learn the type and size, then with a buffer of that size.
// If the first call fails, data keeps its old content. For an empty value the second call has no
// bytes to copy and still succeeds.
LONG Get(HKEY hKey, LPCWSTR name, DWORD& dwType, std::vector<BYTE>& data)
{
    DWORD cb = 0;
    LONG result = RegQueryValueExW(hKey, name, nullptr, &dwType, nullptr, &cb);
    if (result != ERROR_SUCCESS)
        return result;
    data.assign(cb, 0);
    return RegQueryValueExW(hKey, name, nullptr, &dwType, data.data(), &cb);
}

// Any failure to open counts as absent, not just ERROR_FILE_NOT_FOUND. The handle is closed on
// return.
bool KeyExists(HKEY hParent, LPCWSTR path)
{
    CKey key;
    return RegOpenKeyExW(hParent, path, 0, KEY_READ, &key) == ERROR_SUCCESS;
}

// Gives each test an empty registry that is held in memory, with no file behind it.
class Registry : public ::testing::Test {
protected:
    void SetUp() override
    {
        unsetenv(kRegistryVariable);
        OrvaTestResetRegistry();
    }
    void TearDown() override
    {
        // Repeated after the test because derived fixtures and tests set the variable again.
        unsetenv(kRegistryVariable);
        OrvaTestResetRegistry();
    }
};

TEST_F(Registry, CreateSetQueryWithSizeQueryAndMoreData)
{
    CKey key;
    DWORD dwDisposition = 0;
    // One call creates all three levels; the disposition describes the last one.
    ASSERT_EQ(Create(HKEY_CLASSES_ROOT, OLESTR("Media Type\\{A}\\{B}"), key, &dwDisposition), ERROR_SUCCESS);
    EXPECT_EQ(dwDisposition, (DWORD)REG_CREATED_NEW_KEY);
    CKey again;
    // A single trailing backslash is ignored, so this opens the same key.
    ASSERT_EQ(Create(HKEY_CLASSES_ROOT, OLESTR("Media Type\\{A}\\{B}\\"), again, &dwDisposition), ERROR_SUCCESS);
    EXPECT_EQ(dwDisposition, (DWORD)REG_OPENED_EXISTING_KEY);

    const std::vector<BYTE> text = Bytes(OLESTR("0,4,,1A45DFA3"));
    ASSERT_EQ(Set(key, OLESTR("0"), REG_SZ, text), ERROR_SUCCESS);
    DWORD dwType = 0, cb = 0;
    ASSERT_EQ(RegQueryValueExW(again, OLESTR("0"), nullptr, &dwType, nullptr, &cb), ERROR_SUCCESS);
    EXPECT_EQ(dwType, (DWORD)REG_SZ);
    EXPECT_EQ(cb, text.size());
    // One byte too small on purpose. The call must fail and still report the full size, which the
    // resize below relies on.
    std::vector<BYTE> buffer(cb - 1);
    cb = static_cast<DWORD>(buffer.size());
    EXPECT_EQ(RegQueryValueExW(again, OLESTR("0"), nullptr, nullptr, buffer.data(), &cb), ERROR_MORE_DATA);
    EXPECT_EQ(cb, text.size());
    buffer.resize(cb);
    ASSERT_EQ(RegQueryValueExW(again, OLESTR("0"), nullptr, nullptr, buffer.data(), &cb), ERROR_SUCCESS);
    EXPECT_EQ(buffer, text);
    EXPECT_EQ(RegQueryValueExW(again, OLESTR("1"), nullptr, nullptr, nullptr, &cb), ERROR_FILE_NOT_FOUND);
    // A data buffer without a size is refused, since the call could not know how much fits.
    EXPECT_EQ(RegQueryValueExW(again, OLESTR("0"), nullptr, nullptr, buffer.data(), nullptr), ERROR_INVALID_PARAMETER);

    // Every type keeps its bytes; null and empty names are the default value.
    const struct {
        LPCWSTR name;
        DWORD dwType;
        std::vector<BYTE> data;
    } values[] = {
        {OLESTR("dword"), REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
        {OLESTR("binary"), REG_BINARY, {0x00, 0xFF, 0x0A, 0x25}},
        {OLESTR("multi"), REG_MULTI_SZ, Bytes(std::u16string(OLESTR("a\0bc\0"), 5))},
        {OLESTR("empty"), REG_BINARY, {}},
        {OLESTR(""), REG_SZ, Bytes(OLESTR("default"))},
    };
    // In the \"multi\" entry the literal gives five units and Bytes adds a sixth, so the list ends
    // in two zeros and takes 12 bytes. The \"empty\" entry checks that a value with no data still
    // exists and keeps its type.
    for (const auto& value : values) {
        ASSERT_EQ(Set(key, value.name, value.dwType, value.data), ERROR_SUCCESS);
        std::vector<BYTE> data;
        ASSERT_EQ(Get(key, value.name, dwType, data), ERROR_SUCCESS);
        EXPECT_EQ(dwType, value.dwType);
        EXPECT_EQ(data, value.data);
    }
    std::vector<BYTE> data;
    // The value was stored under an empty name; a null name must find the same one.
    ASSERT_EQ(Get(key, nullptr, dwType, data), ERROR_SUCCESS);
    EXPECT_EQ(data, Bytes(OLESTR("default")));
}

TEST_F(Registry, NamesCompareCaseInsensitivelyAndKeepTheirCase)
{
    CKey key;
    ASSERT_EQ(Create(HKEY_CLASSES_ROOT, OLESTR("CLSID\\{ABCDEF}\\InprocServer32"), key), ERROR_SUCCESS);
    ASSERT_EQ(Set(key, OLESTR("ThreadingModel"), REG_SZ, Bytes(OLESTR("Both"))), ERROR_SUCCESS);
    // Differs from the name above only in case, so it replaces the data of that value. The first
    // spelling stays, as the enumeration below shows.
    ASSERT_EQ(Set(key, OLESTR("THREADINGMODEL"), REG_SZ, Bytes(OLESTR("Apartment"))), ERROR_SUCCESS);

    CKey other;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, OLESTR("clsid\\{abcdef}\\INPROCSERVER32"), 0, KEY_READ, &other),
              ERROR_SUCCESS);
    DWORD dwType;
    std::vector<BYTE> data;
    ASSERT_EQ(Get(other, OLESTR("threadingmodel"), dwType, data), ERROR_SUCCESS);
    EXPECT_EQ(data, Bytes(OLESTR("Apartment")));

    DWORD cValues = 0;
    ASSERT_EQ(RegQueryInfoKeyW(other, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &cValues, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(cValues, 1u);
    WCHAR name[32];
    // On input this is the buffer's capacity with room for the terminator; on return it is the
    // length without it, such as 14 for \"InprocServer32\".
    DWORD cch = 32;
    ASSERT_EQ(RegEnumValueW(other, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name), OLESTR("ThreadingModel"));

    CKey parent;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, OLESTR("CLSID\\{ABCDEF}"), 0, KEY_READ, &parent), ERROR_SUCCESS);
    cch = 32;
    ASSERT_EQ(RegEnumKeyExW(parent, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name), OLESTR("InprocServer32"));
    EXPECT_EQ(cch, 14u);
}

TEST_F(Registry, EnumerationAndKeyInformation)
{
    CKey key;
    ASSERT_EQ(Create(HKEY_CLASSES_ROOT, OLESTR("Media Type\\{S}"), key), ERROR_SUCCESS);
    // Created out of order and in mixed case. The expected listing is sorted without regard to
    // case, which puts \"A\" before \"b\". Each child handle closes at the end of its pass, and
    // the key remains.
    for (LPCWSTR sub : {OLESTR("b"), OLESTR("A"), OLESTR("Longest name"), OLESTR("c")}) {
        CKey child;
        ASSERT_EQ(Create(key, sub, child), ERROR_SUCCESS);
    }
    ASSERT_EQ(Set(key, OLESTR("1"), REG_SZ, Bytes(OLESTR("second"))), ERROR_SUCCESS);
    ASSERT_EQ(Set(key, OLESTR("0"), REG_SZ, Bytes(OLESTR("first, longer"))), ERROR_SUCCESS);

    std::vector<std::u16string> subkeys;
    WCHAR name[64];
    for (DWORD i = 0;; ++i) {
        // Set anew on each pass because the call overwrites it with the length of the name it
        // returned.
        DWORD cch = 64;
        const LONG result = RegEnumKeyExW(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        ASSERT_EQ(result, ERROR_SUCCESS);
        subkeys.emplace_back(name, cch);
    }
    EXPECT_EQ(subkeys, (std::vector<std::u16string>{OLESTR("A"), OLESTR("b"), OLESTR("c"), OLESTR("Longest name")}));
    DWORD cch = 12;  // "Longest name" needs 13 with its terminator
    // Index 3 is \"Longest name\", the last in sorted order.
    EXPECT_EQ(RegEnumKeyExW(key, 3, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);

    // Values come in creation order, with size queries for their data.
    DWORD dwType = 0, cb = 0;
    cch = 64;
    ASSERT_EQ(RegEnumValueW(key, 0, name, &cch, nullptr, &dwType, nullptr, &cb), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name), OLESTR("1"));
    // \"second\" has 6 characters, so with its terminator it takes 14 bytes.
    EXPECT_EQ(cb, Bytes(OLESTR("second")).size());
    BYTE small[4];
    // Four bytes are too few for \"first, longer\", whose 13 characters and terminator take 28;
    // the failing call reports that size.
    cb = sizeof(small);
    cch = 64;
    EXPECT_EQ(RegEnumValueW(key, 1, name, &cch, nullptr, &dwType, small, &cb), ERROR_MORE_DATA);
    EXPECT_EQ(cb, Bytes(OLESTR("first, longer")).size());
    cch = 64;
    EXPECT_EQ(RegEnumValueW(key, 2, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

    DWORD cSubKeys = 0, cchMaxSubKey = 0, cValues = 0, cchMaxValueName = 0, cbMaxValue = 0;
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &cSubKeys, &cchMaxSubKey, nullptr, &cValues,
                               &cchMaxValueName, &cbMaxValue, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(cSubKeys, 4u);
    // Name lengths leave out the terminator, so a buffer made from them needs one more character.
    // The largest data size, in contrast, is in bytes and includes whatever terminator was stored.
    EXPECT_EQ(cchMaxSubKey, 12u);
    EXPECT_EQ(cValues, 2u);
    EXPECT_EQ(cchMaxValueName, 1u);
    EXPECT_EQ(cbMaxValue, Bytes(OLESTR("first, longer")).size());
}

TEST_F(Registry, DeleteKeyIsNotRecursiveDeleteTreeIs)
{
    {
        // The scope closes this handle before the deletions start.
        CKey leaf;
        ASSERT_EQ(Create(HKEY_CLASSES_ROOT, OLESTR("Media Type\\{M}\\{S}\\leaf"), leaf), ERROR_SUCCESS);
        ASSERT_EQ(Set(leaf, OLESTR("v"), REG_SZ, Bytes(OLESTR("x"))), ERROR_SUCCESS);
    }
    CKey parent;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, OLESTR("Media Type\\{M}"), 0, KEY_ALL_ACCESS, &parent), ERROR_SUCCESS);
    // The key still has a child, so the call is refused and nothing below it is lost.
    EXPECT_EQ(RegDeleteKeyW(parent, OLESTR("{S}")), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, OLESTR("Media Type\\{M}\\{S}\\leaf")));
    // Names both levels in another case, relative to the parent. Once the leaf is gone, its parent
    // has no children and can be deleted next.
    EXPECT_EQ(RegDeleteKeyW(parent, OLESTR("{s}\\LEAF")), ERROR_SUCCESS);  // values go with their key
    EXPECT_EQ(RegDeleteKeyW(parent, OLESTR("{S}")), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(parent, OLESTR("{S}")), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, OLESTR("Media Type\\{none}\\x")), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, OLESTR("Media Type\\{M}")));

    {
        CKey deep;
        ASSERT_EQ(Create(HKEY_CLASSES_ROOT, OLESTR("CLSID\\{C}\\InprocServer32\\more"), deep), ERROR_SUCCESS);
    }
    CKey opened;
    // Kept open across the deletion, to show that a handle to a removed key reports
    // ERROR_KEY_DELETED and not a missing value.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, OLESTR("CLSID\\{C}\\InprocServer32"), 0, KEY_READ, &opened),
              ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, OLESTR("CLSID\\{C}")), ERROR_SUCCESS);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, OLESTR("CLSID\\{C}")));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, OLESTR("CLSID")));
    // A repeated deletion reports that the key is missing; it does not count as success.
    EXPECT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, OLESTR("CLSID\\{C}")), ERROR_FILE_NOT_FOUND);
    // A key that was open when its key went away.
    EXPECT_EQ(RegQueryValueExW(opened, nullptr, nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);

    // Without a subkey, RegDeleteTreeW empties the key and keeps it.
    CKey key;
    ASSERT_EQ(Create(HKEY_CLASSES_ROOT, OLESTR("T\\a\\b"), key), ERROR_SUCCESS);
    CKey t;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, OLESTR("T"), 0, KEY_ALL_ACCESS, &t), ERROR_SUCCESS);
    ASSERT_EQ(Set(t, OLESTR("v"), REG_SZ, Bytes(OLESTR("x"))), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTreeW(t, nullptr), ERROR_SUCCESS);
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, OLESTR("T")));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, OLESTR("T\\a")));
    // The value set above went with the tree, so emptying a key removes its values as well as its
    // subkeys.
    EXPECT_EQ(RegDeleteValueW(t, OLESTR("v")), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(Set(t, OLESTR("w"), REG_SZ, Bytes(OLESTR("x"))), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(t, OLESTR("W")), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(t, OLESTR("w"), nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, RightsHandlesAndPaths)
{
    CKey created;
    ASSERT_EQ(Create(HKEY_CURRENT_USER, OLESTR("Software\\orva"), created), ERROR_SUCCESS);
    // Three handles now refer to one key with different rights. The checks below show that access
    // depends on how a handle was opened, not on the key.
    CKey readOnly, writeOnly;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, OLESTR("Software\\orva"), 0, KEY_READ, &readOnly), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, OLESTR("Software\\orva"), 0, KEY_WRITE, &writeOnly), ERROR_SUCCESS);
    EXPECT_EQ(Set(readOnly, OLESTR("v"), REG_SZ, Bytes(OLESTR("x"))), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteTreeW(readOnly, nullptr), ERROR_ACCESS_DENIED);
    CKey child;
    EXPECT_EQ(Create(readOnly, OLESTR("child"), child), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Set(writeOnly, OLESTR("v"), REG_SZ, Bytes(OLESTR("x"))), ERROR_SUCCESS);
    // The value written through this handle just above can't be read through it, while the
    // read-only handle sees it at once.
    EXPECT_EQ(RegQueryValueExW(writeOnly, OLESTR("v"), nullptr, nullptr, nullptr, nullptr), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegQueryValueExW(readOnly, OLESTR("v"), nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    WCHAR name[8];
    DWORD cch = 8;
    EXPECT_EQ(RegEnumKeyExW(writeOnly, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_ACCESS_DENIED);

    // Roots are separate.
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, OLESTR("Software\\orva")));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, OLESTR("Software")));

    // Starts as a non-null address, so the check below proves that a failed open sets the handle
    // to null.
    HKEY hKey = reinterpret_cast<HKEY>(&cch);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, OLESTR("Nope"), 0, KEY_READ, &hKey), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(hKey, nullptr);
    // Each path has an empty component: at the start, in the middle, or as a backslash alone. A
    // single backslash after a name, by contrast, is accepted.
    for (LPCWSTR bad : {OLESTR("\\Software"), OLESTR("a\\\\b"), OLESTR("\\")})
        EXPECT_EQ(Create(HKEY_CLASSES_ROOT, bad, child), ERROR_BAD_PATHNAME);
    // The limit concerns a single component, here 256 characters without any separator.
    const std::u16string tooLong(256, u'k');
    EXPECT_EQ(Create(HKEY_CLASSES_ROOT, tooLong.c_str(), child), ERROR_BAD_PATHNAME);
    EXPECT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, OLESTR("v"), 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr,
                              &hKey, nullptr),
              ERROR_NOT_SUPPORTED);
    // An empty path would mean the root itself, which can't be deleted.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, OLESTR("")), ERROR_ACCESS_DENIED);

    // A plain HKEY, since it is closed by hand; a CKey would close it once more in its destructor.
    HKEY hClosed;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, OLESTR("Software"), 0, KEY_READ, &hClosed), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(hClosed), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(hClosed), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueExW(hClosed, nullptr, nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
    // Closing a predefined root succeeds and has no lasting effect, so callers need not treat
    // roots specially.
    EXPECT_EQ(RegCloseKey(HKEY_CLASSES_ROOT), ERROR_SUCCESS);
}

TEST_F(Registry, ThreadsCreateAndSetConcurrently)
{
    constexpr int kThreads = 4;
    constexpr int kKeysPerThread = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The number is captured by value because the loop changes it while threads run. The
        // threads share the \"Conc\" parent but write under subkeys of their own, so no value has
        // two writers.
        threads.emplace_back([t] {
            for (int i = 0; i < kKeysPerThread; ++i) {
                const std::string path = "Conc\\" + std::to_string(t) + "\\" + std::to_string(i);
                const std::u16string wide(path.begin(), path.end());
                CKey key;
                // A failure is not reported here; it shows up after the join, when the key or its
                // value can't be read.
                if (Create(HKEY_CLASSES_ROOT, wide.c_str(), key) == ERROR_SUCCESS)
                    Set(key, OLESTR("v"), REG_DWORD, {BYTE(t), BYTE(i), 0, 0});
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kKeysPerThread; ++i) {
            const std::string path = "Conc\\" + std::to_string(t) + "\\" + std::to_string(i);
            const std::u16string wide(path.begin(), path.end());
            CKey key;
            ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, wide.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
            DWORD dwType;
            std::vector<BYTE> data;
            ASSERT_EQ(Get(key, OLESTR("v"), dwType, data), ERROR_SUCCESS);
            // The data carries the indices, so a value that landed under the wrong key is noticed:
            // thread 2, key 7 must hold 02 07 00 00.
            EXPECT_EQ(data, (std::vector<BYTE>{BYTE(t), BYTE(i), 0, 0}));
        }
    }
}

// ---- the registry file --------------------------------------------------------------

class RegistryFile : public Registry {
protected:
    // The base set-up clears the variable, so it has to run before the variable is set. The file
    // itself does not exist yet when a test starts.
    void SetUp() override
    {
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/orva-registry-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_file = m_dir + "/registry.txt";
        Registry::SetUp();
        setenv(kRegistryVariable, m_file.c_str(), 1);
    }
    // Cuts the registry off from the file before removing it. The lock and temporary files may or
    // may not exist, so unlink results are ignored; rmdir succeeds only once the directory is
    // empty.
    void TearDown() override
    {
        Registry::TearDown();
        for (const char* suffix : {"", ".lock", ".tmp"})
            unlink((m_file + suffix).c_str());
        rmdir(m_dir.c_str());
    }
    // Read in binary mode, so that comparisons see the exact bytes.
    std::string FileText() const
    {
        std::ifstream in(m_file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Replaces the whole content. The stream closes on return, so the next registry call finds the
    // complete text.
    void WriteFileText(const std::string& text) const
    {
        std::ofstream out(m_file, std::ios::binary | std::ios::trunc);
        out << text;
    }

    std::string m_dir;
    std::string m_file;
};

TEST_F(RegistryFile, AnyNameAndDataRoundTripThroughTheFile)
{
    // Every byte value once, including zero, newline, quote and percent, which a text format might
    // mishandle.
    std::vector<BYTE> allBytes;
    for (int b = 0; b < 256; ++b)
        allBytes.push_back(static_cast<BYTE>(b));
    // The key name holds a non-ASCII letter, a space, a quote, a percent sign, a control character
    // and an unpaired surrogate, so names must be kept as UTF-16 units without conversion. A
    // backslash appears only in the value name, because in a key path it separates levels.
    const std::u16string oddKey = OLESTR("K\u00E9y \"%\x7F\xD800");
    const std::u16string oddValue = OLESTR("va\\lue \"x\" %20\n\u20AC");
    {
        CKey key;
        ASSERT_EQ(Create(HKEY_CLASSES_ROOT, (OLESTR("Media Type\\") + oddKey).c_str(), key), ERROR_SUCCESS);
        ASSERT_EQ(Set(key, oddValue.c_str(), REG_BINARY, allBytes), ERROR_SUCCESS);
        ASSERT_EQ(Set(key, nullptr, REG_SZ, Bytes(OLESTR("default"))), ERROR_SUCCESS);
        CKey empty;
        ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, OLESTR("Empty\\Key"), empty), ERROR_SUCCESS);
    }

    // Forget the memory: everything must come back from the file.
    OrvaTestResetRegistry();
    CKey key;
    // Case-insensitive lookup must also work on names that were read back from the file.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, (OLESTR("MEDIA TYPE\\") + oddKey).c_str(), 0, KEY_READ, &key),
              ERROR_SUCCESS);
    DWORD dwType;
    std::vector<BYTE> data;
    ASSERT_EQ(Get(key, oddValue.c_str(), dwType, data), ERROR_SUCCESS);
    EXPECT_EQ(dwType, (DWORD)REG_BINARY);
    EXPECT_EQ(data, allBytes);
    ASSERT_EQ(Get(key, OLESTR(""), dwType, data), ERROR_SUCCESS);
    EXPECT_EQ(data, Bytes(OLESTR("default")));
    WCHAR name[64];
    DWORD cch = 64;
    // The binary value was written before the default one and still comes first, so creation order
    // survives the reload along with the name's spelling.
    ASSERT_EQ(RegEnumValueW(key, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, cch), oddValue);
    CKey parent;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, OLESTR("Media Type"), 0, KEY_READ, &parent), ERROR_SUCCESS);
    cch = 64;
    ASSERT_EQ(RegEnumKeyExW(parent, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, cch), oddKey);
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, OLESTR("Empty\\Key")));

    // Deletions persist too.
    ASSERT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, OLESTR("Media Type")), ERROR_SUCCESS);
    // Without this reset the check would only show that the key is gone from memory.
    OrvaTestResetRegistry();
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, OLESTR("Media Type")));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, OLESTR("Empty\\Key")));
}

TEST_F(RegistryFile, TextFormat)
{
    CKey key;
    ASSERT_EQ(Create(HKEY_CLASSES_ROOT, OLESTR("CLSID\\{1}"), key), ERROR_SUCCESS);
    ASSERT_EQ(Set(key, OLESTR("Threading Model"), REG_SZ, Bytes(OLESTR("Bo"))), ERROR_SUCCESS);
    // Each key has its own line with the full path from the root, and a value belongs to the key
    // line above it. A space in a name becomes a percent sign and four hex digits. \"Bo\" is
    // stored as the bytes 42 00 6F 00 00 00, low byte first and with the terminator; the 1 before
    // it is REG_SZ.
    EXPECT_EQ(FileText(),
              "ORVA-REGISTRY 1\n"
              "K \"HKEY_CLASSES_ROOT\"\n"
              "K \"HKEY_CLASSES_ROOT\" \"CLSID\"\n"
              "K \"HKEY_CLASSES_ROOT\" \"CLSID\" \"{1}\"\n"
              "V \"Threading%0020Model\" 1 x42006F000000\n");

    // A file written by hand in the same form is read.
    WriteFileText("ORVA-REGISTRY 1\n"
                  "K \"HKEY_CURRENT_USER\" \"A%0020\" \"b\"\n"
                  "V \"\" 4 x01000000\n");
    // No reset comes between the write and this open, so the changed file must be noticed by
    // itself. The key line names two levels at once, and the missing line for the upper one is no
    // error.
    CKey hand;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, OLESTR("a \\B"), 0, KEY_READ, &hand), ERROR_SUCCESS);
    DWORD dwType;
    std::vector<BYTE> data;
    ASSERT_EQ(Get(hand, nullptr, dwType, data), ERROR_SUCCESS);
    EXPECT_EQ(dwType, (DWORD)REG_DWORD);
    EXPECT_EQ(data, (std::vector<BYTE>{1, 0, 0, 0}));
    // Reading the new text replaces the old state and does not merge with it; the key created at
    // the start is gone.
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, OLESTR("CLSID")));
}

TEST_F(RegistryFile, ChangesOfAnotherProcessAreSeenAndKept)
{
    CKey key;
    ASSERT_EQ(Create(HKEY_CLASSES_ROOT, OLESTR("Shared"), key), ERROR_SUCCESS);
    ASSERT_EQ(Set(key, OLESTR("mine"), REG_SZ, Bytes(OLESTR("1"))), ERROR_SUCCESS);

    // The child writes through its own copy of the registry; the parent then
    // writes without having read in between.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child uses the handle it inherited through fork, together with its own copy of the
        // memory.
        const LONG result = Set(key, OLESTR("theirs"), REG_SZ, Bytes(OLESTR("2")));
        // Leaves at once, so the child neither runs the remaining tests nor the parent's clean-up;
        // the exit code carries the result.
        _exit(result == ERROR_SUCCESS ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // The parent's memory lacks the child's value at this point. Writing it out as it stands would
    // drop \"theirs\", so the file has to be read again before the change is saved.
    ASSERT_EQ(Set(key, OLESTR("later"), REG_SZ, Bytes(OLESTR("3"))), ERROR_SUCCESS);
    DWORD dwType;
    std::vector<BYTE> data;
    EXPECT_EQ(Get(key, OLESTR("theirs"), dwType, data), ERROR_SUCCESS);
    // The handle opened before the reset stays usable; the values it now finds come from the file.
    OrvaTestResetRegistry();
    for (LPCWSTR name : {OLESTR("mine"), OLESTR("theirs"), OLESTR("later")})
        EXPECT_EQ(Get(key, name, dwType, data), ERROR_SUCCESS) << "value lost from the file";
}

TEST_F(RegistryFile, CorruptFileFailsAndIsLeftAlone)
{
    // Each text must be refused as a whole. The entries without a note are an empty file, another
    // version number, a type too large for 32 bits (the maximum is 4294967295), a blank line and
    // an unknown line letter. The repeated value differs in case, which still makes it the same
    // name.
    const std::string corrupt[] = {
        "",
        "ORVA-REGISTRY 2\n",
        "ORVA-REGISTRY 1\nK \"HKEY_CLASSES_ROOT\"",                        // no final newline
        "ORVA-REGISTRY 1\nK \"HKEY_NOWHERE\"\n",                           // unknown root
        "ORVA-REGISTRY 1\nV \"a\" 1 x00\n",                                // value without a key
        "ORVA-REGISTRY 1\nK \"HKEY_CLASSES_ROOT\" \"a b\"\n",              // unescaped space
        "ORVA-REGISTRY 1\nK \"HKEY_CLASSES_ROOT\" \"\"\n",                 // empty key name
        "ORVA-REGISTRY 1\nK \"HKEY_CLASSES_ROOT\" \"a%005C\"\n",           // backslash in a key name
        "ORVA-REGISTRY 1\nK \"HKEY_CLASSES_ROOT\" \"a%00G0\"\n",           // bad escape
        "ORVA-REGISTRY 1\nK \"HKEY_CLASSES_ROOT\"\nV \"a\" 1 x0\n",        // odd hex digits
        "ORVA-REGISTRY 1\nK \"HKEY_CLASSES_ROOT\"\nV \"a\" 99999999999 x\n",
        "ORVA-REGISTRY 1\nK \"HKEY_CLASSES_ROOT\"\nV \"a\" 1 x\nV \"A\" 1 x\n",  // same value twice
        "ORVA-REGISTRY 1\nK \"HKEY_CLASSES_ROOT\"\n\n",
        "ORVA-REGISTRY 1\nX\n",
    };
    for (const std::string& text : corrupt) {
        // Starts each pass without state from the previous text.
        OrvaTestResetRegistry();
        WriteFileText(text);
        CKey key;
        // The empty path opens the root itself, which needs no key in the file; the error can come
        // only from reading the text.
        EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, OLESTR(""), 0, KEY_READ, &key), ERROR_REGISTRY_CORRUPT) << text;
        EXPECT_EQ(Create(HKEY_CLASSES_ROOT, OLESTR("new"), key), ERROR_REGISTRY_CORRUPT) << text;
        // The refused creation must not overwrite the file, so its content can still be inspected
        // or repaired by hand.
        EXPECT_EQ(FileText(), text);
    }
}

TEST_F(RegistryFile, UnwritableFileFailsAndChangesNothing)
{
    // The directory in this path does not exist, so no file can be created there.
    setenv(kRegistryVariable, (m_dir + "/missing-dir/registry.txt").c_str(), 1);
    OrvaTestResetRegistry();
    CKey key;
    EXPECT_EQ(Create(HKEY_CLASSES_ROOT, OLESTR("Lost"), key), ERROR_REGISTRY_IO_FAILED);
    // A change that can't be saved must not remain in memory either, or callers would see a key
    // that disappears with the process.
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, OLESTR("Lost")));
}

}  // namespace
