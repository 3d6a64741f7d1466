// CMediaType: an AM_MEDIA_TYPE that owns its format block (COM task memory)
// and its pUnk reference, with deep copy, and the free functions of the base
// classes for AM_MEDIA_TYPEs handed across interfaces.
#pragma once

#include "platform/dshow.h"

class CMediaType : public AM_MEDIA_TYPE
{
public:
    CMediaType();
    explicit CMediaType(const GUID* pMajorType);
    // Copies fail only for lack of memory; the copy then has no format block
    // and phr, when given, gets E_OUTOFMEMORY.
    CMediaType(const AM_MEDIA_TYPE& mt, HRESULT* phr = nullptr);
    CMediaType(const CMediaType& mt, HRESULT* phr = nullptr);
    CMediaType(CMediaType&& mt) noexcept;
    ~CMediaType();

    CMediaType& operator=(const CMediaType& mt);
    CMediaType& operator=(const AM_MEDIA_TYPE& mt);
    CMediaType& operator=(CMediaType&& mt) noexcept;

    // Equal major type, subtype and format type, and the same format bytes;
    // the sample size and the fixed-size and compression flags do not count.
    BOOL operator==(const CMediaType& mt) const;
    BOOL operator!=(const CMediaType& mt) const;

    HRESULT Set(const CMediaType& mt);
    HRESULT Set(const AM_MEDIA_TYPE& mt);

    BOOL IsValid() const;

    const GUID* Type() const { return &majortype; }
    void SetType(const GUID* pType) { majortype = *pType; }
    const GUID* Subtype() const { return &subtype; }
    void SetSubtype(const GUID* pType) { subtype = *pType; }
    const GUID* FormatType() const { return &formattype; }
    void SetFormatType(const GUID* pType) { formattype = *pType; }

    BOOL IsFixedSize() const { return bFixedSizeSamples; }
    BOOL IsTemporalCompressed() const { return bTemporalCompression; }
    ULONG GetSampleSize() const;
    // A size of 0 means variable-size samples.
    void SetSampleSize(ULONG sz);
    void SetVariableSize();
    void SetTemporalCompression(BOOL bCompressed);

    BYTE* Format() const { return pbFormat; }
    ULONG FormatLength() const { return cbFormat; }
    // Replaces the format block with a copy of length bytes at pFormat.
    BOOL SetFormat(const BYTE* pFormat, ULONG length);
    void ResetFormatBuffer();
    // A format block of length bytes (contents undefined; the old block is
    // kept when it has that length already); null when memory runs out.
    BYTE* AllocFormatBuffer(ULONG length);
    // As AllocFormatBuffer, keeping the leading bytes of the old block.
    BYTE* ReallocFormatBuffer(ULONG length);

    // Everything zero except fixed-size samples of 1 byte; does not free.
    void InitMediaType();

    // TRUE when every GUID that ppartial specifies (non-null) matches, and,
    // when it specifies a format type, the format block is the same.
    BOOL MatchesPartial(const CMediaType* ppartial) const;
    BOOL IsPartiallySpecified() const;
};

// Deep copy into an uninitialised target: the format block is duplicated in
// task memory and pUnk gets a reference.
HRESULT WINAPI CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource);
// Frees the format block and pUnk of mt, leaving the structure itself.
void WINAPI FreeMediaType(AM_MEDIA_TYPE& mt);
// A copy in task memory, for handing to a caller; null when memory runs out.
AM_MEDIA_TYPE* WINAPI CreateMediaType(const AM_MEDIA_TYPE* pSrc);
// Frees a type made by CreateMediaType (or an enumerator), block and all.
void WINAPI DeleteMediaType(AM_MEDIA_TYPE* pmt);
