/*
 * Builds the video format blocks in layers: VIDEOINFOHEADER comes first, VIDEOINFOHEADER2 and
 * MPEG1VIDEOINFO copy from it, and MPEG2VIDEOINFO copies from VIDEOINFOHEADER2. Intermediate
 * blocks sit in local FormatBlock holders that free them on return, and the result is handed to
 * the caller's holder on success. Extradata follows the fixed part, either verbatim or, for AVC
 * and HEVC records, reduced to its parameter sets. The compression code is read from the stream's
 * codec_tag, so callers set that beforehand.
 */
#include "media/video_format.h"

#include <cstdint>
#include <cstring>

#include "media/picture_properties.h"
#include "media/reference_time.h"

namespace {

constexpr ULONG kAvcFirstParamSetOffset = 5;
// The upper three bits of the count byte are reserved: 0xE1 means one sequence parameter set.
constexpr BYTE kAvcParamSetCountMask = 0x1F;

// The hvcC record (ISO/IEC 14496-15): general_profile_idc in the low five bits
// of byte 1, general_level_idc in byte 12, the NAL length size less one in the
// low two bits of byte 21, the number of arrays in byte 22. Each array is one
// byte with the NAL unit type in its low six bits, a 16-bit count, then that
// many units, each after its 16-bit length (all big-endian).
constexpr ULONG kHevcProfileOffset = 1;
constexpr BYTE kHevcProfileMask = 0x1F;
constexpr ULONG kHevcLevelOffset = 12;
constexpr ULONG kHevcLengthSizeOffset = 21;
constexpr ULONG kHevcArrayCountOffset = 22;
constexpr ULONG kHevcArrayHeaderSize = 3;
constexpr BYTE kHevcNalTypeMask = 0x3F;
constexpr BYTE kHevcNalVps = 32;
constexpr BYTE kHevcNalSps = 33;
constexpr BYTE kHevcNalPps = 34;
constexpr ULONG kUnitLengthSize = 2;

// extradata_size is an int: even the largest block, 132 + 1 + INT_MAX bytes,
// is counted in 32 bits without wrapping, and so is biSize.
static_assert(uint64_t(kMpeg2VideoInfoSize) + 1 + uint64_t(INT32_MAX) <= UINT32_MAX, "block sizes fit in 32 bits");
static_assert(uint64_t(sizeof(SUBTITLEINFO)) + uint64_t(INT32_MAX) <= UINT32_MAX, "subtitle block sizes fit too");

// A byte of the record, or 0 past its end, where the library keeps zero padding.
BYTE RecordByte(const BYTE* record, ULONG size, ULONG pos)
{
    return pos < size ? record[pos] : 0;
}

// Expects a zeroed block, since it leaves the remaining header fields untouched.
void FillVideoInfo(const AVStream* s, ULONG extraBytes, VIDEOINFOHEADER* vih)
{
    const AVCodecParameters* par = s->codecpar;
    vih->rcSource.left = 0;
    vih->rcSource.top = 0;
    vih->rcSource.right = par->width;
    vih->rcSource.bottom = par->height;
    vih->rcTarget = vih->rcSource;
    vih->dwBitRate = DWORD(par->bit_rate);
    vih->dwBitErrorRate = 0;
    vih->AvgTimePerFrame = AverageTimePerFrame(s->r_frame_rate);

    BITMAPINFOHEADER& bmi = vih->bmiHeader;
    // The size covers the bytes that follow the header: 30 bytes of extradata give 70. The MPEG
    // builders reset it to 40, as they count those bytes in cbSequenceHeader.
    bmi.biSize = kBitmapInfoHeaderSize + extraBytes;
    bmi.biWidth = par->width;
    bmi.biHeight = par->height;
    bmi.biPlanes = 1;
    // The image size below depends on this: 640 x 480 at 24 bits gives 921600 bytes, and 0 bits
    // gives 0.
    bmi.biBitCount = WORD(par->bits_per_coded_sample);
    bmi.biCompression = par->codec_tag;
    // Crafted sizes overflow 64 bits; av_rescale_rnd gives INT64_MIN then,
    // which leaves 0, the documented "size not given".
    bmi.biSizeImage =
        DWORD(int32_t(av_rescale_rnd(int64_t(par->height) * par->width, bmi.biBitCount, 8, AV_ROUND_ZERO)));
}

} // namespace

