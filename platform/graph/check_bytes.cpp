/*
 * Turns a check-byte string into offset, mask and value groups and compares them with bytes read
 * from memory or from a file. MatchCheckBytes has the whole string parsed before it touches the
 * source, so a malformed group is reported even when an earlier one would not match. It then reads
 * and compares group by group, giving up at the first that fails. Both sources resolve negative
 * offsets against their size; a file source must be opened before it can be read.
 */
#include "platform/graph/check_bytes.h"
#include "platform/common/wide_string.h"

#include <limits>
#include <string>

namespace {


constexpr size_t kFieldsPerGroup = 4;
constexpr int kDecimalBase = 10;
constexpr int kHexDigitsPerByte = 2;

bool IsBlank(WCHAR ch)
{
    return ch == WCHAR(' ') || ch == WCHAR('\t');
}

WString Trimmed(const WString& field)
{
    size_t first = 0;
    size_t last = field.size();
    while (first < last && IsBlank(field[first]))
        first++;
    while (last > first && IsBlank(field[last - 1]))
        last--;
    return field.substr(first, last - first);
}

// The result holds one field more than there are commas, so text without any still gives one field
// and a trailing comma gives an empty last one.
std::vector<WString> SplitFields(const WString& text)
{
    std::vector<WString> fields;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(WCHAR(','), start);
        fields.push_back(Trimmed(text.substr(start, comma == WString::npos ? WString::npos : comma - start)));
        if (comma == WString::npos)
            return fields;
        start = comma + 1;
    }
}

// Takes an optional minus sign and then digits alone, with no plus sign; llValue is written just
// on success.
bool ParseDecimal(const WString& field, LONGLONG& llValue)
{
    size_t i = 0;
    const bool bNegative = !field.empty() && field[0] == WCHAR('-');
    if (bNegative)
        i++;
    if (i == field.size())
        return false;
    LONGLONG llMagnitude = 0;
    for (; i < field.size(); i++) {
        const WCHAR ch = field[i];
        if (ch < WCHAR('0') || ch > WCHAR('9'))
            return false;
        const int digit = static_cast<int>(ch - WCHAR('0'));
        // Tested before multiplying, since signed overflow is undefined. With 922337203685477580
        // so far, digit 7 passes and gives the largest LONGLONG, while digit 8 lowers the limit to
        // 922337203685477579 and is refused. The most negative LONGLONG is therefore refused too,
        // and negating the magnitude below cannot overflow.
        if (llMagnitude > (std::numeric_limits<LONGLONG>::max() - digit) / kDecimalBase)
            return false;
        llMagnitude = llMagnitude * kDecimalBase + digit;
    }
    llValue = bNegative ? -llMagnitude : llMagnitude;
    return true;
}

int HexDigit(WCHAR ch)
{
    if (ch >= WCHAR('0') && ch <= WCHAR('9'))
        return static_cast<int>(ch - WCHAR('0'));
    if (ch >= WCHAR('a') && ch <= WCHAR('f'))
        return static_cast<int>(ch - WCHAR('a')) + 10;
    if (ch >= WCHAR('A') && ch <= WCHAR('F'))
        return static_cast<int>(ch - WCHAR('A')) + 10;
    return -1;
}

