// Helpers of the media type tests: format blocks assembled from expected
// field values, type header checks, and streams made up by hand.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "filter/orva_splitter.h"
#include "media/codec_tags.h"
#include "media/stream_info.h"
#include "platform/base/mediatype.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

namespace type_test {

using Bytes = std::vector<BYTE>;

// ---- expected blocks -------------------------------------------------------------

inline Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Copies n bytes starting at offset from. No length is known here, so the caller must make sure
// that from + n lies within the buffer.
inline Bytes Slice(const BYTE* p, size_t from, size_t n) { return Bytes(p + from, p + from + n); }

// The header fields every video block carries, as they should read.
struct VideoHeader {
    LONG width;
    LONG height;
    DWORD bitRate;
    REFERENCE_TIME avgTimePerFrame;
    // Copied as given: no helper derives it from a tail added after the header, so a case whose
    // biSize should count those bytes must say so itself.
    DWORD biSize;
    WORD bitCount;
    DWORD compression;
    DWORD sizeImage;
};

// Overwrites bytes in place and never grows the block, so at + sizeof(T) must not exceed its size.
// With an offset it can patch one field of a finished block, such as dwPictAspectRatioX at byte 56
// of a VIDEOINFOHEADER2.
template <typename T>
inline void Put(Bytes* block, const T& value, size_t at = 0)
{
    std::memcpy(block->data() + at, &value, sizeof(T));
}

inline BITMAPINFOHEADER Bitmap(const VideoHeader& h)
{
    // Value-initialised, so the fields not set below, such as the pixels-per-metre and colour
    // counts, are expected to be zero.
    BITMAPINFOHEADER bmi{};
    bmi.biSize = h.biSize;
    bmi.biWidth = h.width;
    bmi.biHeight = h.height;
    bmi.biPlanes = 1;
    bmi.biBitCount = h.bitCount;
    bmi.biCompression = h.compression;
    bmi.biSizeImage = h.sizeImage;
    return bmi;
}

inline VIDEOINFOHEADER VideoInfo(const VideoHeader& h)
{
    VIDEOINFOHEADER vih{};
    vih.rcSource = RECT{0, 0, h.width, h.height};
    vih.rcTarget = vih.rcSource;
    vih.dwBitRate = h.bitRate;
    vih.AvgTimePerFrame = h.avgTimePerFrame;
    vih.bmiHeader = Bitmap(h);
    return vih;
}

inline VIDEOINFOHEADER2 VideoInfo2(const VideoHeader& h)
{
    VIDEOINFOHEADER2 vih{};
    vih.rcSource = RECT{0, 0, h.width, h.height};
    vih.rcTarget = vih.rcSource;
    vih.dwBitRate = h.bitRate;
    vih.AvgTimePerFrame = h.avgTimePerFrame;
    // The expected ratio is the plain frame size, not reduced: 1920x1080 gives 1920:1080, not
    // 16:9. A case with another ratio has to patch these two fields in the block.
    vih.dwPictAspectRatioX = DWORD(h.width);
    vih.dwPictAspectRatioY = DWORD(h.height);
    vih.bmiHeader = Bitmap(h);
    return vih;
}

inline Bytes VihBlock(const VideoHeader& h, const Bytes& tail = {})
{
    // 88 is the size of VIDEOINFOHEADER, so the tail starts right behind bmiHeader; a 10-byte tail
    // makes a 98-byte block.
    Bytes b(88);
    Put(&b, VideoInfo(h));
    return Concat({b, tail});
}

inline Bytes Vih2Block(const VideoHeader& h, const Bytes& tail = {})
{
    Bytes b(112);
    Put(&b, VideoInfo2(h));
    return Concat({b, tail});
}

inline Bytes Mpeg1Block(const VideoHeader& h, const Bytes& sequenceHeader)
{
    MPEG1VIDEOINFO m{};
    m.hdr = VideoInfo(h);
    m.cbSequenceHeader = DWORD(sequenceHeader.size());
    // Cut at the offset of the trailing array (96) instead of sizeof, which also counts the
    // one-element placeholder and its padding. The sequence header then begins exactly where
    // bSequenceHeader does, and an empty one leaves a block of 96 bytes.
    Bytes b(offsetof(MPEG1VIDEOINFO, bSequenceHeader));
    std::memcpy(b.data(), &m, b.size());
    return Concat({b, sequenceHeader});
}

inline Bytes Mpeg2Block(const VideoHeader& h, DWORD profile, DWORD level, DWORD flags, const Bytes& sequenceHeader)
{
    MPEG2VIDEOINFO m{};
    m.hdr = VideoInfo2(h);
    m.cbSequenceHeader = DWORD(sequenceHeader.size());
    m.dwProfile = profile;
    m.dwLevel = level;
    m.dwFlags = flags;
    // Same cut as in Mpeg1Block, here at byte 132, so that the sequence header bytes take the
    // place of the dwSequenceHeader placeholder.
    Bytes b(offsetof(MPEG2VIDEOINFO, dwSequenceHeader));
    std::memcpy(b.data(), &m, b.size());
    return Concat({b, sequenceHeader});
}

inline Bytes WaveBlock(WORD tag, WORD channels, DWORD rate, DWORD avgBytes, WORD blockAlign, WORD bits,
                const Bytes& extra = {})
{
    WAVEFORMATEX w{};
    w.wFormatTag = tag;
    w.nChannels = channels;
    w.nSamplesPerSec = rate;
    w.nAvgBytesPerSec = avgBytes;
    w.nBlockAlign = blockAlign;
    w.wBitsPerSample = bits;
    // Counts only the bytes behind the 18-byte structure: 12 bytes of extra give cbSize 12 and a
    // block of 30 bytes. Without extra the field is still present and zero.
    w.cbSize = WORD(extra.size());
    Bytes b(18);
    Put(&b, w);
    return Concat({b, extra});
}

// Little-endian fields of the given byte widths, as the documented structures
// lay them out after WAVEFORMATEX.
inline Bytes LittleEndian(std::initializer_list<std::pair<uint32_t, int>> fields)
{
    Bytes b;
    for (const auto& [value, width] : fields) {
        for (int i = 0; i < width; ++i) {
            // Lowest byte first whatever the host order: 0x1234 with width 2 becomes 34 12. Bits
            // above the width are dropped, and the width must not exceed 4 because the value has
            // 32 bits.
            b.push_back(BYTE(value >> (8 * i)));
        }
    }
    return b;
}

// MPEG1WAVEFORMAT after WAVEFORMATEX: fwHeadLayer, dwHeadBitrate, fwHeadMode,
// fwHeadModeExt, wHeadEmphasis, fwHeadFlags, dwPTSLow, dwPTSHigh (22 bytes).
inline Bytes Mpeg1WaveFields(WORD layer, DWORD bitRate, WORD mode, WORD modeExt, WORD emphasis, WORD flags)
{
    // The last two fields are the halves of the PTS, which is always expected to be zero.
    return LittleEndian({{layer, 2}, {bitRate, 4}, {mode, 2}, {modeExt, 2}, {emphasis, 2}, {flags, 2}, {0, 4}, {0, 4}});
}

// MPEGLAYER3WAVEFORMAT after WAVEFORMATEX: wID, fdwFlags, nBlockSize,
// nFramesPerBlock, nCodecDelay (12 bytes).
inline Bytes MpegLayer3WaveFields(WORD id, DWORD flags, WORD blockSize, WORD framesPerBlock, WORD codecDelay)
{
    return LittleEndian({{id, 2}, {flags, 4}, {blockSize, 2}, {framesPerBlock, 2}, {codecDelay, 2}});
}

// trackName as the bytes that TrackName should hold, one wide character each.
inline Bytes SubtitleBlock(const char* isoLang, const std::u16string& trackName, const Bytes& extra = {})
{
    SUBTITLEINFO si{};
    // The offset equals the size of the structure, so it points at the first byte of extra, or at
    // the end of the block when there is none.
    si.dwOffset = 520;
    // At most three characters are taken, and the rest of IsoLang keeps the zeros from the
    // initialisation. The track name below is copied without a limit, so it must fit TrackName.
    std::memcpy(si.IsoLang, isoLang, std::min<size_t>(std::strlen(isoLang), 3));
    std::copy(trackName.begin(), trackName.end(), si.TrackName);
    Bytes b(520);
    Put(&b, si);
    return Concat({b, extra});
}

// A track name of single-byte characters (ASCII or Latin-1).
inline Bytes SubtitleBlock(const char* isoLang, const std::string& trackName, const Bytes& extra = {})
{
    std::u16string wide;
    for (char c : trackName) {
        // Going through unsigned char keeps Latin-1 intact: where char is signed, byte E9 would
        // otherwise widen to FFE9 instead of 00E9.
        wide.push_back(char16_t(static_cast<unsigned char>(c)));
    }
    return SubtitleBlock(isoLang, wide, extra);
}

inline std::string GuidText(const GUID& g)
{
    // The text takes 38 characters plus the terminator.
    char text[40];
    std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(g.Data1),
                  g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5],
                  g.Data4[6], g.Data4[7]);
    return text;
}

