// The reference decoder's reading of media types on made-up format blocks:
// codecs from subtypes, extradata by each format type's convention, and
// format blocks whose own lengths lie refused.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/dshow.h"
#include "tools/orva-play/decode_media_type.h"
#include "tools/orva-play/decode_param_sets.h"
#include "tools/orva-play/decoding_sink.h"

namespace {

// Published offsets of the 64-bit layouts.
constexpr size_t kVihBmi = 48;
// The second header puts 24 more bytes of interlace, copy protection, aspect ratio and control
// fields before the bitmap header: 48 + 24 = 72.
constexpr size_t kVih2Bmi = 72;
// The bitmap header ends at 48 + 40 = 88 and a 4-byte start time code follows, which puts the
// length at 92 and the sequence header itself at 96.
constexpr size_t kMpeg1CbSeq = 92;
constexpr size_t kMpeg1Seq = 96;
// Here the bitmap header ends at 72 + 40 = 112. After it come the start time code, this length at
// 116, profile, level, the flags at 128 and the sequence header at 132.
constexpr size_t kMpeg2CbSeq = 116;
constexpr size_t kMpeg2Flags = 128;
constexpr size_t kMpeg2Seq = 132;

constexpr GUID kSubtypeDdPlus = {0xA7FB87AF, 0x2D02, 0x42FB, {0xA4, 0xD4, 0x05, 0xCD, 0x93, 0x84, 0x3B, 0xDD}};
constexpr GUID kSubtypeTrueHd = {0xEB27CEC4, 0x163E, 0x4CA3, {0x8B, 0x74, 0x8E, 0x25, 0xF9, 0x1B, 0x51, 0x7E}};

// The first character becomes the lowest byte, as in a FourCC: "AVC1" gives 0x31435641. The
// parameter is an array of exactly five, so a literal that is not four characters long does not
// compile. The casts to uint8_t keep a character above 127 from spreading its sign into the higher
// bytes.
constexpr uint32_t Tag(const char (&c)[5])
{
    return uint32_t(uint8_t(c[0])) | (uint32_t(uint8_t(c[1])) << 8) | (uint32_t(uint8_t(c[2])) << 16) |
           (uint32_t(uint8_t(c[3])) << 24);
}

// Little-endian, and bits above 16 are dropped, which Put32 relies on for its halves. Nothing
// grows the vector, so the block must be sized before its fields are written.
void Put16(std::vector<BYTE>* b, size_t at, uint32_t v)
{
    (*b)[at] = BYTE(v);
    (*b)[at + 1] = BYTE(v >> 8);
}

// Low half first, so 0xFFFFFFF0 is stored as F0 FF FF FF.
void Put32(std::vector<BYTE>* b, size_t at, uint32_t v)
{
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}

// A type that points at the bytes of `block` (the test keeps them alive).
AM_MEDIA_TYPE Type(REFGUID major, REFGUID subtype, REFGUID format, std::vector<BYTE>* block)
{
    // The fields not set here stay zero. The type only borrows the vector's memory: after the
    // vector is resized or assigned anew, a new type has to be made from it, as the extensible
    // test does for its second block. An empty vector gives cbFormat 0.
    AM_MEDIA_TYPE mt{};
    mt.majortype = major;
    mt.subtype = subtype;
    mt.formattype = format;
    mt.cbFormat = ULONG(block->size());
    mt.pbFormat = block->data();
    return mt;
}

// A bitmap header of 320x240 at `at`, with `extra` bytes after it counted in biSize.
void PutBitmapHeader(std::vector<BYTE>* b, size_t at, uint32_t compression, const std::vector<BYTE>& extra)
{
    // With three extra bytes biSize is 43. The block must hold at + 40 + extra.size() bytes, for
    // instance 48 + 40 + 3 = 91, because the copy below does not make room. The bit count at
    // offset 14 of the header is left as it was.
    Put32(b, at, 40 + uint32_t(extra.size()));
    Put32(b, at + 4, 320);
    Put32(b, at + 8, 240);
    Put16(b, at + 12, 1);
    Put32(b, at + 16, compression);
    std::copy(extra.begin(), extra.end(), b->begin() + long(at + 40));
}

std::vector<BYTE> WaveFormat(uint16_t tag, uint16_t channels, uint16_t bits, const std::vector<BYTE>& extra)
{
    // 18 bytes of WAVEFORMATEX, then the extra bytes. The average byte rate at offset 8 is not
    // written and stays zero.
    std::vector<BYTE> b(18 + extra.size());
    Put16(&b, 0, tag);
    Put16(&b, 2, channels);
    Put32(&b, 4, 48000);
    // Block align in bytes: 2 channels of 16 bits give 4, 6 channels of 24 bits give 18.
    Put16(&b, 12, uint16_t(channels * bits / 8));
    Put16(&b, 14, bits);
    // cbSize tells the truth here; the rows with a false length overwrite it afterwards.
    Put16(&b, 16, uint16_t(extra.size()));
    std::copy(extra.begin(), extra.end(), b.begin() + 18);
    return b;
}

std::vector<BYTE> Extensible(uint16_t bits, uint16_t channels, uint32_t mask, REFGUID subFormat,
                             const std::vector<BYTE>& extra = {})
{
    // The 22 bytes of the extensible fields count as extra bytes of the plain structure, so cbSize
    // covers them together with the codec's own. One byte of extradata gives cbSize 23 and a block
    // of 41 bytes, with that byte at offset 40.
    std::vector<BYTE> b = WaveFormat(0xFFFE, channels, bits, std::vector<BYTE>(22 + extra.size()));
    // The valid bits equal the container size, so no test block describes padded samples.
    Put16(&b, 18, bits);
    Put32(&b, 20, mask);
    std::memcpy(b.data() + 24, &subFormat, sizeof(GUID));
    std::copy(extra.begin(), extra.end(), b.begin() + 40);
    return b;
}

// ---- codecs from subtypes ---------------------------------------------------------

struct CSubtypeRow {
    // Becomes the suffix of the test's name, so it has to be unique in the table and made of
    // letters, digits and underscores.
    const char* m_pName;
    // Chooses the lookup under test: CodecOfVideoSubtype when true, CodecOfGuid otherwise.
    bool m_bVideo;
    GUID m_subtype;
    AVCodecID m_codec;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of a dump
// of its bytes.
void PrintTo(const CSubtypeRow& row, std::ostream* os)
{
    *os << row.m_pName;
}

// A new row is a new test case. The rows that expect AV_CODEC_ID_NONE hold the lookup to reporting
// nothing for a subtype it does not know, rather than a nearby codec.
const CSubtypeRow kSubtypeRows[] = {
    // FFmpeg's RIFF list, its QuickTime list, Microsoft's FourCCs it lacks.
    {"Avc1", true, FourCCSubtype(Tag("AVC1")), AV_CODEC_ID_H264},
    {"Hvc1FromQuickTimeList", true, FourCCSubtype(Tag("HVC1")), AV_CODEC_ID_HEVC},
    {"HevcMicrosoft", true, FourCCSubtype(Tag("HEVC")), AV_CODEC_ID_HEVC},
    {"ProresFromQuickTimeList", true, FourCCSubtype(Tag("apch")), AV_CODEC_ID_PRORES},
    {"Vp90", true, FourCCSubtype(Tag("VP90")), AV_CODEC_ID_VP9},
    {"Av01", true, FourCCSubtype(Tag("AV01")), AV_CODEC_ID_AV1},
    {"Mpeg2Video", true, MEDIASUBTYPE_MPEG2_VIDEO, AV_CODEC_ID_MPEG2VIDEO},
    {"Mpeg1Payload", true, MEDIASUBTYPE_MPEG1Payload, AV_CODEC_ID_MPEG1VIDEO},
    {"BiRgbIsNoSubtype", true, FourCCSubtype(0), AV_CODEC_ID_NONE},
    {"UnknownFourCC", true, FourCCSubtype(Tag("ZZZZ")), AV_CODEC_ID_NONE},
    {"UnknownGuid", true, {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}}, AV_CODEC_ID_NONE},
    {"DolbyDdPlus", false, kSubtypeDdPlus, AV_CODEC_ID_EAC3},
    {"DolbyTrueHd", false, kSubtypeTrueHd, AV_CODEC_ID_TRUEHD},
    {"DolbyAc3", false, MEDIASUBTYPE_DOLBY_AC3, AV_CODEC_ID_AC3},
    {"Dts", false, MEDIASUBTYPE_DTS, AV_CODEC_ID_DTS},
    {"Vorbis", false, MEDIASUBTYPE_Vorbis, AV_CODEC_ID_VORBIS},
};

class SubtypeCodec : public ::testing::TestWithParam<CSubtypeRow> {
};

TEST_P(SubtypeCodec, NamesTheCodecOfItsDocumentation)
{
    const CSubtypeRow& row = GetParam();
    EXPECT_EQ(row.m_bVideo ? CodecOfVideoSubtype(row.m_subtype) : CodecOfGuid(row.m_subtype), row.m_codec);
}

INSTANTIATE_TEST_SUITE_P(Mapping, SubtypeCodec, ::testing::ValuesIn(kSubtypeRows),
                         [](const auto& info) { return std::string(info.param.m_pName); });

// The sample size decides only where the tag leaves the codec open: tag 1 is one codec at 16 bits,
// another at 24, and none at 12. The compressed tags resolve even with a size of 0, and tag 0
// resolves to nothing.
TEST(AudioTagCodec, PcmTakesItsCodecFromTheSampleSizeAndTagsFromEachList)
{
    EXPECT_EQ(CodecOfAudioTag(0x0001, 16), AV_CODEC_ID_PCM_S16LE);
    EXPECT_EQ(CodecOfAudioTag(0x0001, 24), AV_CODEC_ID_PCM_S24LE);
    EXPECT_EQ(CodecOfAudioTag(0x0003, 32), AV_CODEC_ID_PCM_F32LE);
    EXPECT_EQ(CodecOfAudioTag(0x0001, 12), AV_CODEC_ID_NONE);
    EXPECT_EQ(CodecOfAudioTag(0x1600, 0), AV_CODEC_ID_AAC);
    EXPECT_EQ(CodecOfAudioTag(0x00FF, 0), AV_CODEC_ID_AAC);
    EXPECT_EQ(CodecOfAudioTag(0xF1AC, 16), AV_CODEC_ID_FLAC);
    EXPECT_EQ(CodecOfAudioTag(0x704F, 0), AV_CODEC_ID_OPUS);  // mmreg.h
    EXPECT_EQ(CodecOfAudioTag(0x6C61, 16), AV_CODEC_ID_ALAC);  // mmreg.h
    EXPECT_EQ(CodecOfAudioTag(0, 16), AV_CODEC_ID_NONE);
}

// ---- audio format blocks ---------------------------------------------------------

TEST(AudioFormat, ExtraBytesAfterWaveFormatExAreTheExtradata)
{
    // cbSize is 2, so exactly the two bytes after the first 18 are to come back as extradata. The
    // expected block align is 2 * 16 / 8 = 4.
    std::vector<BYTE> block = WaveFormat(0x00FF, 2, 16, {0x11, 0x90});
    CDecoderSetup s;
    ASSERT_EQ(DecoderSetupFromMediaType(
                  Type(MEDIATYPE_Audio, MEDIASUBTYPE_RAW_AAC1, FORMAT_WaveFormatEx, &block), &s),
              S_OK);
    EXPECT_EQ(s.codecId, AV_CODEC_ID_AAC);
    EXPECT_EQ(s.extradata, (std::vector<uint8_t>{0x11, 0x90}));
    EXPECT_EQ(s.channels, 2);
    EXPECT_EQ(s.sampleRate, 48000);
    EXPECT_EQ(s.blockAlign, 4);
}

TEST(AudioFormat, ExtensibleTakesItsCodecFromSubFormatAndItsExtradataAfterThe22Bytes)
{
    // cbSize is 23 here: 22 bytes of extensible fields, which must not show up in the extradata,
    // and the single byte 0xAB, which must.
    std::vector<BYTE> block = Extensible(24, 6, 0x3F, MEDIASUBTYPE_PCM, {0xAB});
    CDecoderSetup s;
    // The subtype says nothing the SubFormat does not.
    ASSERT_EQ(DecoderSetupFromMediaType(Type(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, &block), &s),
              S_OK);
    EXPECT_EQ(s.codecId, AV_CODEC_ID_PCM_S24LE);
    EXPECT_EQ(s.channelMask, 0x3Fu);
    EXPECT_EQ(s.extradata, std::vector<uint8_t>{0xAB});

    // The subtype still says PCM while the SubFormat says float, and the float codec is expected:
    // in an extensible block the SubFormat decides. The setup object is reused, so a successful
    // call has to replace the codec of the first one.
    block = Extensible(32, 2, 0x3, MEDIASUBTYPE_IEEE_FLOAT);
    ASSERT_EQ(DecoderSetupFromMediaType(Type(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, &block), &s),
              S_OK);
    EXPECT_EQ(s.codecId, AV_CODEC_ID_PCM_F32LE);
}

TEST(AudioFormat, ASubtypeThatDisagreesWithTheFormatTagIsRefused)
{
    // Unlike the extensible case above, a plain tag has to match the tag carried by the subtype.
    // The two differ by one, and the type is refused rather than one side being preferred.
    std::vector<BYTE> block = WaveFormat(0x2000, 2, 16, {});
    CDecoderSetup s;
    EXPECT_EQ(DecoderSetupFromMediaType(
                  Type(MEDIATYPE_Audio, FourCCSubtype(0x2001), FORMAT_WaveFormatEx, &block), &s),
              VFW_E_TYPE_NOT_ACCEPTED);
}

// ---- video format blocks ---------------------------------------------------------

TEST(VideoFormat, BytesAfterTheBitmapHeaderAreTheExtradata)
{
    // 88 bytes end the bitmap header at offset 48, and the three extradata bytes follow. biSize is
    // 43, which is how the reader knows they are there.
    std::vector<BYTE> block(88 + 3);
    PutBitmapHeader(&block, kVihBmi, Tag("VP90"), {1, 2, 3});
    CDecoderSetup s;
    ASSERT_EQ(DecoderSetupFromMediaType(
                  Type(MEDIATYPE_Video, FourCCSubtype(Tag("VP90")), FORMAT_VideoInfo, &block), &s),
              S_OK);
    EXPECT_EQ(s.extradata, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(s.width, 320);
    EXPECT_EQ(s.height, 240);

    // The same convention with the header at 72: 112 bytes, then two of extradata, and a biSize of
    // 42.
    std::vector<BYTE> block2(112 + 2);
    PutBitmapHeader(&block2, kVih2Bmi, Tag("AV01"), {0x81, 0});
    ASSERT_EQ(DecoderSetupFromMediaType(
                  Type(MEDIATYPE_Video, FourCCSubtype(Tag("AV01")), FORMAT_VideoInfo2, &block2), &s),
              S_OK);
    EXPECT_EQ(s.extradata, (std::vector<uint8_t>{0x81, 0}));
}

TEST(VideoFormat, Mpeg1SequenceHeaderIsTheExtradata)
{
    std::vector<BYTE> block(96 + 4);
    // No compression code and no extra bytes: the codec has to come from the subtype, and the
    // extradata from the sequence header field instead of from biSize.
    PutBitmapHeader(&block, kVihBmi, 0, {});
    Put32(&block, kMpeg1CbSeq, 4);
    // The length is given outright because the literal begins with zero bytes, which would end it
    // for a string function.
    std::memcpy(block.data() + kMpeg1Seq, "\x00\x00\x01\xB3", 4);
    CDecoderSetup s;
    ASSERT_EQ(DecoderSetupFromMediaType(
                  Type(MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload, FORMAT_MPEGVideo, &block), &s),
              S_OK);
    EXPECT_EQ(s.codecId, AV_CODEC_ID_MPEG1VIDEO);
    EXPECT_EQ(s.extradata, (std::vector<uint8_t>{0, 0, 1, 0xB3}));
}

// An MPEG2VIDEOINFO with the sequence header and NAL length size given.
std::vector<BYTE> Mpeg2VideoInfo(uint32_t compression, uint32_t flags, const std::vector<BYTE>& header)
{
    // The header goes at offset 132 and is announced by its own length field at 116, so biSize
    // stays 40. The flags are the NAL length size: 4 means parameter sets with length prefixes, 0
    // means a header to be passed on unchanged.
    std::vector<BYTE> block(kMpeg2Seq + header.size());
    PutBitmapHeader(&block, kVih2Bmi, compression, {});
    Put32(&block, kMpeg2CbSeq, uint32_t(header.size()));
    Put32(&block, kMpeg2Flags, flags);
    std::copy(header.begin(), header.end(), block.begin() + long(kMpeg2Seq));
    return block;
}

// SPS (profile 100, constraints 0, level 13) and PPS of H.264, without lengths.
const std::vector<BYTE> kAvcSps = {0x67, 0x64, 0x00, 0x0D, 0xAC, 0xD9};
const std::vector<BYTE> kAvcPps = {0x68, 0xEB, 0xE3, 0xCB};

// Puts a 16-bit big-endian length before each unit, unlike the little-endian fields of the format
// block. The SPS and PPS above become 00 06 and six bytes, then 00 04 and four bytes, 14 in all. A
// unit must be shorter than 65536 bytes for its length to fit.
std::vector<BYTE> LengthPrefixed(const std::vector<std::vector<BYTE>>& units)
{
    std::vector<BYTE> out;
    for (const std::vector<BYTE>& u : units) {
        out.push_back(BYTE(u.size() >> 8));
        out.push_back(BYTE(u.size()));
        out.insert(out.end(), u.begin(), u.end());
    }
    return out;
}

TEST(VideoFormat, LengthPrefixedParameterSetsBecomeAnAvcRecord)
{
    // The expected record can be worked out from this input: 0xFF is 0xFC with length size 4 - 1 =
    // 3, 0xE1 is 0xE0 with one SPS, and profile, compatibility and level repeat bytes 1 to 3 of
    // the SPS. The lengths 0, 6 and 0, 4 are big-endian again.
    std::vector<BYTE> block = Mpeg2VideoInfo(Tag("AVC1"), 4, LengthPrefixed({kAvcSps, kAvcPps}));
    CDecoderSetup s;
    ASSERT_EQ(DecoderSetupFromMediaType(
                  Type(MEDIATYPE_Video, MEDIASUBTYPE_AVC1, FORMAT_MPEG2Video, &block), &s),
              S_OK);
    // ISO/IEC 14496-15 5.2.4.1: version, profile, compatibility, level,
    // 6 bits reserved + length size - 1, 3 bits reserved + SPS count, SPS,
    // PPS count, PPS.
    std::vector<uint8_t> expected = {1, 0x64, 0x00, 0x0D, 0xFF, 0xE1, 0, 6};
    expected.insert(expected.end(), kAvcSps.begin(), kAvcSps.end());
    expected.insert(expected.end(), {1, 0, 4});
    expected.insert(expected.end(), kAvcPps.begin(), kAvcPps.end());
    EXPECT_EQ(s.extradata, expected);
}

TEST(VideoFormat, WithoutANalLengthSizeTheSequenceHeaderIsTakenAsItIs)
{
    // The start codes must survive: with flags 0 the bytes are not read as length-prefixed units,
    // and no record is built from them.
    const std::vector<BYTE> annexB = {0, 0, 0, 1, 0x67, 0x64, 0, 0x0D, 0, 0, 0, 1, 0x68, 0xEB};
    std::vector<BYTE> block = Mpeg2VideoInfo(Tag("H264"), 0, annexB);
    CDecoderSetup s;
    ASSERT_EQ(DecoderSetupFromMediaType(
                  Type(MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_MPEG2Video, &block), &s),
              S_OK);
    EXPECT_EQ(s.extradata, std::vector<uint8_t>(annexB.begin(), annexB.end()));
}

// ---- format blocks whose lengths lie ------------------------------------------------

struct CLyingRow {
    const char* m_pName;
    // A plain function pointer, so the lambdas in the table cannot capture anything. The block is
    // built when the test runs, and each run gets a fresh one.
    std::vector<BYTE> (*m_make)();
    GUID m_major;
    GUID m_subtype;
    GUID m_format;
};

void PrintTo(const CLyingRow& row, std::ostream* os)
{
    *os << row.m_pName;
}

// Many rows build a valid block and then spoil one length, so that a refusal can be laid to that
// length. A NAL length size of five is refused because the record keeps size - 1 in two bits,
// which leaves room for sizes 1 to 4 only. The row without an SPS has nothing to take the record's
// profile and level from.
const CLyingRow kLyingRows[] = {
    {"CbSizePastTheBlock",
     [] {
         std::vector<BYTE> b = WaveFormat(0x00FF, 2, 16, {0x11, 0x90});
         // Claims 200 extra bytes where two follow.
         Put16(&b, 16, 200);
         return b;
     },
     MEDIATYPE_Audio, MEDIASUBTYPE_RAW_AAC1, FORMAT_WaveFormatEx},
    {"ExtensibleCbSizeShortOfItsFields",
     [] {
         std::vector<BYTE> b = Extensible(24, 6, 0x3F, MEDIASUBTYPE_PCM);
         // Less than the 22 bytes that mask and SubFormat need, although the block itself is long
         // enough to hold them.
         Put16(&b, 16, 10);
         return b;
     },
     MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx},
    {"WaveFormatExCut", [] { return std::vector<BYTE>(10); }, MEDIATYPE_Audio, MEDIASUBTYPE_PCM,
     FORMAT_WaveFormatEx},
    {"BiSizePastTheBlock",
     [] {
         std::vector<BYTE> b(88);
         PutBitmapHeader(&b, kVihBmi, Tag("VP90"), {});
         // Claims 104 bytes from offset 48, but only the 40 of the header itself are left in the
         // block.
         Put32(&b, kVihBmi, 40 + 64);
         return b;
     },
     MEDIATYPE_Video, FourCCSubtype(Tag("VP90")), FORMAT_VideoInfo},
    {"BiSizeBelowTheHeader",
     [] {
         std::vector<BYTE> b(88);
         PutBitmapHeader(&b, kVihBmi, Tag("VP90"), {});
         // Less than the 40 bytes of the fixed header, so taking 40 away from it to get the
         // extradata size would wrap around in unsigned arithmetic.
         Put32(&b, kVihBmi, 12);
         return b;
     },
     MEDIATYPE_Video, FourCCSubtype(Tag("VP90")), FORMAT_VideoInfo},
    {"Mpeg1CbSequenceHeaderPastTheBlock",
     [] {
         std::vector<BYTE> b(96 + 4);
         PutBitmapHeader(&b, kVihBmi, 0, {});
         // Chosen to overflow: 96 + 0xFFFFFFF0 wraps to 80 in 32 bits, which looks as if it fitted
         // the 100-byte block. A check has to compare the length with the bytes left instead of
         // with such a sum.
         Put32(&b, kMpeg1CbSeq, 0xFFFFFFF0u);
         return b;
     },
     MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload, FORMAT_MPEGVideo},
    {"Mpeg2CbSequenceHeaderPastTheBlock",
     [] {
         std::vector<BYTE> b = Mpeg2VideoInfo(Tag("H264"), 0, {0, 0, 0, 1});
         // One more than the four bytes present, the smallest overrun.
         Put32(&b, kMpeg2CbSeq, 5);
         return b;
     },
     MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_MPEG2Video},
    {"ParameterSetLengthPastTheHeader",
     [] {
         std::vector<BYTE> sets = LengthPrefixed({kAvcSps, kAvcPps});
         // Index 1 is the low byte of the first big-endian length; after the prefix only 12 bytes
         // are left.
         sets[1] = 60;  // the SPS claims 60 bytes
         return Mpeg2VideoInfo(Tag("AVC1"), 4, sets);
     },
     MEDIATYPE_Video, MEDIASUBTYPE_AVC1, FORMAT_MPEG2Video},
    {"NalLengthSizeOfFive", [] { return Mpeg2VideoInfo(Tag("AVC1"), 5, LengthPrefixed({kAvcSps, kAvcPps})); },
     MEDIATYPE_Video, MEDIASUBTYPE_AVC1, FORMAT_MPEG2Video},
    {"AvcRecordWithoutSps", [] { return Mpeg2VideoInfo(Tag("AVC1"), 4, LengthPrefixed({kAvcPps})); },
     MEDIATYPE_Video, MEDIASUBTYPE_AVC1, FORMAT_MPEG2Video},
    {"SubtitleOffsetPastTheBlock",
     [] {
         std::vector<BYTE> b(520 + 4);
         // Past the end of the 524-byte block.
         Put32(&b, 0, 600);
         return b;
     },
     MEDIATYPE_Subtitle, MEDIASUBTYPE_UTF8, FORMAT_SubtitleInfo},
    {"SubtitleOffsetInsideTheStructure",
     [] {
         std::vector<BYTE> b(520 + 4);
         // Inside the block but before the end of the 520-byte SUBTITLEINFO, so the extradata
         // would begin in the track name.
         Put32(&b, 0, 8);
         return b;
     },
     MEDIATYPE_Subtitle, MEDIASUBTYPE_UTF8, FORMAT_SubtitleInfo},
    {"VideoSubtypeWithAudioFormat",
     [] { return WaveFormat(0x00FF, 2, 16, {}); },
     MEDIATYPE_Video, FourCCSubtype(Tag("VP90")), FORMAT_WaveFormatEx},
    {"EmptyBlock", [] { return std::vector<BYTE>(); }, MEDIATYPE_Video, FourCCSubtype(Tag("VP90")),
     FORMAT_VideoInfo},
};

class LyingFormatBlock : public ::testing::TestWithParam<CLyingRow> {
};

TEST_P(LyingFormatBlock, IsRefused)
{
    const CLyingRow& row = GetParam();
    // Must outlive both types made from it below, since the first one points straight into this
    // vector.
    std::vector<BYTE> block = row.m_make();
    CDecoderSetup s;
    const AM_MEDIA_TYPE mt = Type(row.m_major, row.m_subtype, row.m_format, &block);
    EXPECT_EQ(DecoderSetupFromMediaType(mt, &s), VFW_E_TYPE_NOT_ACCEPTED);
    // The decoder behind a pin says no too.
    CDecodingProcessor decoder;
    const CMediaType type(mt);
    // Any answer but S_OK counts as a refusal here, while the direct call above is held to one
    // exact code.
    EXPECT_NE(decoder.CheckMediaType(&type), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Mapping, LyingFormatBlock, ::testing::ValuesIn(kLyingRows),
                         [](const auto& info) { return std::string(info.param.m_pName); });

TEST(SubtitleFormat, BytesFromTheOffsetAreTheExtradata)
{
    // The offset is counted from the start of the block, so 520 is the first byte after the
    // structure, and the extradata runs from there to the end of the block.
    std::vector<BYTE> block(520 + 3);
    Put32(&block, 0, 520);
    block[520] = 'h';
    block[521] = 'd';
    block[522] = 'r';
    CDecoderSetup s;
    ASSERT_EQ(DecoderSetupFromMediaType(Type(MEDIATYPE_Subtitle, MEDIASUBTYPE_SSA, FORMAT_SubtitleInfo, &block), &s),
              S_OK);
    EXPECT_EQ(s.codecId, AV_CODEC_ID_ASS);
    EXPECT_EQ(s.extradata, (std::vector<uint8_t>{'h', 'd', 'r'}));
}

// ---- the HEVC record ---------------------------------------------------------------

// Parameter sets of a 320x240 HEVC Main stream (x265), with their emulation
// prevention bytes.
const std::vector<BYTE> kHevcVps = {0x40, 0x01, 0x0C, 0x01, 0xFF, 0xFF, 0x01, 0x60, 0x00, 0x00, 0x03, 0x00,
                                    0x90, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x3C, 0x95, 0x94, 0x09};
// The NAL type sits in bits 1 to 6 of a unit's first byte: 0x40 is 32 for the VPS, 0x42 is 33 for
// the SPS and 0x44 is 34 for the PPS.
const std::vector<BYTE> kHevcSps = {0x42, 0x01, 0x01, 0x01, 0x60, 0x00, 0x00, 0x03, 0x00, 0x90, 0x00, 0x00,
                                    0x03, 0x00, 0x00, 0x03, 0x00, 0x3C, 0xA0, 0x0A, 0x08, 0x0F, 0x16, 0x59,
                                    0x59, 0x52, 0x93, 0x0B, 0xC0, 0x5A, 0x02, 0x00, 0x00, 0x03, 0x00, 0x02,
                                    0x00, 0x00, 0x03, 0x00, 0x32, 0x10};
const std::vector<BYTE> kHevcPps = {0x44, 0x01, 0xC0, 0x73, 0xC0, 0x89};

TEST(HevcRecord, HeaderRepeatsTheSpsAndArraysHoldTheUnits)
{
    // These units are bare, without length prefixes or start codes, and still hold their emulation
    // prevention bytes.
    std::vector<std::vector<uint8_t>> units = {kHevcVps, kHevcSps, kHevcPps};
    std::vector<uint8_t> record;
    ASSERT_TRUE(BuildHevcRecord(units, 4, &record));
    // ISO/IEC 14496-15 8.3.3.1: version 1; general profile space 0, tier 0,
    // profile 1; compatibility flags 0x60000000; constraint flags 0x90 then
    // zeros; level 60 (the SPS's own bytes without emulation prevention).
    const std::vector<uint8_t> header = {1, 0x01, 0x60, 0, 0, 0, 0x90, 0, 0, 0, 0, 0, 60};
    // Stops the test before the fixed 23-byte header is indexed in a record that is too short.
    ASSERT_GE(record.size(), 23u);
    // From its fourth byte the SPS reads 01 60 00 00 03 00 90 00 00 03 00 00 03 00 3C. Dropping
    // the 03 after each pair of zeros leaves the 12 bytes that follow the version, ending in 0x3C
    // = 60. Copied with the 03 bytes, the flags and the level would sit in the wrong places.
    EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.begin() + 13), header);
    // The upper six bits are reserved ones; the lower two hold the chroma format.
    EXPECT_EQ(record[16], 0xFC | 1);  // 4:2:0
    // Five reserved ones, then the bit depth minus 8, which is 0 for 8 bits.
    EXPECT_EQ(record[17], 0xF8);      // 8-bit luma
    EXPECT_EQ(record[18], 0xF8);      // 8-bit chroma
    // Stored as size minus one in the low two bits. The other bits of this byte are left
    // unchecked.
    EXPECT_EQ(record[21] & 3, 3);     // NAL length size 4
    EXPECT_EQ(record[22], 3);         // arrays: VPS, SPS, PPS
    // The top bit says that the array is complete; 32 is the NAL type of a VPS. The next two bytes
    // are the big-endian count of its units, one.
    EXPECT_EQ(record[23], 0x80 | 32);
    EXPECT_EQ(record[24], 0);
    EXPECT_EQ(record[25], 1);
    // Each array costs five bytes beside its unit: one for the type, two for the count and two for
    // the length. With units of 24, 42 and 6 bytes that makes 23 + 15 + 72 = 110, so the units are
    // stored whole, emulation prevention included.
    EXPECT_EQ(record.size(), 23u + 3 * 5 + kHevcVps.size() + kHevcSps.size() + kHevcPps.size());

    // The decoder reads it: libavcodec's HEVC decoder opens with it.
    std::vector<BYTE> block =
        Mpeg2VideoInfo(Tag("HVC1"), 4, LengthPrefixed({kHevcVps, kHevcSps, kHevcPps}));
    CDecodingProcessor decoder;
    const CMediaType type(Type(MEDIATYPE_Video, FourCCSubtype(Tag("HVC1")), FORMAT_MPEG2Video, &block));
    // The type is checked before connecting, and a refusal ends the test here, so that a failure
    // of CompleteConnect points at opening the decoder.
    ASSERT_EQ(decoder.CheckMediaType(&type), S_OK);
    EXPECT_EQ(decoder.CompleteConnect(type), S_OK);
    EXPECT_EQ(decoder.Totals().codec, "hevc");
}

TEST(HevcRecord, ACutSpsIsRefused)
{
    // Ten bytes end at the 0x90 of the constraint flags, well before the level at index 17. The
    // header cannot be filled from that, so the build has to fail instead of returning a partial
    // record. VPS and PPS stay whole, which leaves the SPS as the only cause.
    std::vector<std::vector<uint8_t>> units = {kHevcVps, std::vector<uint8_t>(kHevcSps.begin(), kHevcSps.begin() + 10),
                                               kHevcPps};
    std::vector<uint8_t> record;
    EXPECT_FALSE(BuildHevcRecord(units, 4, &record));
}

}  // namespace
