/*
 * Turns a run of length-prefixed parameter sets into the configuration record that a decoder of
 * length-prefixed H.264 or HEVC takes as extradata. SplitParameterSets cuts the run into NAL
 * units, and BuildAvcRecord or BuildHevcRecord then sorts those units by type and writes a header
 * followed by the units, again with 16-bit lengths. The H.264 header copies plain bytes of the
 * first SPS, while the HEVC header needs fields from deep inside it, so that path strips the
 * emulation prevention bytes and walks the SPS bit by bit. The builders write to the record only
 * after their checks have passed, so a refused input leaves it as it was.
 */
#include "decode_param_sets.h"

#include <algorithm>

namespace {

constexpr int kMaxNalLengthSize = 4;
constexpr size_t kLengthPrefixSize = 2;

// ---- H.264 (ISO/IEC 14496-10 7.4.1) ----
constexpr uint8_t kAvcNalTypeMask = 0x1F;
constexpr uint8_t kAvcNalSps = 7;
constexpr uint8_t kAvcNalPps = 8;
constexpr uint8_t kAvcNalSpsExt = 13;
constexpr size_t kAvcSpsProfileBytes = 4;  // NAL header, profile, constraints, level
constexpr uint8_t kAvcRecordVersion = 1;
constexpr uint8_t kAvcLengthSizeReserved = 0xFC;
constexpr uint8_t kAvcSpsCountReserved = 0xE0;
constexpr size_t kAvcMaxSps = 31;  // 5 bits of count
constexpr size_t kAvcMaxPps = 255;

// ---- HEVC (ITU-T H.265 7.3) ----
constexpr int kHevcNalTypeShift = 1;
constexpr uint8_t kHevcNalTypeMask = 0x3F;
constexpr uint8_t kHevcNalVps = 32;
constexpr uint8_t kHevcNalSps = 33;
constexpr uint8_t kHevcNalPps = 34;
constexpr uint8_t kHevcNalSeiPrefix = 39;
constexpr uint8_t kHevcNalSeiSuffix = 40;
constexpr size_t kHevcNalHeaderSize = 2;
// In the SPS's payload after the NAL header: one byte of VPS id, sub-layer
// count and nesting flag, then the 12 bytes of general profile, tier and
// level that the record's bytes 1..12 repeat.
constexpr size_t kHevcGeneralPtlBytes = 12;
constexpr int kHevcSubLayerProfileBits = 88;
constexpr int kHevcSubLayerLevelBits = 8;
constexpr int kHevcMaxSubLayers = 8;
constexpr uint8_t kHevcRecordVersion = 1;
constexpr uint8_t kHevcMinSpatialSegmentationHigh = 0xF0;  // reserved 1111, idc 0
constexpr uint8_t kHevcParallelismReserved = 0xFC;
constexpr uint8_t kHevcChromaReserved = 0xFC;
constexpr uint8_t kHevcBitDepthReserved = 0xF8;
constexpr uint8_t kHevcArrayComplete = 0x80;
constexpr uint32_t kMaxExpGolombBits = 31;

// Reads the first byte unchecked, so the unit must not be empty; SplitParameterSets ensures that
// by refusing zero lengths. For example, 0x67 & 0x1F gives 7, an SPS.
uint8_t AvcNalType(const std::vector<uint8_t>& unit)
{
    return unit[0] & kAvcNalTypeMask;
}

// The type sits above the lowest bit of the first byte: 0x42 >> 1 gives 33, an SPS. The unit must
// not be empty.
uint8_t HevcNalType(const std::vector<uint8_t>& unit)
{
    return (unit[0] >> kHevcNalTypeShift) & kHevcNalTypeMask;
}

// Big-endian, and only the low 16 bits are kept, so the value must be at most 65535. Units from
// SplitParameterSets meet this because their lengths were read from 16 bits.
void PutLength16(std::vector<uint8_t>* out, size_t value)
{
    out->push_back(uint8_t(value >> 8));
    out->push_back(uint8_t(value & 0xFF));
}

void PutUnit(std::vector<uint8_t>* out, const std::vector<uint8_t>& unit)
{
    PutLength16(out, unit.size());
    out->insert(out->end(), unit.begin(), unit.end());
}

// The unit's payload without its emulation prevention bytes (00 00 03).
std::vector<uint8_t> RawPayload(const std::vector<uint8_t>& unit, size_t headerSize)
{
    std::vector<uint8_t> raw;
    int zeros = 0;
    for (size_t i = headerSize; i < unit.size(); ++i) {
        // The count restarts after a dropped byte, so 00 00 03 00 00 03 loses both 03 bytes and
        // leaves four zeros. Left in place, such a byte would shift every later field by eight
        // bits.
        if (zeros >= 2 && unit[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = unit[i] == 0 ? zeros + 1 : 0;
        raw.push_back(unit[i]);
    }
    return raw;
}

// Reads bits of a raw payload, most significant first; past the end it fails.
class CBitReader {
public:
    // Keeps a reference to the data, not a copy, so the vector must outlive the reader.
    explicit CBitReader(const std::vector<uint8_t>& data) : m_data(data) {}

    // Takes at most 32 bits, as more would push the first ones out of v. On failure *value keeps
    // its old content, but the bits read up to the end stay consumed.
    bool Bits(int count, uint32_t* value)
    {
        uint32_t v = 0;
        for (int i = 0; i < count; ++i) {
            if (m_pos >= m_data.size() * 8) {
                return false;
            }
            v = (v << 1) | ((m_data[m_pos / 8] >> (7 - m_pos % 8)) & 1);
            ++m_pos;
        }
        *value = v;
        return true;
    }

    bool Skip(int count)
    {
        uint32_t ignored = 0;
        while (count > 0) {
            // Bits holds 32 bits at most, so a long skip goes in pieces: 88 bits are 32, 32 and
            // 24.
            const int n = std::min(count, 32);
            if (!Bits(n, &ignored)) {
                return false;
            }
            count -= n;
        }
        return true;
    }

    // ue(v) of ITU-T H.265 9.2.
    bool ExpGolomb(uint32_t* value)
    {
        uint32_t zeros = 0;
        uint32_t bit = 0;
        // Counts the zeros before the first 1 bit. If the data ends first, the failed read leaves
        // bit at 0 and the test after the loop refuses it. As an example, 00101 has two zeros,
        // then the rest 01, giving 4 - 1 + 1 = 4.
        while (Bits(1, &bit) && bit == 0) {
            // With at most 31 zeros the shift below stays defined and the largest result, 2^32 -
            // 2, still fits in 32 bits.
            if (++zeros > kMaxExpGolombBits) {
                return false;
            }
        }
        if (bit != 1) {
            return false;
        }
        uint32_t rest = 0;
        if (!Bits(int(zeros), &rest)) {
            return false;
        }
        *value = (uint32_t(1) << zeros) - 1 + rest;
        return true;
    }

private:
    const std::vector<uint8_t>& m_data;
    // Counted in bits, not bytes.
    size_t m_pos = 0;
};

struct CHevcSpsFields {
    uint8_t generalPtl[kHevcGeneralPtlBytes] = {};
    uint32_t maxSubLayersMinus1 = 0;
    uint32_t temporalIdNesting = 0;
    uint32_t chromaFormatIdc = 0;
    uint32_t bitDepthLumaMinus8 = 0;
    uint32_t bitDepthChromaMinus8 = 0;
};

// The SPS fields that the record's header repeats (ITU-T H.265 7.3.2.2.1 up
// to bit_depth_chroma_minus8).
bool ParseHevcSps(const std::vector<uint8_t>& unit, CHevcSpsFields* f)
{
    // The profile and level bytes often contain runs of zeros, so they too must come from the
    // stripped payload, not from the unit.
    const std::vector<uint8_t> raw = RawPayload(unit, kHevcNalHeaderSize);
    if (raw.size() < 1 + kHevcGeneralPtlBytes) {
        return false;
    }
    std::copy(raw.begin() + 1, raw.begin() + 1 + kHevcGeneralPtlBytes, f->generalPtl);
    CBitReader bits(raw);
    uint32_t v = 0;
    // Rereads the payload from its first byte: the VPS id is dropped, and the 96 bits already
    // copied to generalPtl are skipped to reach the sub-layer flags.
    if (!bits.Bits(4, &v) || !bits.Bits(3, &f->maxSubLayersMinus1) || !bits.Bits(1, &f->temporalIdNesting) ||
        !bits.Skip(int(kHevcGeneralPtlBytes * 8))) {
        return false;
    }
    // The sub-layer count comes from 3 bits, so it is at most 7 and stays within these arrays.
    bool profilePresent[kHevcMaxSubLayers] = {};
    bool levelPresent[kHevcMaxSubLayers] = {};
    for (uint32_t i = 0; i < f->maxSubLayersMinus1; ++i) {
        uint32_t p = 0;
        uint32_t l = 0;
        if (!bits.Bits(1, &p) || !bits.Bits(1, &l)) {
            return false;
        }
        profilePresent[i] = p != 0;
        levelPresent[i] = l != 0;
    }
    // The flags are padded to eight pairs once there is a sub-layer: with 2 sub-layers, 4 flag
    // bits are followed by 12 bits of padding. With none, the padding is absent too.
    if (f->maxSubLayersMinus1 > 0 && !bits.Skip(2 * int(kHevcMaxSubLayers - f->maxSubLayersMinus1))) {
        return false;
    }
    // A second loop, because the flags of all sub-layers come before the first sub-layer's data.
    for (uint32_t i = 0; i < f->maxSubLayersMinus1; ++i) {
        if ((profilePresent[i] && !bits.Skip(kHevcSubLayerProfileBits)) ||
            (levelPresent[i] && !bits.Skip(kHevcSubLayerLevelBits))) {
            return false;
        }
    }
    // The SPS id is read only to get past it; Exp-Golomb fields have no fixed width, so each must
    // be decoded to find the next.
    if (!bits.ExpGolomb(&v) || !bits.ExpGolomb(&f->chromaFormatIdc)) {
        return false;
    }
    if (f->chromaFormatIdc == 3 && !bits.Skip(1)) {  // separate_colour_plane_flag
        return false;
    }
    uint32_t conformanceWindow = 0;
    // Picture width and height, then the flag that tells whether four cropping offsets follow.
    // None of them goes into the record, but the bit depths come after them.
    if (!bits.ExpGolomb(&v) || !bits.ExpGolomb(&v) || !bits.Bits(1, &conformanceWindow)) {
        return false;
    }
    for (int i = 0; conformanceWindow && i < 4; ++i) {
        if (!bits.ExpGolomb(&v)) {
            return false;
        }
    }
    return bits.ExpGolomb(&f->bitDepthLumaMinus8) && bits.ExpGolomb(&f->bitDepthChromaMinus8);
}

bool ValidNalLengthSize(int nalLengthSize)
{
    return nalLengthSize >= 1 && nalLengthSize <= kMaxNalLengthSize;
}

} // namespace

// Empty input succeeds with no units, and the builders then fail for lack of an SPS. On failure,
// units still holds those split before the bad one.
bool SplitParameterSets(const uint8_t* data, size_t size, std::vector<std::vector<uint8_t>>* units)
{
    units->clear();
    size_t pos = 0;
    while (pos < size) {
        if (size - pos < kLengthPrefixSize) {
            return false;
        }
        const size_t length = (size_t(data[pos]) << 8) | data[pos + 1];
        pos += kLengthPrefixSize;
        // Compared with the bytes left rather than by adding to pos, which cannot wrap. Refusing a
        // zero length keeps every unit non-empty, as the type readers require.
        if (length == 0 || length > size - pos) {
            return false;
        }
        units->emplace_back(data + pos, data + pos + length);
        pos += length;
    }
    return true;
}

bool BuildAvcRecord(const std::vector<std::vector<uint8_t>>& units, int nalLengthSize, std::vector<uint8_t>* record)
{
    if (!ValidNalLengthSize(nalLengthSize)) {
        return false;
    }
    // These point into the caller's units, so nothing is copied until the record is written. Units
    // of other types are left out.
    std::vector<const std::vector<uint8_t>*> sps;
    std::vector<const std::vector<uint8_t>*> pps;
    for (const std::vector<uint8_t>& unit : units) {
        const uint8_t type = AvcNalType(unit);
        if (type == kAvcNalSps || type == kAvcNalSpsExt) {
            sps.push_back(&unit);
        } else if (type == kAvcNalPps) {
            pps.push_back(&unit);
        }
    }
    // The header takes bytes 1 to 3 of the first entry, so that entry must be a real SPS of at
    // least four bytes. The upper limits are what the count fields can hold; having no PPS is
    // accepted.
    if (sps.empty() || sps.size() > kAvcMaxSps || pps.size() > kAvcMaxPps ||
        sps.front()->size() < kAvcSpsProfileBytes || AvcNalType(*sps.front()) != kAvcNalSps) {
        return false;
    }
    const std::vector<uint8_t>& first = *sps.front();
    // The chroma and bit depth extension that later editions add for the high
    // profiles is left out: it repeats the SPS, which the decoder reads itself.
    *record = {kAvcRecordVersion, first[1], first[2], first[3], uint8_t(kAvcLengthSizeReserved | (nalLengthSize - 1)),
               uint8_t(kAvcSpsCountReserved | sps.size())};
    for (const std::vector<uint8_t>* unit : sps) {
        PutUnit(record, *unit);
    }
    record->push_back(uint8_t(pps.size()));
    for (const std::vector<uint8_t>* unit : pps) {
        PutUnit(record, *unit);
    }
    return true;
}

bool BuildHevcRecord(const std::vector<std::vector<uint8_t>>& units, int nalLengthSize, std::vector<uint8_t>* record)
{
    if (!ValidNalLengthSize(nalLengthSize)) {
        return false;
    }
    // The first SPS alone supplies the header fields; any further ones are still stored in the SPS
    // array below.
    const std::vector<uint8_t>* pSps = nullptr;
    for (const std::vector<uint8_t>& unit : units) {
        if (unit.size() >= kHevcNalHeaderSize && HevcNalType(unit) == kHevcNalSps) {
            pSps = &unit;
            break;
        }
    }
    CHevcSpsFields sps;
    if (!pSps || !ParseHevcSps(*pSps, &sps)) {
        return false;
    }
    record->clear();
    record->push_back(kHevcRecordVersion);
    record->insert(record->end(), sps.generalPtl, sps.generalPtl + kHevcGeneralPtlBytes);
    record->push_back(kHevcMinSpatialSegmentationHigh);
    record->push_back(0);
    record->push_back(kHevcParallelismReserved);  // parallelism unknown
    // The mask keeps an out-of-range value from disturbing the reserved bits. 4:2:0 video, with
    // idc 1, gives 0xFD; in the same way 10-bit samples, stored as 2, give 0xFA below.
    record->push_back(uint8_t(kHevcChromaReserved | (sps.chromaFormatIdc & 3)));
    record->push_back(uint8_t(kHevcBitDepthReserved | (sps.bitDepthLumaMinus8 & 7)));
    record->push_back(uint8_t(kHevcBitDepthReserved | (sps.bitDepthChromaMinus8 & 7)));
    PutLength16(record, 0);  // average frame rate unknown
    // One byte holds the sub-layer count, the nesting flag and the length size minus one: one
    // sub-layer, nesting set and 4-byte lengths give 8 + 4 + 3 = 0x0F.
    record->push_back(uint8_t(((sps.maxSubLayersMinus1 + 1) << 3) | (sps.temporalIdNesting << 2) |
                              uint32_t(nalLengthSize - 1)));
    // One array per NAL unit type, in the order the record lists them.
    const uint8_t kArrayOrder[] = {kHevcNalVps, kHevcNalSps, kHevcNalPps, kHevcNalSeiPrefix, kHevcNalSeiSuffix};
    // An index rather than a pointer, because later insertions may move the vector's storage. The
    // count starts at 0 and grows with each array written.
    const size_t countAt = record->size();
    record->push_back(0);
    for (uint8_t type : kArrayOrder) {
        std::vector<const std::vector<uint8_t>*> ofType;
        for (const std::vector<uint8_t>& unit : units) {
            if (unit.size() >= kHevcNalHeaderSize && HevcNalType(unit) == type) {
                ofType.push_back(&unit);
            }
        }
        // A type without units gets no array and is not counted.
        if (ofType.empty()) {
            continue;
        }
        record->push_back(uint8_t(kHevcArrayComplete | type));
        PutLength16(record, ofType.size());
        for (const std::vector<uint8_t>* unit : ofType) {
            PutUnit(record, *unit);
        }
        ++(*record)[countAt];
    }
    return true;
}