// The size is compared first, so the byte loop never runs past cbFormat. A null pbFormat fails
// even when want is empty. The result is returned, not asserted, so the caller chooses between
// EXPECT_TRUE and ASSERT_TRUE.
inline ::testing::AssertionResult BlockIs(const CMediaType& mt, const Bytes& want)
{
    if (mt.cbFormat != want.size()) {
        return ::testing::AssertionFailure() << "cbFormat " << mt.cbFormat << ", want " << want.size();
    }
    if (!mt.pbFormat) {
        return ::testing::AssertionFailure() << "no format block";
    }
    for (size_t i = 0; i < want.size(); ++i) {
        if (mt.pbFormat[i] != want[i]) {
            return ::testing::AssertionFailure() << "first difference at byte " << i << ": "
                                                 << unsigned(mt.pbFormat[i]) << ", want " << unsigned(want[i]);
        }
    }
    return ::testing::AssertionSuccess();
}

// The media type header fields besides the format block.
struct TypeHeader {
    GUID majortype;
    GUID subtype;
    GUID formattype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
};

inline void ExpectHeader(const CMediaType& mt, const TypeHeader& want)
{
    // GUIDs are compared as text so that a failure prints both in readable form. Every check is an
    // EXPECT, so one run reports all fields that differ.
    EXPECT_EQ(GuidText(mt.majortype), GuidText(want.majortype));
    EXPECT_EQ(GuidText(mt.subtype), GuidText(want.subtype));
    EXPECT_EQ(GuidText(mt.formattype), GuidText(want.formattype));
    EXPECT_EQ(mt.bFixedSizeSamples, want.bFixedSizeSamples);
    EXPECT_EQ(mt.bTemporalCompression, want.bTemporalCompression);
    EXPECT_EQ(mt.lSampleSize, want.lSampleSize);
    EXPECT_EQ(mt.pUnk, nullptr);
}

