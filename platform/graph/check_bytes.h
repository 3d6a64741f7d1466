// Check bytes, the way the registry names a source filter for a file's first
// bytes: a string of one or more groups "offset,count,mask,value" (offset in
// decimal, negative from the end of the file; count bytes; mask and value in
// hexadecimal, count bytes each, an empty mask meaning all bits). A file
// matches a string when every group matches: the file bytes at the offset
// equal the value in every bit of the mask (bits outside the mask are
// ignored on both sides, so that a value may keep bytes that the mask skips).
#pragma once

#include <cstdio>
#include <vector>

#include "platform/dshow.h"

// The bytes being identified.
class CByteSource
{
public:
    // Copies cb bytes from the offset (negative: from the end); false when
    // any of them lies outside the source.
    virtual bool ReadAt(LONGLONG llOffset, ULONG cb, BYTE* pBuffer) = 0;

protected:
    ~CByteSource() = default;
};

class CMemoryByteSource : public CByteSource
{
public:
    CMemoryByteSource(const BYTE* pData, size_t cbData) : m_pData(pData), m_cbData(cbData) {}
    bool ReadAt(LONGLONG llOffset, ULONG cb, BYTE* pBuffer) override;

private:
    const BYTE* m_pData;
    size_t m_cbData;
};

class CFileByteSource : public CByteSource
{
public:
    CFileByteSource() = default;
    ~CFileByteSource();
    CFileByteSource(const CFileByteSource&) = delete;
    CFileByteSource& operator=(const CFileByteSource&) = delete;

    // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when the file cannot be opened.
    HRESULT Open(LPCWSTR pszFile);
    bool ReadAt(LONGLONG llOffset, ULONG cb, BYTE* pBuffer) override;

private:
    std::FILE* m_pFile = nullptr;
    LONGLONG m_llSize = 0;
};

struct CCheckBytesGroup {
    LONGLONG m_llOffset;
    std::vector<BYTE> m_mask;  // count bytes, 0xFF where the string gives no mask
    std::vector<BYTE> m_value;
};

// E_POINTER for a null string, E_INVALIDARG for one that is not groups of
// four fields as above (or asks for more than kMaxCheckBytes per group).
HRESULT ParseCheckBytes(LPCWSTR pszPattern, std::vector<CCheckBytesGroup>& groups);
// S_OK when the source matches the string, S_FALSE when it does not; the
// parse failures of ParseCheckBytes.
HRESULT MatchCheckBytes(LPCWSTR pszPattern, CByteSource& source);

constexpr ULONG kMaxCheckBytes = 4096;
