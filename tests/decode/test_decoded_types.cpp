// The types that orva-play --render's sink takes: decoded audio and 24-bit RGB
// video only, so that a compressed type of ours never reaches it without a
// decoder between.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/dshow.h"
#include "tools/orva-play/decode_output_types.h"

namespace {

// Writes the low byte first and drops what lies above 16 bits. The block must already reach at +
// 2.
void Put16(std::vector<BYTE>* b, size_t at, uint32_t v)
{
    (*b)[at] = BYTE(v);
    (*b)[at + 1] = BYTE(v >> 8);
}

// WAVEFORMATEX(TENSIBLE) with the tag, and for WAVE_FORMAT_EXTENSIBLE the
// SubFormat at its published offset 24.
std::vector<BYTE> WaveBlock(uint16_t tag, const GUID& subFormat = GUID_NULL)
{
    // 18 bytes are a WAVEFORMATEX; the extensible form adds 22 for valid bits, channel mask and
    // SubFormat, 40 in all. Fields not written below stay zero, the sample rate among them.
    std::vector<BYTE> b(tag == WAVE_FORMAT_EXTENSIBLE ? 40 : 18);
    Put16(&b, 0, tag);
    Put16(&b, 2, 2);
    Put16(&b, 14, 16);
    if (tag == WAVE_FORMAT_EXTENSIBLE) {
        // cbSize, the count of bytes after the first 18.
        Put16(&b, 16, 22);
        std::memcpy(b.data() + 24, &subFormat, sizeof subFormat);
    }
    return b;
}

// Takes the block by value, so the caller's copy keeps its size. Cut to 30 bytes, an extensible
// block holds only 6 of the 16 bytes of the SubFormat at 24.
std::vector<BYTE> Resized(std::vector<BYTE> block, size_t size)
{
    block.resize(size);
    return block;
}

struct CCase {
    const char* what;
    GUID major;
    GUID subtype;
    GUID format;
    std::vector<BYTE> block;
    bool bTaken;
};

TEST(DecodedTypes, OnlyDecodedAudioAndRgb24VideoAreTaken)
{
    const GUID pcm = FourCCSubtype(WAVE_FORMAT_PCM);
    const GUID ieee = FourCCSubtype(WAVE_FORMAT_IEEE_FLOAT);
    const GUID mp3 = FourCCSubtype(0x55);
    // Room for a 40-byte bitmap header at offset 48 or 72: 48 + 40 = 88 and 72 + 40 = 112. The
    // bytes are all zero, so the accepted RGB24 rows show that the verdict does not need a
    // filled-in header, only one of full size.
    const std::vector<BYTE> vih(88);
    const std::vector<BYTE> vih2(112);
    // Subtype, format type and block have to agree for a type to be taken. The refused rows break
    // that in one way or another, such as 88 bytes offered as FORMAT_VideoInfo2, which needs 112.
    const CCase cases[] = {
        {"PCM", MEDIATYPE_Audio, pcm, FORMAT_WaveFormatEx, WaveBlock(WAVE_FORMAT_PCM), true},
        {"IEEE float", MEDIATYPE_Audio, ieee, FORMAT_WaveFormatEx, WaveBlock(WAVE_FORMAT_IEEE_FLOAT), true},
        {"extensible PCM", MEDIATYPE_Audio, pcm, FORMAT_WaveFormatEx, WaveBlock(WAVE_FORMAT_EXTENSIBLE, pcm), true},
        {"extensible of a compressed format", MEDIATYPE_Audio, mp3, FORMAT_WaveFormatEx,
         WaveBlock(WAVE_FORMAT_EXTENSIBLE, mp3), false},
        {"extensible cut short", MEDIATYPE_Audio, pcm, FORMAT_WaveFormatEx,
         Resized(WaveBlock(WAVE_FORMAT_EXTENSIBLE, pcm), 30), false},
        {"MP3", MEDIATYPE_Audio, mp3, FORMAT_WaveFormatEx, WaveBlock(0x55), false},
        {"a PCM subtype over an MP3 block", MEDIATYPE_Audio, pcm, FORMAT_WaveFormatEx, WaveBlock(0x55), false},
        {"PCM without a block", MEDIATYPE_Audio, pcm, FORMAT_WaveFormatEx, {}, false},
        {"RGB24", MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo, vih, true},
        {"RGB24 in VIDEOINFOHEADER2", MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo2, vih2, true},
        {"RGB24 with a short block", MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo2, vih, false},
        {"RGB24 with no block", MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo, {}, false},
        {"RGB32", MEDIATYPE_Video, MEDIASUBTYPE_RGB32, FORMAT_VideoInfo, vih, false},
        {"YUY2", MEDIATYPE_Video, MEDIASUBTYPE_YUY2, FORMAT_VideoInfo, vih, false},
        {"H.264", MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_MPEG2Video, std::vector<BYTE>(132), false},
        {"text", MEDIATYPE_Subtitle, MEDIASUBTYPE_UTF8, FORMAT_SubtitleInfo, std::vector<BYTE>(520), false},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        // pbFormat is a pointer to non-const bytes and the row is const, so the type points at a
        // local copy, which has to outlive the check.
        std::vector<BYTE> block = c.block;
        AM_MEDIA_TYPE mt{};
        mt.majortype = c.major;
        mt.subtype = c.subtype;
        mt.formattype = c.format;
        mt.cbFormat = ULONG(block.size());
        mt.pbFormat = block.empty() ? nullptr : block.data();
        EXPECT_EQ(IsDecodedMediaType(mt), c.bTaken);
    }
}

} // namespace
