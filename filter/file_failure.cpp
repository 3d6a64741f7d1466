#include "filter/file_failure.h"

#include <cerrno>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

namespace {

// The folder part of a name, with either separator; "." for a bare name.
std::string FolderOf(const std::string& utf8Path)
{
    const size_t slash = utf8Path.find_last_of("/\\");
    if (slash == std::string::npos) {
        return ".";
    }
    // "C:\x" and "/x": the root itself.
    return utf8Path.substr(0, slash == 0 || (slash == 2 && utf8Path[1] == ':') ? slash + 1 : slash);
}

bool FolderExists(const std::string& utf8Path)
{
    // The library's own check, so that both builds look as their open did.
    return avio_check(("file:" + FolderOf(utf8Path)).c_str(), 0) >= 0;
}

} // namespace

HRESULT LocalFileFailure(int libraryResult, const std::string& utf8Path)
{
    switch (libraryResult) {
    case AVERROR(ENOENT):
        return HRESULT_FROM_WIN32(FolderExists(utf8Path) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    case AVERROR(ENOTDIR):
        return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    case AVERROR(EACCES):
    case AVERROR(EPERM):
    case AVERROR(EISDIR):
        return E_ACCESSDENIED;
    case AVERROR(ENOMEM):
        return E_OUTOFMEMORY;
    case AVERROR_EXIT:
        return E_ABORT;
    default:
        return VFW_E_UNKNOWN_FILE_TYPE;
    }
}