bool ParseHexBytes(const WString& field, size_t cb, std::vector<BYTE>& bytes)
{
    // The exact length keeps both digit reads below in range.
    if (field.size() != cb * kHexDigitsPerByte)
        return false;
    bytes.resize(cb);
    for (size_t i = 0; i < cb; i++) {
        const int high = HexDigit(field[i * kHexDigitsPerByte]);
        const int low = HexDigit(field[i * kHexDigitsPerByte + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes[i] = static_cast<BYTE>(high * 16 + low);
    }
    return true;
}

bool ParseGroup(const WString* pFields, CCheckBytesGroup& group)
{
    LONGLONG llCount = 0;
    if (!ParseDecimal(pFields[0], group.m_llOffset) || !ParseDecimal(pFields[1], llCount))
        return false;
    // Bounds the count before it sizes the vectors; zero is refused, so a parsed group compares at
    // least one byte.
    if (llCount <= 0 || llCount > static_cast<LONGLONG>(kMaxCheckBytes))
        return false;
    const size_t cb = static_cast<size_t>(llCount);
    if (pFields[2].empty())
        group.m_mask.assign(cb, 0xFF);
    else if (!ParseHexBytes(pFields[2], cb, group.m_mask))
        return false;
    return ParseHexBytes(pFields[3], cb, group.m_value);
}

}  // namespace

bool CMemoryByteSource::ReadAt(LONGLONG llOffset, ULONG cb, BYTE* pBuffer)
{
    const LONGLONG llSize = static_cast<LONGLONG>(m_cbData);
    // In 100 bytes, offset -4 becomes 96 and a read of 4 just fits; -101 becomes -1 and is
    // refused. Comparing cb with what is left avoids a sum that could overflow.
    const LONGLONG llStart = llOffset >= 0 ? llOffset : llSize + llOffset;
    if (llStart < 0 || llStart > llSize || static_cast<LONGLONG>(cb) > llSize - llStart)
        return false;
    std::memcpy(pBuffer, m_pData + llStart, cb);
    return true;
}

CFileByteSource::~CFileByteSource()
{
    if (m_pFile != nullptr)
        std::fclose(m_pFile);
}

HRESULT CFileByteSource::Open(LPCWSTR pszFile)
{
    if (pszFile == nullptr)
        return E_POINTER;
    // With -1 as the length, the count includes the terminating null, which is cut off again after
    // the conversion.
    const int cbPath = WideCharToMultiByte(CP_UTF8, 0, pszFile, -1, nullptr, 0, nullptr, nullptr);
    if (cbPath <= 0)
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    std::string path(static_cast<size_t>(cbPath), '\0');
    WideCharToMultiByte(CP_UTF8, 0, pszFile, -1, &path[0], cbPath, nullptr, nullptr);
    path.resize(static_cast<size_t>(cbPath) - 1);
    // A second Open drops the earlier file, even if the new one then cannot be opened.
    if (m_pFile != nullptr)
        std::fclose(m_pFile);
    m_pFile = std::fopen(path.c_str(), "rb");
    if (m_pFile == nullptr)
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    if (fseeko(m_pFile, 0, SEEK_END) != 0 || (m_llSize = ftello(m_pFile)) < 0) {
        std::fclose(m_pFile);
        m_pFile = nullptr;
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    return S_OK;
}

bool CFileByteSource::ReadAt(LONGLONG llOffset, ULONG cb, BYTE* pBuffer)
{
    if (m_pFile == nullptr)
        return false;
    const LONGLONG llStart = llOffset >= 0 ? llOffset : m_llSize + llOffset;
    if (llStart < 0 || llStart > m_llSize || static_cast<LONGLONG>(cb) > m_llSize - llStart)
        return false;
    // Open leaves the position at the end and earlier reads move it, so seek every time.
    if (fseeko(m_pFile, static_cast<off_t>(llStart), SEEK_SET) != 0)
        return false;
    return std::fread(pBuffer, 1, cb, m_pFile) == cb;
}

HRESULT ParseCheckBytes(LPCWSTR pszPattern, std::vector<CCheckBytesGroup>& groups)
{
    if (pszPattern == nullptr)
        return E_POINTER;
    const std::vector<WString> fields = SplitFields(pszPattern);
    if (fields.size() % kFieldsPerGroup != 0)
        return E_INVALIDARG;
    std::vector<CCheckBytesGroup> parsed(fields.size() / kFieldsPerGroup);
    for (size_t i = 0; i < parsed.size(); i++) {
        if (!ParseGroup(&fields[i * kFieldsPerGroup], parsed[i]))
            return E_INVALIDARG;
    }
    // Handed over once all groups have parsed, so a failure leaves the caller's groups as they
    // were.
    groups = std::move(parsed);
    return S_OK;
}

HRESULT MatchCheckBytes(LPCWSTR pszPattern, CByteSource& source)
{
    std::vector<CCheckBytesGroup> groups;
    const HRESULT hr = ParseCheckBytes(pszPattern, groups);
    if (FAILED(hr))
        return hr;
    std::vector<BYTE> bytes;
    for (const CCheckBytesGroup& group : groups) {
        bytes.resize(group.m_value.size());
        if (!source.ReadAt(group.m_llOffset, static_cast<ULONG>(bytes.size()), bytes.data()))
            return S_FALSE;
        for (size_t i = 0; i < bytes.size(); i++) {
            // With mask F0 and value 4D, file byte 42 matches, as both sides reduce to 40.
            if ((bytes[i] & group.m_mask[i]) != (group.m_value[i] & group.m_mask[i]))
                return S_FALSE;
        }
    }
    return S_OK;
}
