// GUIDs to and from their registry form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
#include "platform/linux/com.h"

namespace {

// Formatting and parsing rely on the same fixed character positions, so a string written here
// reads back as the same GUID. StringFromGUID2 writes into the caller's buffer, and the two
// allocating functions reach it through AllocGuidString. CLSIDFromString and IIDFromString share
// ParseGuid and differ in the error they give for malformed text.
constexpr int kGuidStringChars = 38;  // without the terminator
// Hex digit positions of the 16 bytes after Data1..Data3, within the string.
constexpr int kData4Offsets[8] = {20, 22, 25, 27, 29, 31, 33, 35};
constexpr int kHyphenOffsets[4] = {9, 14, 19, 24};
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Fills from the last digit back, taking the low four bits at each step, so short values are
// padded with zeros: 0x1F in 4 digits gives 001F. Writes no terminator.
void PutHex(LPOLESTR p, uint64_t value, int digits)
{
    for (int i = digits - 1; i >= 0; --i, value >>= 4)
        p[i] = static_cast<OLECHAR>(kHexDigits[value & 0xF]);
}

bool GetHex(LPCOLESTR p, int digits, uint64_t& value)
{
    value = 0;
    for (int i = 0; i < digits; ++i) {
        const OLECHAR c = p[i];
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else
            return false;
        // For "1F" the value goes from 1 to 1 * 16 + 15 = 31. Callers ask for 8 digits at most, so
        // 64 bits cannot overflow.
        value = (value << 4) | static_cast<uint64_t>(digit);
    }
    return true;
}

bool ParseGuid(LPCOLESTR s, GUID& guid)
{
    // Finding an early terminator first keeps the fixed offsets used below inside the string,
    // including the read of s[38].
    for (int i = 0; i < kGuidStringChars; ++i) {
        if (!s[i])
            return false;
    }
    if (s[0] != u'{' || s[kGuidStringChars - 1] != u'}' || s[kGuidStringChars] != 0)
        return false;
    for (int offset : kHyphenOffsets) {
        if (s[offset] != u'-')
            return false;
    }
    uint64_t v1, v2, v3;
    if (!GetHex(s + 1, 8, v1) || !GetHex(s + 10, 4, v2) || !GetHex(s + 15, 4, v3))
        return false;
    GUID parsed = {static_cast<uint32_t>(v1), static_cast<uint16_t>(v2), static_cast<uint16_t>(v3), {}};
    for (int i = 0; i < 8; ++i) {
        uint64_t b;
        if (!GetHex(s + kData4Offsets[i], 2, b))
            return false;
        parsed.Data4[i] = static_cast<uint8_t>(b);
    }
    // Assigned once the whole string has parsed, so a failure leaves the caller's GUID untouched.
    guid = parsed;
    return true;
}

HRESULT AllocGuidString(REFGUID guid, LPOLESTR* lplpsz)
{
    if (!lplpsz)
        return E_INVALIDARG;
    *lplpsz = static_cast<LPOLESTR>(CoTaskMemAlloc((kGuidStringChars + 1) * sizeof(OLECHAR)));
    if (!*lplpsz)
        return E_OUTOFMEMORY;
    // Cannot fail here: the block holds exactly the 39 characters asked for. The caller releases
    // it with CoTaskMemFree.
    StringFromGUID2(guid, *lplpsz, kGuidStringChars + 1);
    return S_OK;
}

}  // namespace

STDAPI_(int) StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax)
{
    if (!lpsz || cchMax < kGuidStringChars + 1)
        return 0;
    lpsz[0] = u'{';
    PutHex(lpsz + 1, rguid.Data1, 8);
    PutHex(lpsz + 10, rguid.Data2, 4);
    PutHex(lpsz + 15, rguid.Data3, 4);
    for (int i = 0; i < 8; ++i)
        PutHex(lpsz + kData4Offsets[i], rguid.Data4[i], 2);
    for (int offset : kHyphenOffsets)
        lpsz[offset] = u'-';
    lpsz[kGuidStringChars - 1] = u'}';
    lpsz[kGuidStringChars] = 0;
    return kGuidStringChars + 1;
}

STDAPI StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz)
{
    return AllocGuidString(rclsid, lplpsz);
}

STDAPI StringFromIID(REFIID rclsid, LPOLESTR* lplpsz)
{
    return AllocGuidString(rclsid, lplpsz);
}

STDAPI CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid)
{
    if (!pclsid)
        return E_INVALIDARG;
    // A null string is not an error: it stands for GUID_NULL and succeeds, unlike an empty string,
    // which fails to parse.
    if (!lpsz) {
        *pclsid = GUID_NULL;
        return NOERROR;
    }
    if (ParseGuid(lpsz, *pclsid))
        return NOERROR;
    *pclsid = GUID_NULL;
    return CO_E_CLASSSTRING;
}

STDAPI IIDFromString(LPCOLESTR lpsz, LPIID lpiid)
{
    if (!lpiid)
        return E_INVALIDARG;
    if (!lpsz) {
        *lpiid = GUID_NULL;
        return S_OK;
    }
    if (ParseGuid(lpsz, *lpiid))
        return S_OK;
    *lpiid = GUID_NULL;
    return E_INVALIDARG;
}
