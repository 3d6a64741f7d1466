/*
 * Manages media types whose format block lives in COM task memory and whose pUnk is a counted
 * reference. CopyMediaType and FreeMediaType do the deep copy and the release; CMediaType builds
 * its constructors, assignments and destructor on them, so each object owns its own block. Moves
 * hand the block over and leave the source without one. CreateMediaType and DeleteMediaType do the
 * same for structures that are themselves in task memory.
 */
#include "platform/base/mediatype.h"

#include <cstring>

#include "platform/base/unknown.h"

namespace {

// Takes over the format block and pUnk of source, leaving it without them.
void MoveMediaType(AM_MEDIA_TYPE& target, AM_MEDIA_TYPE& source)
{
    // The target is overwritten without being freed, so it must own nothing at this point.
    target = source;
    source.cbFormat = 0;
    source.pbFormat = nullptr;
    source.pUnk = nullptr;
}

// Lengths are compared first, so memcmp stays within both blocks. A null block with a length other
// than 0 equals only another null one.
bool SameFormatBytes(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b)
{
    if (a.cbFormat != b.cbFormat)
        return false;
    if (a.cbFormat == 0)
        return true;
    if (a.pbFormat == nullptr || b.pbFormat == nullptr)
        return a.pbFormat == b.pbFormat;
    return std::memcmp(a.pbFormat, b.pbFormat, a.cbFormat) == 0;
}

}  // namespace

CMediaType::CMediaType()
{
    InitMediaType();
}

CMediaType::CMediaType(const GUID* pMajorType)
{
    InitMediaType();
    majortype = *pMajorType;
}

// After a failed copy the object is an empty type that can be destroyed as usual. On success phr
// is not written, so the caller has to initialise it.
CMediaType::CMediaType(const AM_MEDIA_TYPE& mt, HRESULT* phr)
{
    const HRESULT hr = CopyMediaType(this, &mt);
    if (FAILED(hr)) {
        InitMediaType();
        if (phr != nullptr)
            *phr = hr;
    }
}

CMediaType::CMediaType(const CMediaType& mt, HRESULT* phr)
    : CMediaType(static_cast<const AM_MEDIA_TYPE&>(mt), phr)
{
}

CMediaType::CMediaType(CMediaType&& mt) noexcept
{
    InitMediaType();
    MoveMediaType(*this, mt);
}

CMediaType::~CMediaType()
{
    FreeMediaType(*this);
}

CMediaType& CMediaType::operator=(const CMediaType& mt)
{
    // Assignment cannot return the result of Set. After a failed copy the type is empty and
    // IsValid gives FALSE; call Set directly to get the error code.
    Set(mt);
    return *this;
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& mt)
{
    Set(mt);
    return *this;
}

CMediaType& CMediaType::operator=(CMediaType&& mt) noexcept
{
    // Moving an object onto itself would free the very block it is about to take.
    if (&mt != this) {
        FreeMediaType(*this);
        MoveMediaType(*this, mt);
    }
    return *this;
}

// Sample size, the two sample flags and pUnk do not take part in the comparison.
BOOL CMediaType::operator==(const CMediaType& mt) const
{
    return IsEqualGUID(majortype, mt.majortype) && IsEqualGUID(subtype, mt.subtype) &&
        IsEqualGUID(formattype, mt.formattype) && SameFormatBytes(*this, mt);
}

BOOL CMediaType::operator!=(const CMediaType& mt) const
{
    return !(*this == mt);
}

HRESULT CMediaType::Set(const CMediaType& mt)
{
    return Set(static_cast<const AM_MEDIA_TYPE&>(mt));
}

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& mt)
{
    if (&mt == this)
        return S_OK;
    // The old contents go first, so a failed copy leaves an empty type and not the previous one.
    FreeMediaType(*this);
    const HRESULT hr = CopyMediaType(this, &mt);
    if (FAILED(hr)) {
        InitMediaType();
        return hr;
    }
    return S_OK;
}

BOOL CMediaType::IsValid() const
{
    return !IsEqualGUID(majortype, GUID_NULL);
}

ULONG CMediaType::GetSampleSize() const
{
    return IsFixedSize() ? lSampleSize : 0;
}

void CMediaType::SetSampleSize(ULONG sz)
{
    if (sz == 0) {
        SetVariableSize();
    } else {
        bFixedSizeSamples = TRUE;
        lSampleSize = sz;
    }
}

void CMediaType::SetVariableSize()
{
    // lSampleSize keeps its old value; GetSampleSize hides it by returning 0 while the flag is
    // off.
    bFixedSizeSamples = FALSE;
}

void CMediaType::SetTemporalCompression(BOOL bCompressed)
{
    bTemporalCompression = bCompressed;
}

BOOL CMediaType::SetFormat(const BYTE* pFormat, ULONG length)
{
    if (length == 0) {
        ResetFormatBuffer();
        return TRUE;
    }
    if (pFormat == nullptr)
        return FALSE;
    // If the allocation fails the previous format block is still in place.
    BYTE* pBlock = AllocFormatBuffer(length);
    if (pBlock == nullptr)
        return FALSE;
    std::memcpy(pBlock, pFormat, length);
    return TRUE;
}

