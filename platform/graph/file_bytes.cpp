/*
 * Reads byte ranges of one regular file through a descriptor that the object owns from Open to its
 * destructor. Open converts the UTF-16 name to UTF-8 and takes the size once. Each Read first cuts
 * its range to the available bytes, then tests the rest against the failing offset, and only then
 * goes to the file. Both limits are atomics and the reads carry their own position, so threads
 * share no file pointer and need no lock.
 */
#include "platform/graph/file_bytes.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/unknown.h"

namespace {

// No failing offset: every read reaches the file.
constexpr LONGLONG kNeverFail = LLONG_MAX;

// UTF-16 to UTF-8 for open(2); false for a lone surrogate.
bool WideToUtf8(LPCOLESTR pszName, std::string* pUtf8)
{
    for (const WCHAR* p = pszName; *p != 0; p++) {
        char32_t c = *p;
        if (c >= 0xD800 && c <= 0xDBFF) {
            // Looking one character ahead stays within the string, as the terminator comes at the
            // latest there; being below 0xDC00, it also makes a high surrogate at the end fail.
            if (p[1] < 0xDC00 || p[1] > 0xDFFF)
                return false;
            // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(p[1]) - 0xDC00);
            p++;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        if (c < 0x80) {
            pUtf8->push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            // U+00E9 becomes C3 A9: the top bits, 3, go into the lead byte and the low six, 0x29,
            // into the second.
            pUtf8->push_back(static_cast<char>(0xC0 | (c >> 6)));
            pUtf8->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            pUtf8->push_back(static_cast<char>(0xE0 | (c >> 12)));
            pUtf8->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            pUtf8->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            pUtf8->push_back(static_cast<char>(0xF0 | (c >> 18)));
            pUtf8->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            pUtf8->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            pUtf8->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return true;
}

HRESULT FromErrno(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    case EACCES:
    case EPERM:
        return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    default:
        return E_FAIL;
    }
}

}  // namespace

HRESULT CFileBytes::Open(LPCOLESTR pszName, std::unique_ptr<CFileBytes>* ppBytes)
{
    CheckPointer(pszName, E_POINTER);
    CheckPointer(ppBytes, E_POINTER);
    std::string utf8;
    if (!WideToUtf8(pszName, &utf8))
        return HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION);
    const int fd = open(utf8.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return FromErrno(errno);
    struct stat st = {};
    // Opening a directory for reading succeeds on Linux, so it has to be caught here. The zeroed
    // st makes a failed fstat come out as E_FAIL.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const HRESULT hr = S_ISDIR(st.st_mode) ? HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED) : E_FAIL;
        close(fd);
        return hr;
    }
    // On success the object owns fd and closes it; until then each failing path must close it
    // itself.
    ppBytes->reset(new (std::nothrow) CFileBytes(fd, static_cast<LONGLONG>(st.st_size)));
    if (!*ppBytes) {
        close(fd);
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

CFileBytes::CFileBytes(int fd, LONGLONG llTotal)
    : m_fd(fd), m_llTotal(llTotal), m_llFailFrom(kNeverFail), m_llAvailable(llTotal)
{
}

CFileBytes::~CFileBytes()
{
    close(m_fd);
}

LONGLONG CFileBytes::Available() const
{
    return m_llAvailable.load();
}

HRESULT CFileBytes::Read(LONGLONG llPosition, LONG cb, BYTE* pBuffer, LONG* pcbRead) const
{
    CheckPointer(pcbRead, E_POINTER);
    *pcbRead = 0;
    if (llPosition < 0 || cb < 0)
        return E_INVALIDARG;
    if (cb > 0 && pBuffer == nullptr)
        return E_POINTER;
    const LONGLONG llAvailable = Available();
    // With 1000 bytes available, 200 asked at 900 become 100, and any number asked at 1000 or
    // beyond becomes 0.
    const LONGLONG llWanted = llPosition >= llAvailable ? 0 : std::min<LONGLONG>(cb, llAvailable - llPosition);
    // The end of the range is exclusive: with a failing offset of 1000, 100 bytes at 900 succeed
    // and 101 fail. Bytes already cut off above do not count.
    if (llWanted > 0 && llPosition + llWanted > m_llFailFrom.load())
        return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
    LONGLONG llDone = 0;
    // pread may return fewer bytes than asked, so the loop goes on from where it stopped; an
    // interrupted call is simply made again.
    while (llDone < llWanted) {
        const ssize_t n = pread(m_fd, pBuffer + llDone, static_cast<size_t>(llWanted - llDone),
                                static_cast<off_t>(llPosition + llDone));
        if (n < 0 && errno == EINTR)
            continue;
        // *pcbRead is still 0 here, even if earlier turns of the loop put bytes into the buffer.
        if (n < 0)
            return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
        // The file has become shorter than it was when opened; the read ends short, with S_FALSE.
        if (n == 0)
            break;
        llDone += n;
    }
    *pcbRead = static_cast<LONG>(llDone);
    // Compared with the cb asked for and not the reduced llWanted, so a range cut at the available
    // end gives S_FALSE, while a request for 0 bytes gives S_OK.
    return llDone == cb ? S_OK : S_FALSE;
}

void CFileBytes::FailReadsFrom(LONGLONG llOffset)
{
    m_llFailFrom = llOffset < 0 ? kNeverFail : llOffset;
}

void CFileBytes::SetAvailable(LONGLONG llAvailable)
{
    m_llAvailable = llAvailable < 0 || llAvailable > m_llTotal ? m_llTotal : llAvailable;
}
