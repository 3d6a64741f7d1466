// MultiByteToWideChar / WideCharToMultiByte for UTF-8 and the ANSI code page,
// which is Latin-1 here.
#include <climits>
#include <cstring>

#include "platform/linux/win32.h"

namespace {

// Lies below 0x10000 and outside the surrogates, so it becomes one UTF-16 unit, or the three bytes
// EF BF BD in UTF-8.
constexpr char32_t kReplacement = 0xFFFD;
constexpr char kAnsiDefaultChar = '?';
constexpr WCHAR kLatin1Last = 0xFF;

enum class ECodePage { Utf8, Latin1, Unsupported };

// CP_MACCP is defined in the header but lands in the default case, so both conversions refuse it
// with ERROR_INVALID_PARAMETER.
ECodePage Classify(UINT codePage)
{
    switch (codePage) {
    case CP_UTF8:
        return ECodePage::Utf8;
    case CP_ACP:
    case CP_OEMCP:
    case CP_THREAD_ACP:
    case CP_LATIN1:
        return ECodePage::Latin1;
    default:
        return ECodePage::Unsupported;
    }
}

// Collects output, or only counts it when there is no buffer (size query).
template <class T>
class COutput {
public:
    // The cast relies on both callers having rejected a negative capacity; -1 would turn into a
    // huge size.
    COutput(T* p, int cap) : m_p(p), m_cap(static_cast<size_t>(cap)) {}
    void Put(T c)
    {
        if (m_p && m_n < m_cap)
            m_p[m_n] = c;
        // Counts even what did not fit, which gives a size query its answer and lets Finish detect
        // a short buffer.
        ++m_n;
    }
    // The function's return value, or 0 with the last error set.
    int Finish() const
    {
        // Output can outgrow the int result: 0x40000000 units of three UTF-8 bytes each already
        // exceed INT_MAX.
        if (m_n > static_cast<size_t>(INT_MAX)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        // By now the buffer holds the part that fitted, so a failed call still leaves it changed.
        if (m_p && m_n > m_cap) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        return static_cast<int>(m_n);
    }

private:
    T* m_p;
    size_t m_cap;
    size_t m_n = 0;
};

// Decodes one UTF-8 sequence at s[0..n). Returns the code point, or -1 for an
// ill-formed sequence, whose maximal subpart (at least one byte) is skipped.
long DecodeUtf8(const unsigned char* s, size_t n, size_t& length)
{
    const unsigned char b0 = s[0];
    length = 1;
    if (b0 < 0x80)
        return b0;
    size_t need;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    long cp;
    // C0 and C1 are left out because they could only encode ASCII in overlong form. Stray
    // continuation bytes and F5 upwards fall to the final else.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        // After E0 a second byte below A0 would be overlong; after ED one above 9F would encode a
        // surrogate.
        if (b0 == 0xE0)
            lo = 0xA0;
        else if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        // After F0 a second byte below 90 would be overlong; after F4 one above 8F would pass
        // U+10FFFF.
        if (b0 == 0xF0)
            lo = 0x90;
        else if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        return -1;
    }
    for (size_t i = 1; i <= need; ++i) {
        // Leaves length at the bytes accepted so far: E2 82 41 fails with length 2, so the caller
        // decodes 41 afresh as 'A'.
        if (i >= n || s[i] < lo || s[i] > hi)
            return -1;
        cp = (cp << 6) | (s[i] & 0x3F);
        length = i + 1;
        // Only the second byte has a narrowed range; later ones accept any continuation byte.
        lo = 0x80;
        hi = 0xBF;
    }
    return cp;
}

bool IsHighSurrogate(WCHAR c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(WCHAR c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCCH lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar)
{
    const ECodePage page = Classify(CodePage);
    if (page == ECodePage::Unsupported || !lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 ||
        cchWideChar < 0 || (cchWideChar > 0 && !lpWideCharStr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Flags are checked for UTF-8 only; the Latin-1 path ignores them.
    if (page == ECodePage::Utf8 && (dwFlags & ~static_cast<DWORD>(MB_ERR_INVALID_CHARS)) != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    // With -1 the terminator is converted and counted too: "A" gives 2. An explicit length adds
    // none.
    const size_t n = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
    const auto* s = reinterpret_cast<const unsigned char*>(lpMultiByteStr);
    // A capacity of 0 makes this a size query even when a buffer pointer is given.
    COutput<WCHAR> out(cchWideChar > 0 ? lpWideCharStr : nullptr, cchWideChar);

    if (page == ECodePage::Latin1) {
        for (size_t i = 0; i < n; ++i)
            out.Put(s[i]);
        return out.Finish();
    }
    for (size_t i = 0; i < n;) {
        size_t length;
        long cp = DecodeUtf8(s + i, n - i, length);
        i += length;
        if (cp < 0) {
            if (dwFlags & MB_ERR_INVALID_CHARS) {
                SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                return 0;
            }
            cp = kReplacement;
        }
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600: the top bits 0x3D give D83D, the low ten bits 0x200 give
            // DE00.
            cp -= 0x10000;
            out.Put(static_cast<WCHAR>(0xD800 + (cp >> 10)));
            out.Put(static_cast<WCHAR>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.Put(static_cast<WCHAR>(cp));
        }
    }
    return out.Finish();
}

int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCCH lpDefaultChar, LPBOOL lpUsedDefaultChar)
{
    const ECodePage page = Classify(CodePage);
    // UTF-8 can encode every code point, so a default character or used flag is refused there, as
    // on Windows.
    if (page == ECodePage::Unsupported || !lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 ||
        cbMultiByte < 0 || (cbMultiByte > 0 && !lpMultiByteStr) ||
        (page == ECodePage::Utf8 && (lpDefaultChar || lpUsedDefaultChar))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The strict flag belongs to UTF-8 alone; Latin-1 accepts the other flags without acting on
    // them.
    if ((page == ECodePage::Utf8 && (dwFlags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS)) != 0) ||
        (page == ECodePage::Latin1 && (dwFlags & WC_ERR_INVALID_CHARS) != 0)) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    const size_t n = cchWideChar == -1 ? static_cast<size_t>(lstrlenW(lpWideCharStr)) + 1
                                       : static_cast<size_t>(cchWideChar);
    COutput<CHAR> out(cbMultiByte > 0 ? lpMultiByteStr : nullptr, cbMultiByte);

    if (page == ECodePage::Latin1) {
        // Cleared before the loop, so it ends TRUE only if some unit was replaced; a size query
        // reports it as well.
        if (lpUsedDefaultChar)
            *lpUsedDefaultChar = FALSE;
        for (size_t i = 0; i < n; ++i) {
            const WCHAR c = lpWideCharStr[i];
            if (c <= kLatin1Last) {
                out.Put(static_cast<CHAR>(c));
            } else {
                out.Put(lpDefaultChar ? *lpDefaultChar : kAnsiDefaultChar);
                if (lpUsedDefaultChar)
                    *lpUsedDefaultChar = TRUE;
            }
        }
        return out.Finish();
    }
    for (size_t i = 0; i < n; ++i) {
        char32_t cp = lpWideCharStr[i];
        // The bound on i + 1 keeps a high surrogate at the end of the input from reading past it;
        // it counts as unpaired below.
        if (IsHighSurrogate(lpWideCharStr[i]) && i + 1 < n && IsLowSurrogate(lpWideCharStr[i + 1])) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lpWideCharStr[i + 1] - 0xDC00);
            ++i;
        } else if (IsHighSurrogate(lpWideCharStr[i]) || IsLowSurrogate(lpWideCharStr[i])) {
            if (dwFlags & WC_ERR_INVALID_CHARS) {
                SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                return 0;
            }
            cp = kReplacement;
        }
        // Picks the shortest form, one to four bytes. U+20AC takes the three-byte branch: E0 | 2,
        // 80 | 02, 80 | 2C, giving E2 82 AC.
        if (cp < 0x80) {
            out.Put(static_cast<CHAR>(cp));
        } else if (cp < 0x800) {
            out.Put(static_cast<CHAR>(0xC0 | (cp >> 6)));
            out.Put(static_cast<CHAR>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.Put(static_cast<CHAR>(0xE0 | (cp >> 12)));
            out.Put(static_cast<CHAR>(0x80 | ((cp >> 6) & 0x3F)));
            out.Put(static_cast<CHAR>(0x80 | (cp & 0x3F)));
        } else {
            out.Put(static_cast<CHAR>(0xF0 | (cp >> 18)));
            out.Put(static_cast<CHAR>(0x80 | ((cp >> 12) & 0x3F)));
            out.Put(static_cast<CHAR>(0x80 | ((cp >> 6) & 0x3F)));
            out.Put(static_cast<CHAR>(0x80 | (cp & 0x3F)));
        }
    }
    return out.Finish();
}