// A null pointer or a negative length counts as no extradata, so a non-zero result means the
// pointer may be read.
ULONG ExtradataSize(const AVCodecParameters* par)
{
    return (par->extradata && par->extradata_size > 0) ? ULONG(par->extradata_size) : 0;
}

// Builders rely on the zeros: CreateVIH2 does not write its leading zero byte itself.
BYTE* AllocZeroed(ULONG cb)
{
    BYTE* pb = static_cast<BYTE*>(CoTaskMemAlloc(cb));
    if (pb) {
        std::memset(pb, 0, cb);
    }
    return pb;
}

bool IsMpegTSContainer(const char* containerFormat)
{
    return containerFormat && std::strcmp(containerFormat, "mpegts") == 0;
}

REFERENCE_TIME AverageTimePerFrame(AVRational frameRate)
{
    // A zero numerator has no frame duration; a zero denominator makes the
    // quotient infinite, which also gives 0.
    if (frameRate.num == 0) {
        return 0;
    }
    // The result is in units of 100 ns with the fraction cut off: 25/1 gives 400000, 30000/1001
    // gives 333666.
    const float q = float(frameRate.num) / float(frameRate.den);
    return REFERENCE_TIME(float(kUnitsPerSecond) / q);
}

HRESULT CreateVIH(const AVStream* s, FormatBlock* block)
{
    const AVCodecParameters* par = s->codecpar;
    const ULONG extra = ExtradataSize(par);
    const ULONG cb = kVideoInfoSize + extra;
    BYTE* pb = AllocZeroed(cb);
    if (!pb) {
        return E_OUTOFMEMORY;
    }
    FillVideoInfo(s, extra, reinterpret_cast<VIDEOINFOHEADER*>(pb));
    if (extra) {
        std::memcpy(pb + kVideoInfoSize, par->extradata, extra);
    }
    // The holder takes over the memory here, after the last step that can fail, so on failure it
    // stays as it was.
    block->pbFormat = pb;
    block->cbFormat = cb;
    return S_OK;
}

HRESULT CreateVIH2(const AVStream* s, bool bMpegTS, FormatBlock* block)
{
    const AVCodecParameters* par = s->codecpar;
    const ULONG extra = ExtradataSize(par);
    // Decoders of VC-1 in a transport stream expect a zero byte before the
    // sequence header.
    const bool bLeadingZero = bMpegTS && extra > 0;
    // The extra byte counts in both the block length and biSize: 20 bytes of extradata in a
    // transport stream make n 21, the block 133 bytes and biSize 61.
    const ULONG n = extra + (bLeadingZero ? 1 : 0);

    FormatBlock vih;
    HRESULT hr = CreateVIH(s, &vih);
    if (FAILED(hr)) {
        return hr;
    }
    const ULONG cb = kVideoInfo2Size + n;
    BYTE* pb = AllocZeroed(cb);
    if (!pb) {
        return E_OUTOFMEMORY;
    }
    const auto* src = reinterpret_cast<const VIDEOINFOHEADER*>(vih.pbFormat);
    auto* dst = reinterpret_cast<VIDEOINFOHEADER2*>(pb);
    dst->rcSource = src->rcSource;
    dst->rcTarget = src->rcTarget;
    dst->dwBitRate = src->dwBitRate;
    dst->dwBitErrorRate = src->dwBitErrorRate;
    dst->AvgTimePerFrame = src->AvgTimePerFrame;
    // Interlacing and picture shape are what VIDEOINFOHEADER cannot express, so they come from the
    // stream and not from the copied block.
    const PictureProperties picture = GetPictureProperties(s);
    dst->dwInterlaceFlags = picture.interlaceFlags;
    dst->dwPictAspectRatioX = picture.aspectX;
    dst->dwPictAspectRatioY = picture.aspectY;
    dst->dwControlFlags = picture.controlFlags;
    dst->bmiHeader = src->bmiHeader;
    // The copied header counted the extradata without the leading zero, so its size is set anew.
    dst->bmiHeader.biSize = kBitmapInfoHeaderSize + n;
    if (extra) {
        std::memcpy(pb + kVideoInfo2Size + (bLeadingZero ? 1 : 0), par->extradata, extra);
    }
    block->pbFormat = pb;
    block->cbFormat = cb;
    return S_OK;
}