inline TypeHeader VideoType(const GUID& subtype, const GUID& formattype)
{
    return {MEDIATYPE_Video, subtype, formattype, FALSE, TRUE, 1};
}
inline TypeHeader AudioType(const GUID& subtype, ULONG sampleSize)
{
    return {MEDIATYPE_Audio, subtype, FORMAT_WaveFormatEx, TRUE, FALSE, sampleSize};
}
inline TypeHeader SubtitleType(const GUID& subtype)
{
    return {MEDIATYPE_Subtitle, subtype, FORMAT_SubtitleInfo, TRUE, FALSE, 1};
}

// The one type offered after the preferred one, or none when header's subtype
// is GUID_NULL.
inline void ExpectOlderType(const CStreamInfo& info, const TypeHeader& header, const Bytes& block)
{
    if (header.subtype == GUID_NULL) {
        EXPECT_TRUE(info.olderTypes.empty());
        return;
    }
    // Guards the index below. A failed ASSERT leaves only this helper; the calling test carries
    // on.
    ASSERT_EQ(info.olderTypes.size(), 1u);
    ExpectHeader(info.olderTypes[0], header);
    EXPECT_TRUE(BlockIs(info.olderTypes[0], block));
}

// The array reference admits only literals of four characters plus the terminator; any other
// length fails to compile.
inline GUID Sub(const char (&fourcc)[5]) { return FourCCSubtype(FourCCTag(fourcc)); }

