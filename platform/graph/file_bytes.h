// The bytes of one local file behind the async file source: positioned reads
// that any thread may make at the same time, and what tests ask of the file:
// reads that fail from a byte offset on (a bad sector) and fewer bytes
// available than the file holds (a file still arriving).
#pragma once

#include <atomic>
#include <memory>

#include "platform/dshow.h"

class CFileBytes
{
public:
    // Opens the file for reading: S_OK, HRESULT_FROM_WIN32 of
    // ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED or ERROR_NO_UNICODE_TRANSLATION
    // (a name that is no UTF-16), E_FAIL for anything else.
    static HRESULT Open(LPCOLESTR pszName, std::unique_ptr<CFileBytes>* ppBytes);
    ~CFileBytes();

    CFileBytes(const CFileBytes&) = delete;
    CFileBytes& operator=(const CFileBytes&) = delete;

    // The file's size, as it was when opened.
    LONGLONG Total() const { return m_llTotal; }
    // The bytes that can be read now, from offset 0: at most Total().
    LONGLONG Available() const;
    // Reads up to cb bytes at llPosition, never past Available(), and says in
    // *pcbRead how many came: S_OK when all did, S_FALSE when the bytes ran
    // out first; HRESULT_FROM_WIN32(ERROR_READ_FAULT) for a read that reaches
    // the failing offset (nothing is read then), or the system's failure.
    HRESULT Read(LONGLONG llPosition, LONG cb, BYTE* pBuffer, LONG* pcbRead) const;

    // ---- behaviour (any time, from any thread) ----
    // Every later read that would touch a byte at or past llOffset fails; a
    // negative offset lets reads succeed again.
    void FailReadsFrom(LONGLONG llOffset);
    // Only the first llAvailable bytes can be read, as of a file whose rest
    // has not arrived; Total() still reports the whole. Negative or past the
    // end: the whole file.
    void SetAvailable(LONGLONG llAvailable);

private:
    CFileBytes(int fd, LONGLONG llTotal);

    const int m_fd;
    const LONGLONG m_llTotal;
    // Set by the test's thread, read by every reader; no lock, since each
    // read takes one value of each.
    std::atomic<LONGLONG> m_llFailFrom;
    std::atomic<LONGLONG> m_llAvailable;
};