HRESULT CreateMPEG1VI(const AVStream* s, FormatBlock* block)
{
    const AVCodecParameters* par = s->codecpar;
    const ULONG extra = ExtradataSize(par);

    FormatBlock vih;
    HRESULT hr = CreateVIH(s, &vih);
    if (FAILED(hr)) {
        return hr;
    }
    const ULONG cb = kMpeg1VideoInfoSize + extra;
    BYTE* pb = AllocZeroed(cb);
    if (!pb) {
        return E_OUTOFMEMORY;
    }
    auto* mvi = reinterpret_cast<MPEG1VIDEOINFO*>(pb);
    // Copies the fixed 88 bytes and leaves the extradata behind; it goes after the MPEG-1 fields
    // instead.
    std::memcpy(&mvi->hdr, vih.pbFormat, kVideoInfoSize);
    mvi->hdr.bmiHeader.biSize = kBitmapInfoHeaderSize;
    mvi->dwStartTimeCode = 0;
    mvi->cbSequenceHeader = extra;
    if (extra) {
        // The sequence header starts at byte 96, after the 88-byte header and two 32-bit fields.
        // The structure's sizeof would be larger, because it includes a placeholder array.
        std::memcpy(pb + kMpeg1VideoInfoSize, par->extradata, extra);
    }
    block->pbFormat = pb;
    block->cbFormat = cb;
    return S_OK;
}

namespace {

// Where the sequence header of an MPEG2VIDEOINFO comes from.
enum class SequenceHeader { kVerbatim, kAvcRecord, kHevcRecord };

// Fills the common header once and then takes profile, level, flags and sequence header from the
// place that source names.
HRESULT BuildMPEG2VI(const AVStream* s, SequenceHeader source, FormatBlock* block)
{
    const AVCodecParameters* par = s->codecpar;
    const ULONG extra = ExtradataSize(par);

    FormatBlock vih2;
    // No leading zero is asked for, as just the fixed 112 bytes of this block are used.
    HRESULT hr = CreateVIH2(s, false, &vih2);
    if (FAILED(hr)) {
        return hr;
    }
    // The parameter sets never take more room than the record they come from.
    BYTE* pb = AllocZeroed(kMpeg2VideoInfoSize + extra);
    if (!pb) {
        return E_OUTOFMEMORY;
    }
    auto* mvi = reinterpret_cast<MPEG2VIDEOINFO*>(pb);
    std::memcpy(&mvi->hdr, vih2.pbFormat, kVideoInfo2Size);
    mvi->hdr.bmiHeader.biSize = kBitmapInfoHeaderSize;
    mvi->dwStartTimeCode = 0;
    BYTE* sequenceHeader = pb + kMpeg2VideoInfoSize;
    const BYTE* record = par->extradata;
    if (source == SequenceHeader::kAvcRecord) {
        // Bytes 1 and 3 of the AVC record are the profile and level; the low two bits of byte 4
        // hold the NAL length size less one, so 0xFF gives 4. A record that is too short yields
        // zeros here.
        mvi->dwProfile = RecordByte(record, extra, 1);
        mvi->dwLevel = RecordByte(record, extra, 3);
        mvi->dwFlags = (RecordByte(record, extra, 4) & 3) + 1;
        mvi->cbSequenceHeader = ExtractAVCParamSets(record, sequenceHeader, extra);
    } else if (source == SequenceHeader::kHevcRecord) {
        mvi->dwProfile = RecordByte(record, extra, kHevcProfileOffset) & kHevcProfileMask;
        mvi->dwLevel = RecordByte(record, extra, kHevcLevelOffset);
        mvi->dwFlags = (RecordByte(record, extra, kHevcLengthSizeOffset) & 3) + 1;
        mvi->cbSequenceHeader = ExtractHEVCParamSets(record, sequenceHeader, extra);
    } else {
        // The library's unknown marker is -99, which would become a huge number as a DWORD, so 0
        // is written instead.
        mvi->dwProfile = par->profile == kUnknownProfileOrLevel ? 0 : DWORD(par->profile);
        mvi->dwLevel = par->level == kUnknownProfileOrLevel ? 0 : DWORD(par->level);
        // Without a configuration record there is no NAL length size to report.
        mvi->dwFlags = 0;
        mvi->cbSequenceHeader = extra;
        if (extra) {
            std::memcpy(sequenceHeader, par->extradata, extra);
        }
    }
    block->pbFormat = pb;
    // Counts the bytes written, not the bytes allocated: the parameter sets are usually shorter
    // than the record, and the unused tail stays outside the block.
    block->cbFormat = kMpeg2VideoInfoSize + mvi->cbSequenceHeader;
    return S_OK;
}

} // namespace

