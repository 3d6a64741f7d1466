// COM task memory and BSTRs, with the allocation-failure test hooks.
#include <cstdlib>
#include <cstring>

#include "platform/linux/com.h"
#include "platform/linux/test_hooks.h"

namespace {

// The length prefix holds the byte count, so a BSTR's bytes must fit in 32 bits
// together with the prefix and the terminator.
constexpr size_t kBstrPrefixBytes = sizeof(DWORD);
constexpr size_t kBstrTerminatorBytes = sizeof(OLECHAR);
// 4294967295 - 4 - 2 = 4294967289 bytes, which allows 2147483644 two-byte characters.
constexpr size_t kMaxBstrBytes = 0xFFFFFFFFu - kBstrPrefixBytes - kBstrTerminatorBytes;

// Allocations still to fail on this thread; other threads keep their own counts and are not
// disturbed by a test.
thread_local ULONG t_cTaskMemFailures = 0;
thread_local ULONG t_cBstrFailures = 0;

// Uses up one pending failure: with a count of 2, the next two calls return true and the third
// returns false.
bool TakeFailure(ULONG& cFailures)
{
    if (cFailures == 0)
        return false;
    --cFailures;
    return true;
}

// A BSTR of cb bytes, zero-filled, with its prefix and terminator.
BSTR AllocBstrBytes(size_t cb)
{
    if (cb > kMaxBstrBytes || TakeFailure(t_cBstrFailures))
        return nullptr;
    // calloc's zeros provide the terminator, and also the contents when the caller passes no
    // source text.
    auto* pBlock = static_cast<BYTE*>(std::calloc(1, kBstrPrefixBytes + cb + kBstrTerminatorBytes));
    if (!pBlock)
        return nullptr;
    const DWORD cbLength = static_cast<DWORD>(cb);
    std::memcpy(pBlock, &cbLength, sizeof(cbLength));
    // The caller's pointer lies 4 bytes into the block, so it must be released with SysFreeString,
    // not with free or CoTaskMemFree.
    return reinterpret_cast<BSTR>(pBlock + kBstrPrefixBytes);
}

BYTE* BlockOf(BSTR bstr)
{
    return reinterpret_cast<BYTE*>(bstr) - kBstrPrefixBytes;
}

}  // namespace

void OrvaTestFailTaskMemAllocs(ULONG cAllocs)
{
    t_cTaskMemFailures = cAllocs;
}

void OrvaTestFailBstrAllocs(ULONG cAllocs)
{
    t_cBstrFailures = cAllocs;
}

STDAPI_(LPVOID) CoTaskMemAlloc(SIZE_T cb)
{
    if (TakeFailure(t_cTaskMemFailures))
        return nullptr;
    // malloc(0) may return null, which a caller would take for lack of memory, so one byte is
    // requested instead.
    return std::malloc(cb ? cb : 1);
}

STDAPI_(LPVOID) CoTaskMemRealloc(LPVOID pv, SIZE_T cb)
{
    // This is a release, so it comes before the failure hook and does not use up a pending
    // failure.
    if (pv && cb == 0) {
        std::free(pv);
        return nullptr;
    }
    // On failure the old block stays valid and still belongs to the caller.
    if (TakeFailure(t_cTaskMemFailures))
        return nullptr;
    return std::realloc(pv, cb ? cb : 1);
}

STDAPI_(void) CoTaskMemFree(LPVOID pv)
{
    std::free(pv);
}

STDAPI_(BSTR) SysAllocStringLen(const OLECHAR* strIn, UINT ui)
{
    if (ui > kMaxBstrBytes / sizeof(OLECHAR))
        return nullptr;
    BSTR bstr = AllocBstrBytes(static_cast<size_t>(ui) * sizeof(OLECHAR));
    if (bstr && strIn)
        std::memcpy(bstr, strIn, static_cast<size_t>(ui) * sizeof(OLECHAR));
    return bstr;
}

STDAPI_(BSTR) SysAllocString(const OLECHAR* psz)
{
    if (!psz)
        return nullptr;
    size_t n = 0;
    while (psz[n])
        ++n;
    // Must come before the cast to UINT, which would cut a longer length down to a wrong, smaller
    // one.
    if (n > kMaxBstrBytes / sizeof(OLECHAR))
        return nullptr;
    return SysAllocStringLen(psz, static_cast<UINT>(n));
}

STDAPI_(BSTR) SysAllocStringByteLen(LPCSTR psz, UINT len)
{
    BSTR bstr = AllocBstrBytes(len);
    if (bstr && psz)
        std::memcpy(bstr, psz, len);
    return bstr;
}

STDAPI_(void) SysFreeString(BSTR bstrString)
{
    if (bstrString)
        std::free(BlockOf(bstrString));
}

STDAPI_(UINT) SysStringByteLen(BSTR bstr)
{
    if (!bstr)
        return 0;
    DWORD cbLength;
    std::memcpy(&cbLength, BlockOf(bstr), sizeof(cbLength));
    return cbLength;
}

STDAPI_(UINT) SysStringLen(BSTR pbstr)
{
    // An odd byte length rounds down: 5 bytes count as 2 characters.
    return SysStringByteLen(pbstr) / sizeof(OLECHAR);
}
