// The wide string helpers of kernel32 (lstr*).
#include "platform/linux/win32.h"

namespace {

// ASCII and Latin-1 letters fold to lower case; the rest compares as is.
WCHAR FoldCase(WCHAR c)
{
    // Capitals lie 0x20 below their small letters in both ranges: 0x41 becomes 0x61 and 0xC9
    // becomes 0xE9. 0xD7 is the multiplication sign, which has no case.
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return static_cast<WCHAR>(c + 0x20);
    return c;
}

// Compares UTF-16 units by value after folding, not by locale. A null string sorts before any
// other and equals another null. "ab" against "abc" gives -1, as the terminator is less than 'c'.
template <class Fold>
int Compare(LPCWSTR a, LPCWSTR b, Fold fold)
{
    if (!a || !b)
        return a == b ? 0 : (a ? 1 : -1);
    for (;; ++a, ++b) {
        const WCHAR ca = fold(*a);
        const WCHAR cb = fold(*b);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
}

}  // namespace

int WINAPI lstrcmpW(LPCWSTR lpString1, LPCWSTR lpString2)
{
    return Compare(lpString1, lpString2, [](WCHAR c) { return c; });
}

int WINAPI lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2)
{
    return Compare(lpString1, lpString2, FoldCase);
}

int WINAPI lstrlenW(LPCWSTR lpString)
{
    if (!lpString)
        return 0;
    int n = 0;
    while (lpString[n])
        ++n;
    return n;
}

// iMaxLength counts the terminator: with 4, "hello" becomes "hel". With 0 or less the target is
// left untouched, not even terminated.
LPWSTR WINAPI lstrcpynW(LPWSTR lpString1, LPCWSTR lpString2, int iMaxLength)
{
    if (!lpString1 || !lpString2)
        return nullptr;
    if (iMaxLength <= 0)
        return lpString1;
    int i = 0;
    for (; i < iMaxLength - 1 && lpString2[i]; ++i)
        lpString1[i] = lpString2[i];
    lpString1[i] = 0;
    return lpString1;
}

LPWSTR WINAPI lstrcpyW(LPWSTR lpString1, LPCWSTR lpString2)
{
    if (!lpString1 || !lpString2)
        return nullptr;
    int i = 0;
    for (; lpString2[i]; ++i)
        lpString1[i] = lpString2[i];
    lpString1[i] = 0;
    return lpString1;
}

LPWSTR WINAPI lstrcatW(LPWSTR lpString1, LPCWSTR lpString2)
{
    if (!lpString1 || !lpString2)
        return nullptr;
    // The copy starts on the old terminator and overwrites it.
    lstrcpyW(lpString1 + lstrlenW(lpString1), lpString2);
    return lpString1;
}