HRESULT CreateMPEG2VI(const AVStream* s, bool bMpegTS, FormatBlock* block)
{
    const AVCodecParameters* par = s->codecpar;
    const bool bAvcRecord =
        par->codec_id == AV_CODEC_ID_H264 && ExtradataSize(par) > 0 && !IsAnnexBH264(par, bMpegTS);
    return BuildMPEG2VI(s, bAvcRecord ? SequenceHeader::kAvcRecord : SequenceHeader::kVerbatim, block);
}

bool IsAnnexBH264(const AVCodecParameters* par, bool bMpegTS)
{
    if (par->codec_id != AV_CODEC_ID_H264) {
        return false;
    }
    const ULONG size = ExtradataSize(par);
    const BYTE* p = par->extradata;
    // The size tests stand before the byte reads, so missing extradata is not dereferenced; a
    // transport stream answers true without looking at it.
    return bMpegTS || (size >= 3 && p[0] == 0 && p[1] == 0 && p[2] == 1) ||
           (size >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1);
}

HRESULT CreateHevcMPEG2VI(const AVStream* s, FormatBlock* block)
{
    return BuildMPEG2VI(s, SequenceHeader::kHevcRecord, block);
}

// Both sets have the same layout, a count byte and then length-prefixed units, so one loop runs
// twice. With one 2-byte sequence set and one 1-byte picture set in a 14-byte record, it copies 4
// bytes from position 6 and 3 from position 11, and returns 7.
ULONG ExtractAVCParamSets(const BYTE* record, BYTE* dest, ULONG size)
{
    ULONG pos = kAvcFirstParamSetOffset;
    ULONG written = 0;
    for (int pass = 0; pass < 2; ++pass) { // sequence, then picture parameter sets
        const int count = RecordByte(record, size, pos) & kAvcParamSetCountMask;
        ++pos;
        for (int i = 0; i < count; ++i) {
            // The 2 added covers the length prefix, so prefix and unit are copied in one piece.
            const ULONG length =
                ((ULONG(RecordByte(record, size, pos)) << 8) | RecordByte(record, size, pos + 1)) + 2;
            // Bounds both the read and the write; the length is at most 65537, so the sums do not
            // wrap.
            if (pos + length > size || written + length > size) {
                break;
            }
            std::memcpy(dest + written, record + pos, length);
            pos += length;
            written += length;
        }
    }
    return written;
}

ULONG ExtractHEVCParamSets(const BYTE* record, BYTE* dest, ULONG size)
{
    // The array count is byte 22, so a record of 22 bytes or fewer has no arrays to read.
    if (!record || size <= kHevcArrayCountOffset) {
        return 0;
    }
    const unsigned arrays = record[kHevcArrayCountOffset];
    ULONG pos = kHevcArrayCountOffset + 1;
    ULONG written = 0;
    for (unsigned a = 0; a < arrays; ++a) {
        // pos stays at or below size throughout, so the subtraction cannot wrap; the checks below
        // keep that true before each advance.
        if (size - pos < kHevcArrayHeaderSize) {
            break; // the record ends inside an array header
        }
        // The top two bits are not part of the type: 0xA1 masks to 33, a sequence parameter set.
        const BYTE type = record[pos] & kHevcNalTypeMask;
        const unsigned count = (unsigned(record[pos + 1]) << 8) | record[pos + 2];
        pos += kHevcArrayHeaderSize;
        const bool bParamSet = type == kHevcNalVps || type == kHevcNalSps || type == kHevcNalPps;
        for (unsigned i = 0; i < count; ++i) {
            if (size - pos < kUnitLengthSize) {
                // Units copied before the damaged spot are kept and counted.
                return written;
            }
            const ULONG length = (ULONG(record[pos]) << 8) | record[pos + 1];
            if (size - pos - kUnitLengthSize < length) {
                return written; // a length that runs past the record ends it
            }
            const ULONG total = kUnitLengthSize + length;
            // Units of other types are stepped over but still move pos. What is written therefore
            // stays less than what was read, and size bytes of room in dest are enough.
            if (bParamSet) {
                std::memcpy(dest + written, record + pos, total);
                written += total;
            }
            pos += total;
        }
    }
    return written;
}