// Makes text usable as a parameterised test name, where GoogleTest accepts only letters, digits
// and underscores: "H.264 / AVC" becomes "H_264___AVC". Texts that differ only in punctuation end
// up equal, while names within one suite must be unique.
inline std::string TestName(const char* text)
{
    std::string name = text;
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) {
            ch = '_';
        }
    }
    return name;
}

// ---- made-up streams ------------------------------------------------------------------

// One stream in a context of its own, with the library's zero padding after
// its extradata.
class MadeStream {
public:
    MadeStream(AVMediaType type, AVCodecID id)
        : m_ctx(avformat_alloc_context())
    {
        m_s = avformat_new_stream(m_ctx, nullptr);
        m_s->codecpar->codec_type = type;
        m_s->codecpar->codec_id = id;
    }
    // The context owns the stream with its parameters, extradata and metadata, so this one call
    // frees them all and pointers from Get and Par end with the object. Copying is deleted because
    // two owners would free the context twice.
    ~MadeStream() { avformat_free_context(m_ctx); }
    MadeStream(const MadeStream&) = delete;
    MadeStream& operator=(const MadeStream&) = delete;

    AVStream* Get() const { return m_s; }
    AVCodecParameters* Par() const { return m_s->codecpar; }
    void SetExtradata(const Bytes& data)
    {
        if (data.empty()) {
            return;
        }
        // Must come from the library's allocator, since freeing the context releases it with the
        // matching av_free. The zeroed padding is there for bitstream readers that read past the
        // end, and extradata_size leaves it out.
        auto* p = static_cast<uint8_t*>(av_mallocz(data.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        std::memcpy(p, data.data(), data.size());
        Par()->extradata = p;
        Par()->extradata_size = int(data.size());
    }
    void SetMetadata(const char* key, const std::string& value)
    {
        // With flags 0 the dictionary copies key and value, so neither has to outlive the call,
        // and an existing entry with the same key is replaced.
        av_dict_set(&m_s->metadata, key, value.c_str(), 0);
    }

private:
    AVFormatContext* m_ctx;
    AVStream* m_s = nullptr;
};

// Bytes counting up from first, wrapping after FF: Counting(4, 0xFE) gives FE FF 00 01. Since
// neighbours differ, a shifted or truncated copy shows up in BlockIs.
inline Bytes Counting(size_t n, BYTE first)
{
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) {
        out[i] = BYTE(first + i);
    }
    return out;
}

// A filter of its own for each case of a table, released after it.
template <typename Case>
class FilterPerCase : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        HRESULT hr = E_FAIL;
        CUnknown* unk = CORVASplitter::CreateInstance(nullptr, &hr);
        ASSERT_NE(unk, nullptr);
        // A CUnknown object starts with a reference count of zero; this takes the one reference
        // that TearDown gives back, which destroys the filter.
        unk->NonDelegatingAddRef();
        m_pFilter = static_cast<CORVASplitter*>(unk);
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, in which case the pointer
        // is still null.
        if (m_pFilter) {
            m_pFilter->NonDelegatingRelease();
        }
    }
    CORVASplitter* m_pFilter = nullptr;
};

} // namespace type_test
