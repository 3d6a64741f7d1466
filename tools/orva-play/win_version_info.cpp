/*
 * Reads the version resource of the running program and of the module beside it, and prints one
 * line for each. WriteModuleVersions works out the two paths, and VersionText turns a path into
 * either the version text or a short reason for its absence. A missing module therefore still gets
 * its line.
 */
#include "win_version_info.h"

#include <string>
#include <vector>

#include "json_line.h"
#include "platform/dshow.h"

namespace {

constexpr DWORD kPathChars = 32768;
constexpr const char* kModuleName = "ORVASplitter.ax";
// The string values shown, in this order.
constexpr const char* kFields[] = {"FileVersion", "ProductVersion", "ProductName", "FileDescription"};

// "1.0.0.0: FileVersion "1.0.0", ..." or why there is none.
std::string VersionText(const std::vector<WCHAR>& path)
{
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.data(), &handle);
    if (size == 0) {
        return GetLastError() == ERROR_FILE_NOT_FOUND ? "not found" : "no version information";
    }
    // VerQueryValueW returns pointers into this block, so it has to outlive every use of pFixed,
    // pTranslation and pValue.
    std::vector<BYTE> data(size);
    if (!GetFileVersionInfoW(path.data(), 0, size, data.data())) {
        return "no version information";
    }
    VS_FIXEDFILEINFO* pFixed = nullptr;
    UINT cb = 0;
    if (!VerQueryValueW(data.data(), OLESTR("\\"), reinterpret_cast<void**>(&pFixed), &cb) || cb < sizeof *pFixed) {
        return "no fixed version information";
    }
    char numbers[64];
    // Each half of the version holds two 16-bit numbers, the high one first: 0x00010002 and
    // 0x00030004 print as 1.2.3.4.
    std::snprintf(numbers, sizeof numbers, "%u.%u.%u.%u", unsigned(HIWORD(pFixed->dwFileVersionMS)),
                  unsigned(LOWORD(pFixed->dwFileVersionMS)), unsigned(HIWORD(pFixed->dwFileVersionLS)),
                  unsigned(LOWORD(pFixed->dwFileVersionLS)));
    std::string text = numbers;

    // The string table of the first translation the resource lists.
    WORD* pTranslation = nullptr;
    // The length is in bytes here, and at least one pair of language and code page is needed to
    // name the string table.
    if (!VerQueryValueW(data.data(), OLESTR("\\VarFileInfo\\Translation"), reinterpret_cast<void**>(&pTranslation),
                        &cb) ||
        cb < 2 * sizeof(WORD)) {
        return text + ": no string table";
    }
    char block[64];
    // Both numbers are written as four hex digits: language 0x0409 and code page 0x04B0 give the
    // table 040904B0.
    std::snprintf(block, sizeof block, "\\StringFileInfo\\%04X%04X\\", unsigned(pTranslation[0]),
                  unsigned(pTranslation[1]));
    const char* separator = ": ";
    for (const char* field : kFields) {
        WCHAR* pValue = nullptr;
        const std::vector<WCHAR> query = Widen(std::string(block) + field);
        std::string value;
        // A field that the table lacks is still listed, with an empty value between its quotes.
        if (VerQueryValueW(data.data(), query.data(), reinterpret_cast<void**>(&pValue), &cb) && pValue && cb > 0) {
            value = WideToUtf8(pValue);
        }
        text += separator + std::string(field) + " \"" + value + "\"";
        separator = ", ";
    }
    return text;
}

} // namespace

void WriteModuleVersions(FILE* out)
{
    std::vector<WCHAR> self(kPathChars, 0);
    const DWORD n = GetModuleFileNameW(nullptr, self.data(), kPathChars);
    // A return equal to the buffer size means the path was cut short. Nothing is printed then, nor
    // on failure.
    if (n == 0 || n >= kPathChars) {
        return;
    }
    std::fprintf(out, "orva-play.exe %s\n", VersionText(self).c_str());
    // The module in the same folder, as the package installs them.
    std::string folder = WideToUtf8(self.data());
    // The slash is kept with the folder, so the name can be appended directly. Without a slash the
    // folder is empty and the bare module name is looked up.
    const size_t slash = folder.find_last_of("\\/");
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
    std::fprintf(out, "%s %s\n", kModuleName, VersionText(Widen(folder + kModuleName)).c_str());
}
