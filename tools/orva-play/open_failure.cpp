#include "open_failure.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr char kNoSuchFile[] = "no such file";
constexpr char kPermissionDenied[] = "permission denied";
constexpr char kDirectory[] = "a directory";
constexpr char kNotRegular[] = "not a regular file";
constexpr char kUnreadable[] = "cannot be read";
// What the filter's Load says of a file that is not media, and what a graph's
// AddSourceFilter says when no source filter takes the file (vfwmsgs.h values).
constexpr HRESULT kUnknownFileType = HRESULT(0x80040240);
constexpr HRESULT kUnsupportedStream = HRESULT(0x80040265);
// What a source pin's Connect says when the downstream pin took none of its types.
constexpr HRESULT kNoAcceptableTypes = HRESULT(0x80040207);
// What the filter's Load says of a URL: HRESULT_FROM_WIN32 of
// ERROR_CONNECTION_REFUSED, ERROR_TIMEOUT and ERROR_FILE_NOT_FOUND, and
// E_ACCESSDENIED and E_ABORT (winerror.h values).
constexpr HRESULT kCannotConnect = HRESULT(0x800704C9);
constexpr HRESULT kTimedOut = HRESULT(0x800705B4);
constexpr HRESULT kNotFound = HRESULT(0x80070002);
constexpr HRESULT kAccessDenied = HRESULT(0x80070005);
constexpr HRESULT kAborted = HRESULT(0x80004004);

// "scheme://": letters, digits, '+', '-' and '.' after a letter (RFC 3986),
// more than one of them (a drive letter is no scheme).
bool IsUrl(const std::string& name)
{
    const size_t end = name.find("://");
    if (end == std::string::npos || end < 2 || !std::isalpha(static_cast<unsigned char>(name[0]))) {
        return false;
    }
    for (size_t i = 0; i < end; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

#ifdef _WIN32
const char* ProblemOfError(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE:
        return kNoSuchFile;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return kPermissionDenied;
    default:
        return kUnreadable;
    }
}
#else
const char* ProblemOfErrno(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return kNoSuchFile;
    case EACCES:
    case EPERM:
        return kPermissionDenied;
    case EISDIR:
        return kDirectory;
    default:
        return kUnreadable;
    }
}
#endif

} // namespace

const char* FileProblem(const std::string& file)
{
    if (file.empty()) {
        return kNoSuchFile;
    }
    if (IsUrl(file)) {
        return nullptr;
    }
#ifdef _WIN32
    const int n = MultiByteToWideChar(CP_UTF8, 0, file.c_str(), -1, nullptr, 0);
    if (n <= 0) {
        return kNoSuchFile;
    }
    std::vector<WCHAR> name(size_t(n), 0);
    MultiByteToWideChar(CP_UTF8, 0, file.c_str(), -1, name.data(), n);
    const DWORD attributes = GetFileAttributesW(name.data());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return ProblemOfError(GetLastError());
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        return kDirectory;
    }
    // The filter shares the file as a player would: others may read and write it.
    const HANDLE hFile = CreateFileW(name.data(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        return ProblemOfError(GetLastError());
    }
    CloseHandle(hFile);
    return nullptr;
#else
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return ProblemOfErrno(errno);
    }
    struct stat st {};
    const bool bStat = fstat(fd, &st) == 0;
    close(fd);
    if (!bStat) {
        return kUnreadable;
    }
    if (S_ISDIR(st.st_mode)) {
        return kDirectory;
    }
    // A pipe or a device would be read by nothing but the file protocol's
    // own rules; the filter is for files.
    if (!S_ISREG(st.st_mode)) {
        return kNotRegular;
    }
    return nullptr;
#endif
}

std::string OpenFailureReason(HRESULT hr)
{
    switch (hr) {
    case kUnknownFileType: // what Load says for a file that libavformat cannot open
    case E_FAIL:           // and what custom I/O and a name it refuses say
        return "not a media file the library can read";
    case E_OUTOFMEMORY:
        return "out of memory";
    case kUnsupportedStream:
        return "no registered source filter takes this file";
    case kCannotConnect:
        return "cannot connect";
    case kTimedOut:
        return "timed out";
    case kNotFound:
        return "no such file on the server";
    case kAccessDenied:
        return "permission denied";
    case kAborted:
        return "aborted";
    default: {
        char text[64];
        std::snprintf(text, sizeof text, "cannot open the file (0x%08X)", unsigned(hr));
        return text;
    }
    }
}

std::string ConnectFailureReason(HRESULT hr)
{
    return hr == kUnsupportedStream || hr == kNoAcceptableTypes ? OpenFailureReason(E_FAIL) : OpenFailureReason(hr);
}
