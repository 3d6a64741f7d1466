#include "media/picture_properties.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" {
#include <libavutil/rational.h>
}

namespace {

// dwInterlaceFlags bits, as Microsoft documents them for VIDEOINFOHEADER2.
constexpr DWORD kInterlaceIsInterlaced = 0x0001;
constexpr DWORD kInterlaceField1First = 0x0004;
constexpr DWORD kInterlaceFieldPatBothRegular = 0x0020;
constexpr DWORD kInterlaceDisplayModeBobOrWeave = 0x0080;

// dwControlFlags: the AMCONTROL flags fill the low 8 bits (where
// DXVA_ExtendedFormat keeps SampleFormat); its other fields follow above them.
constexpr DWORD kControlUsed = 0x0001;
constexpr DWORD kControlColorInfoPresent = 0x0080;
constexpr int kChromaSitingShift = 8;   // VideoChromaSubsampling, 4 bits
constexpr int kNominalRangeShift = 12;  // NominalRange, 3 bits
constexpr int kTransferMatrixShift = 15; // VideoTransferMatrix, 3 bits
constexpr int kPrimariesShift = 22;     // VideoPrimaries, 5 bits (after VideoLighting's 4)
constexpr int kTransferShift = 27;      // VideoTransferFunction, 5 bits

// Media Foundation's values for the fields (MFNominalRange, MFVideoTransferMatrix,
// MFVideoPrimaries, MFVideoTransferFunction, MFVideoChromaSubsampling).
constexpr DWORD kRange0To255 = 1;
constexpr DWORD kRange16To235 = 2;

// A row of one of the library's enumerations and the value Microsoft documents for it.
template <typename E>
struct EnumRow {
    E ffmpeg;
    DWORD mf;
};

const EnumRow<AVColorRange> kRanges[] = {
    {AVCOL_RANGE_MPEG, kRange16To235},
    {AVCOL_RANGE_JPEG, kRange0To255},
};

// RGB, FCC, YCgCo and constant-luminance BT.2020 have no Media Foundation matrix.
const EnumRow<AVColorSpace> kMatrices[] = {
    {AVCOL_SPC_BT709, 1},      // MFVideoTransferMatrix_BT709
    {AVCOL_SPC_BT470BG, 2},    // MFVideoTransferMatrix_BT601
    {AVCOL_SPC_SMPTE170M, 2},  // MFVideoTransferMatrix_BT601
    {AVCOL_SPC_SMPTE240M, 3},  // MFVideoTransferMatrix_SMPTE240M
    {AVCOL_SPC_BT2020_NCL, 4}, // MFVideoTransferMatrix_BT2020_10
};

const EnumRow<AVColorPrimaries> kPrimaries[] = {
    {AVCOL_PRI_BT709, 2},     // MFVideoPrimaries_BT709
    {AVCOL_PRI_BT470M, 3},    // MFVideoPrimaries_BT470_2_SysM
    {AVCOL_PRI_BT470BG, 4},   // MFVideoPrimaries_BT470_2_SysBG
    {AVCOL_PRI_SMPTE170M, 5}, // MFVideoPrimaries_SMPTE170M
    {AVCOL_PRI_SMPTE240M, 6}, // MFVideoPrimaries_SMPTE240M
    {AVCOL_PRI_EBU3213, 7},   // MFVideoPrimaries_EBU3213
    {AVCOL_PRI_BT2020, 9},    // MFVideoPrimaries_BT2020
    {AVCOL_PRI_SMPTE428, 10}, // MFVideoPrimaries_XYZ
    {AVCOL_PRI_SMPTE431, 11}, // MFVideoPrimaries_DCI_P3
};

const EnumRow<AVColorTransferCharacteristic> kTransfers[] = {
    {AVCOL_TRC_LINEAR, 1},       // MFVideoTransFunc_10
    {AVCOL_TRC_GAMMA22, 4},      // MFVideoTransFunc_22
    {AVCOL_TRC_BT709, 5},        // MFVideoTransFunc_709
    {AVCOL_TRC_SMPTE170M, 5},    // the same curve as BT.709
    {AVCOL_TRC_SMPTE240M, 6},    // MFVideoTransFunc_240M
    {AVCOL_TRC_IEC61966_2_1, 7}, // MFVideoTransFunc_sRGB
    {AVCOL_TRC_GAMMA28, 8},      // MFVideoTransFunc_28
    {AVCOL_TRC_LOG, 9},          // MFVideoTransFunc_Log_100
    {AVCOL_TRC_LOG_SQRT, 10},    // MFVideoTransFunc_Log_316
    {AVCOL_TRC_BT2020_10, 13},   // MFVideoTransFunc_2020
    {AVCOL_TRC_BT2020_12, 13},   // MFVideoTransFunc_2020
    {AVCOL_TRC_SMPTE428, 14},    // MFVideoTransFunc_26
    {AVCOL_TRC_SMPTE2084, 15},   // MFVideoTransFunc_2084
    {AVCOL_TRC_ARIB_STD_B67, 16}, // MFVideoTransFunc_HLG
};

// Where the chroma samples of 4:2:0 lie; bottom siting has no Media Foundation value.
const EnumRow<AVChromaLocation> kChromaSitings[] = {
    {AVCHROMA_LOC_LEFT, 5},    // MFVideoChromaSubsampling_MPEG2
    {AVCHROMA_LOC_CENTER, 1},  // MFVideoChromaSubsampling_MPEG1
    {AVCHROMA_LOC_TOPLEFT, 7}, // MFVideoChromaSubsampling_Cosited
    {AVCHROMA_LOC_TOP, 3},     // vertically cosited, chroma planes aligned
};

// Each sample is a frame holding both fields; a decoder may show it either
// way (bob or weave), as it would a broadcast or DVD stream. Field 1 (the top
// field) first where it is shown first, whichever field is coded first.
constexpr DWORD kInterlacedFrames =
    kInterlaceIsInterlaced | kInterlaceFieldPatBothRegular | kInterlaceDisplayModeBobOrWeave;
const EnumRow<AVFieldOrder> kFieldOrders[] = {
    {AV_FIELD_TT, kInterlacedFrames | kInterlaceField1First},
    {AV_FIELD_BT, kInterlacedFrames | kInterlaceField1First},
    {AV_FIELD_BB, kInterlacedFrames},
    {AV_FIELD_TB, kInterlacedFrames},
};

// The number that a field of one of the library's enumerations holds, read
// as a number: a file may put any number there (Matroska's colour elements
// are taken as they stand), which the enumeration's own type cannot hold.
template <typename E>
int StoredValue(const E& field)
{
    static_assert(sizeof(E) == sizeof(int), "the library's enumerations are ints");
    int value = 0;
    std::memcpy(&value, &field, sizeof value);
    return value;
}

template <typename E, size_t N>
DWORD Lookup(const EnumRow<E> (&rows)[N], const E& field)
{
    const int value = StoredValue(field);
    for (const EnumRow<E>& row : rows) {
        if (int(row.ffmpeg) == value) {
            return row.mf;
        }
    }
    return 0; // unknown
}

// The container's sample aspect ratio over the codec's, reduced; 0/1 when
// neither states one.
AVRational SampleAspect(const AVStream* s)
{
    // The library only reads the stream (and no frame or context here).
    const AVRational sar = av_guess_sample_aspect_ratio(nullptr, const_cast<AVStream*>(s), nullptr);
    return (sar.num > 0 && sar.den > 0) ? sar : AVRational{0, 1};
}

DWORD ControlFlags(const AVCodecParameters* par)
{
    const DWORD range = Lookup(kRanges, par->color_range);
    const DWORD matrix = Lookup(kMatrices, par->color_space);
    const DWORD primaries = Lookup(kPrimaries, par->color_primaries);
    const DWORD transfer = Lookup(kTransfers, par->color_trc);
    // Decoders fill limited range and left siting into streams that state
    // neither (the default of MPEG-2, H.264 and HEVC): alone they describe
    // nothing that a renderer would not assume.
    if (matrix == 0 && primaries == 0 && transfer == 0 && range != kRange0To255) {
        return 0;
    }
    const DWORD siting = Lookup(kChromaSitings, par->chroma_location);
    return kControlUsed | kControlColorInfoPresent | (siting << kChromaSitingShift) |
           (range << kNominalRangeShift) | (matrix << kTransferMatrixShift) | (primaries << kPrimariesShift) |
           (transfer << kTransferShift);
}

} // namespace

bool HasNonSquarePixels(const AVStream* s)
{
    const AVRational sar = SampleAspect(s);
    return sar.num > 0 && sar.num != sar.den;
}

PictureProperties GetPictureProperties(const AVStream* s)
{
    const AVCodecParameters* par = s->codecpar;
    PictureProperties p;
    p.aspectX = DWORD(par->width);
    p.aspectY = DWORD(par->height);
    if (HasNonSquarePixels(s) && par->width > 0 && par->height > 0) {
        const AVRational sar = SampleAspect(s);
        int x = 0;
        int y = 0;
        av_reduce(&x, &y, int64_t(par->width) * sar.num, int64_t(par->height) * sar.den, INT_MAX);
        p.aspectX = DWORD(x);
        p.aspectY = DWORD(y);
    }
    p.interlaceFlags = Lookup(kFieldOrders, par->field_order); // 0: progressive or not stated
    p.controlFlags = ControlFlags(par);
    return p;
}