void CMediaType::ResetFormatBuffer()
{
    if (pbFormat != nullptr)
        CoTaskMemFree(pbFormat);
    cbFormat = 0;
    pbFormat = nullptr;
}

BYTE* CMediaType::AllocFormatBuffer(ULONG length)
{
    if (length == 0) {
        ResetFormatBuffer();
        return nullptr;
    }
    // A block of the right length is reused with its old bytes in it, so the caller must fill it
    // completely.
    if (cbFormat == length && pbFormat != nullptr)
        return pbFormat;
    BYTE* pBlock = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (pBlock == nullptr)
        return nullptr;
    ResetFormatBuffer();
    cbFormat = length;
    pbFormat = pBlock;
    return pBlock;
}

// Keeps the bytes that fit the new length. Growing from 88 to 112 copies 88 and leaves the last 24
// uninitialised; shrinking from 112 to 88 copies the first 88. On a failed allocation the old
// block stays.
BYTE* CMediaType::ReallocFormatBuffer(ULONG length)
{
    if (length == 0) {
        ResetFormatBuffer();
        return nullptr;
    }
    if (cbFormat == length && pbFormat != nullptr)
        return pbFormat;
    BYTE* pBlock = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (pBlock == nullptr)
        return nullptr;
    if (pbFormat != nullptr)
        std::memcpy(pBlock, pbFormat, cbFormat < length ? cbFormat : length);
    ResetFormatBuffer();
    cbFormat = length;
    pbFormat = pBlock;
    return pBlock;
}

// Overwrites the fields without freeing them, so it suits a new object or one whose block has
// already been released.
void CMediaType::InitMediaType()
{
    static_cast<AM_MEDIA_TYPE&>(*this) = AM_MEDIA_TYPE{};
    bFixedSizeSamples = TRUE;
    lSampleSize = 1;
}

// GUID_NULL in ppartial acts as a wildcard for that field. The format bytes are compared only when
// ppartial names a format type.
BOOL CMediaType::MatchesPartial(const CMediaType* ppartial) const
{
    if (!IsEqualGUID(ppartial->majortype, GUID_NULL) && !IsEqualGUID(ppartial->majortype, majortype))
        return FALSE;
    if (!IsEqualGUID(ppartial->subtype, GUID_NULL) && !IsEqualGUID(ppartial->subtype, subtype))
        return FALSE;
    if (!IsEqualGUID(ppartial->formattype, GUID_NULL)) {
        if (!IsEqualGUID(ppartial->formattype, formattype))
            return FALSE;
        if (!SameFormatBytes(*ppartial, *this))
            return FALSE;
    }
    return TRUE;
}

BOOL CMediaType::IsPartiallySpecified() const
{
    return IsEqualGUID(majortype, GUID_NULL) || IsEqualGUID(formattype, GUID_NULL);
}

// The target is treated as raw memory: whatever it held is overwritten, so a caller reusing a type
// must free it first, as Set does.
HRESULT WINAPI CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource)
{
    CheckPointer(pmtTarget, E_POINTER);
    CheckPointer(pmtSource, E_POINTER);
    if (pmtTarget == pmtSource)
        return S_OK;
    *pmtTarget = *pmtSource;
    // Cleared at once, so that a failure below cannot leave the target pointing at the source's
    // block.
    pmtTarget->pbFormat = nullptr;
    if (pmtSource->cbFormat != 0) {
        if (pmtSource->pbFormat == nullptr) {
            pmtTarget->cbFormat = 0;
            pmtTarget->pUnk = nullptr;
            return E_INVALIDARG;
        }
        pmtTarget->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(pmtSource->cbFormat));
        if (pmtTarget->pbFormat == nullptr) {
            pmtTarget->cbFormat = 0;
            // No reference has been taken yet, so pUnk must be cleared or a later FreeMediaType
            // would release one too many.
            pmtTarget->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(pmtTarget->pbFormat, pmtSource->pbFormat, pmtSource->cbFormat);
    }
    if (pmtTarget->pUnk != nullptr)
        pmtTarget->pUnk->AddRef();
    return S_OK;
}

// Frees what the structure owns but not the structure itself. The cleared fields make a second
// call harmless.
void WINAPI FreeMediaType(AM_MEDIA_TYPE& mt)
{
    if (mt.pbFormat != nullptr)
        CoTaskMemFree(mt.pbFormat);
    mt.cbFormat = 0;
    mt.pbFormat = nullptr;
    if (mt.pUnk != nullptr) {
        mt.pUnk->Release();
        mt.pUnk = nullptr;
    }
}

AM_MEDIA_TYPE* WINAPI CreateMediaType(const AM_MEDIA_TYPE* pSrc)
{
    if (pSrc == nullptr)
        return nullptr;
    auto* pmt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (pmt == nullptr)
        return nullptr;
    if (FAILED(CopyMediaType(pmt, pSrc))) {
        // A failed CopyMediaType leaves nothing owned in the target, so freeing the structure is
        // enough.
        CoTaskMemFree(pmt);
        return nullptr;
    }
    return pmt;
}

void WINAPI DeleteMediaType(AM_MEDIA_TYPE* pmt)
{
    if (pmt == nullptr)
        return;
    FreeMediaType(*pmt);
    CoTaskMemFree(pmt);
}
