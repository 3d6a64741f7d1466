// The types offered for the codecs of today's files, in their order: on the
// fixtures, against the file as libavformat opens it afresh (its extradata,
// sizes, channels, its own tags) and the published block layouts; on streams
// made up for what no fixture shows (float PCM, channel masks, lying hvcC
// records, extradata that no format block can count).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "filter/orva_splitter.h"
#include "fixtures/fixture_path.h"
#include "media/codec_tags.h"
#include "media/stream_info.h"
#include "media/type_test_support.h"
#include "media/video_format.h"
#include "pins/output_pin.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavutil/channel_layout.h>
}

namespace {

using namespace type_test;

// ---- the file as libavformat opens it ---------------------------------------------

struct InputCloser {
    void operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

Input OpenFixture(const char* file)
{
    AVFormatContext* ctx = nullptr;
    const std::string path = FixturePath(file);
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0) {
        return nullptr;
    }
    if (avformat_find_stream_info(ctx, nullptr) < 0) {
        avformat_close_input(&ctx);
        return nullptr;
    }
    return Input(ctx);
}

Bytes ExtradataOf(const AVCodecParameters* par)
{
    return par->extradata_size > 0 ? Bytes(par->extradata, par->extradata + par->extradata_size) : Bytes();
}

// The first packet of a stream, as the file holds it.
Bytes FirstPacket(const char* file, int stream)
{
    Input in = OpenFixture(file);
    Bytes data;
    AVPacket* pkt = av_packet_alloc();
    while (in && pkt && av_read_frame(in.get(), pkt) >= 0) {
        const bool bFound = pkt->stream_index == stream;
        if (bFound) {
            data.assign(pkt->data, pkt->data + pkt->size);
        }
        av_packet_unref(pkt);
        if (bFound) {
            break;
        }
    }
    av_packet_free(&pkt);
    return data;
}

// NAL units of Annex B data (split at 3- and 4-byte start codes).
std::vector<Bytes> AnnexBUnits(const Bytes& data)
{
    std::vector<Bytes> units;
    size_t i = 0;
    size_t start = SIZE_MAX;
    while (i + 3 <= data.size()) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            if (start != SIZE_MAX) {
                size_t end = i;
                while (end > start && data[end - 1] == 0) {
                    --end; // the leading zero of a 4-byte start code
                }
                units.emplace_back(data.begin() + long(start), data.begin() + long(end));
            }
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    if (start != SIZE_MAX && start < data.size()) {
        units.emplace_back(data.begin() + long(start), data.end());
    }
    return units;
}

// The VPS, SPS and PPS (HEVC NAL types 32-34) of Annex B data, each after its
// 16-bit big-endian length: the sequence header MPEG2VIDEOINFO carries.
Bytes LengthPrefixedParamSets(const Bytes& annexB)
{
    Bytes out;
    for (const Bytes& unit : AnnexBUnits(annexB)) {
        const int type = unit.empty() ? -1 : (unit[0] >> 1) & 0x3F;
        if (type >= 32 && type <= 34) {
            out.push_back(BYTE(unit.size() >> 8));
            out.push_back(BYTE(unit.size()));
            out.insert(out.end(), unit.begin(), unit.end());
        }
    }
    return out;
}

// libavcodec's own reading of an hvcC record: hevc_mp4toannexb turns it into
// Annex B parameter sets.
Bytes HvccAsAnnexB(const AVCodecParameters* par)
{
    const AVBitStreamFilter* filter = av_bsf_get_by_name("hevc_mp4toannexb");
    AVBSFContext* bsf = nullptr;
    Bytes out;
    if (filter && av_bsf_alloc(filter, &bsf) >= 0 && avcodec_parameters_copy(bsf->par_in, par) >= 0 &&
        av_bsf_init(bsf) >= 0) {
        out = ExtradataOf(bsf->par_out);
    }
    av_bsf_free(&bsf);
    return out;
}

// The NAL length size of a length-prefixed packet: the size whose lengths
// tile the packet exactly (1, 2 or 4), 0 when none does.
DWORD NalLengthSize(const Bytes& packet)
{
    for (size_t width : {4u, 2u, 1u}) {
        size_t pos = 0;
        while (pos + width <= packet.size()) {
            size_t length = 0;
            for (size_t k = 0; k < width; ++k) {
                length = (length << 8) | packet[pos + k];
            }
            pos += width + length;
        }
        if (pos == packet.size()) {
            return DWORD(width);
        }
    }
    return 0;
}

// The bytes of a RIFF file's "fmt " chunk.
Bytes WaveFmtChunk(const char* file)
{
    std::ifstream in(FixturePath(file), std::ios::binary);
    const Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t pos = 12; pos + 8 <= data.size();) {
        const size_t size = data[pos + 4] | (data[pos + 5] << 8) | (data[pos + 6] << 16) | (size_t(data[pos + 7]) << 24);
        if (std::memcmp(&data[pos], "fmt ", 4) == 0 && pos + 8 + size <= data.size()) {
            return Bytes(data.begin() + long(pos + 8), data.begin() + long(pos + 8 + size));
        }
        pos += 8 + size + (size & 1);
    }
    return {};
}

// ---- expected blocks from the stream's parameters ----------------------------------

constexpr REFERENCE_TIME k25FpsFrame = 400000;

VideoHeader HeaderOf(const AVCodecParameters* par, DWORD extraBytes, DWORD compression)
{
    const WORD bits = WORD(par->bits_per_coded_sample);
    return {par->width, par->height, DWORD(par->bit_rate), k25FpsFrame, 40 + extraBytes, bits, compression,
            DWORD(par->width * par->height * bits / 8)};
}

WORD BitsOf(const AVCodecParameters* par)
{
    return par->bits_per_coded_sample ? WORD(par->bits_per_coded_sample)
                                      : WORD(av_get_bytes_per_sample(AVSampleFormat(par->format)) * 8);
}

Bytes WaveOf(const AVCodecParameters* par, WORD tag, const Bytes& extra)
{
    const WORD channels = WORD(par->ch_layout.nb_channels);
    const WORD align = par->block_align > 0 ? WORD(par->block_align) : WORD(BitsOf(par) * channels / 8);
    return WaveBlock(tag, channels, DWORD(par->sample_rate), DWORD(par->bit_rate / 8), align, BitsOf(par), extra);
}

// WAVEFORMATEXTENSIBLE as Microsoft lays it out, naming a FourCC by its GUID in
// SubFormat; the extradata after it.
Bytes FourCCWaveOf(const AVCodecParameters* par, uint32_t fourcc, DWORD channelMask)
{
    const GUID subFormat = FourCCSubtype(fourcc);
    Bytes guid(sizeof subFormat);
    Put(&guid, subFormat);
    return WaveOf(par, WAVE_FORMAT_EXTENSIBLE,
                  Concat({LittleEndian({{BitsOf(par), 2}, {channelMask, 4}}), guid, ExtradataOf(par)}));
}

ULONG SampleSizeOf(const AVCodecParameters* par) { return par->bits_per_coded_sample == 0 ? 256000 : 1; }

using BlockOf = std::function<Bytes(const AVCodecParameters*)>;
using HeaderFor = std::function<TypeHeader(const AVCodecParameters*)>;

struct Offered {
    HeaderFor header;
    BlockOf block;
};

struct OfferedCase {
    const char* name;
    const char* file;
    int type;
    size_t listPos;
    int streamIndex;
    std::vector<Offered> offered; // in the order the pin offers them
    uint32_t codecTag;            // in the stream after the open
};

void PrintTo(const OfferedCase& c, std::ostream* os) { *os << c.name; }

HeaderFor Video(const GUID& subtype, const GUID& formattype)
{
    return [=](const AVCodecParameters*) { return VideoType(subtype, formattype); };
}
HeaderFor Audio(const GUID& subtype)
{
    return [=](const AVCodecParameters* par) { return AudioType(subtype, SampleSizeOf(par)); };
}

// HEVC from an hvcC record: the general profile and level as libavformat
// reads them, the NAL length size that tiles the packets, the parameter sets
// as libavcodec unpacks them from the record.
Offered HevcRecordType(const char* file)
{
    return {Video(Sub("HVC1"), FORMAT_MPEG2Video), [file](const AVCodecParameters* par) {
                EXPECT_EQ(par->extradata_size > 0 ? par->extradata[0] : 0, 1) << "an hvcC record";
                const Bytes sets = LengthPrefixedParamSets(HvccAsAnnexB(par));
                EXPECT_FALSE(sets.empty());
                return Mpeg2Block(HeaderOf(par, 0, FourCCTag("HVC1")), DWORD(par->profile), DWORD(par->level),
                                  NalLengthSize(FirstPacket(file, 0)), sets);
            }};
}

// AAC in ADTS headers: the syncword of twelve ones opens every packet.
Offered AdtsType(const char* file, int stream, const GUID& subtype, WORD tag)
{
    return {Audio(subtype), [=](const AVCodecParameters* par) {
                const Bytes first = FirstPacket(file, stream);
                EXPECT_TRUE(first.size() > 2 && first[0] == 0xFF && (first[1] & 0xF0) == 0xF0) << "ADTS";
                EXPECT_EQ(par->extradata_size, 0);
                return WaveOf(par, tag, {});
            }};
}

Offered WaveType(const GUID& subtype, WORD tag)
{
    return {Audio(subtype), [=](const AVCodecParameters* par) { return WaveOf(par, tag, ExtradataOf(par)); }};
}

// 'H264' with the start-code parameter sets verbatim.
Offered AnnexBH264Type()
{
    return {Video(MEDIASUBTYPE_H264, FORMAT_MPEG2Video), [](const AVCodecParameters* par) {
                return Mpeg2Block(HeaderOf(par, 0, FourCCTag("H264")), DWORD(par->profile), DWORD(par->level), 0,
                                  ExtradataOf(par));
            }};
}

const WORD kEac3Tag = WORD(FourCCTag("EAC3") & 0xFFFF);

const OfferedCase kOfferedCases[] = {
    {"HevcInMatroska", "hevc_opus.mkv", kStreamVideo, 0, 0, {HevcRecordType("hevc_opus.mkv")}, FourCCTag("HVC1")},
    {"HevcInMp4", "hevc_aac.mp4", kStreamVideo, 0, 0, {HevcRecordType("hevc_aac.mp4")}, FourCCTag("HVC1")},
    // Annex B in a transport stream: the start-code parameter sets verbatim.
    {"HevcInTs",
     "hevc_aac.ts",
     kStreamVideo,
     0,
     0,
     {{Video(Sub("HEVC"), FORMAT_MPEG2Video),
       [](const AVCodecParameters* par) {
           return Mpeg2Block(HeaderOf(par, 0, FourCCTag("HEVC")), DWORD(par->profile), DWORD(par->level), 0,
                             ExtradataOf(par));
       }}},
     FourCCTag("HEVC")},
    {"AdtsAacBesideHevc",
     "hevc_aac.ts",
     kStreamAudio,
     0,
     1,
     {AdtsType("hevc_aac.ts", 1, MEDIASUBTYPE_MPEG_ADTS_AAC, 0x1600),
      AdtsType("hevc_aac.ts", 1, MEDIASUBTYPE_RAW_AAC1, 0x00FF)},
     0x1600},
    // H.264 in a transport stream keeps its type; the stream keeps the tables' tag.
    {"H264InTs",
     "h264_aac.ts",
     kStreamVideo,
     0,
     0,
     {AnnexBH264Type()},
     FourCCTag("AVC1")},
    // Annex B outside a transport stream (x264 in AVI): start codes in the
    // packets and in the extradata, so 'H264' as in a transport stream, not
    // 'AVC1' with the start codes read as an avcC record.
    {"H264AnnexBInAvi",
     "h264_annexb.avi",
     kStreamVideo,
     0,
     0,
     {AnnexBH264Type()},
     FourCCTag("AVC1")},
    {"AdtsAacBesideH264",
     "h264_aac.ts",
     kStreamAudio,
     0,
     1,
     {AdtsType("h264_aac.ts", 1, MEDIASUBTYPE_MPEG_ADTS_AAC, 0x1600),
      AdtsType("h264_aac.ts", 1, MEDIASUBTYPE_RAW_AAC1, 0x00FF)},
     0x1600},
    // The av1C record (marker and version byte 0x81) after the BITMAPINFOHEADER.
    {"Av1",
     "av1_flac.mkv",
     kStreamVideo,
     0,
     0,
     {{Video(Sub("AV01"), FORMAT_VideoInfo),
       [](const AVCodecParameters* par) {
           EXPECT_EQ(par->extradata_size > 0 ? par->extradata[0] : 0, 0x81);
           return VihBlock(HeaderOf(par, DWORD(par->extradata_size), FourCCTag("AV01")), ExtradataOf(par));
       }}},
     FourCCTag("AV01")},
    // FLAC's STREAMINFO (34 bytes) as the extra bytes.
    {"Flac", "av1_flac.mkv", kStreamAudio, 0, 1, {WaveType(FourCCSubtype(0xF1AC), 0xF1AC)}, 0xF1AC},
    // OpusHead ("OpusHead", version 1, ...) as the extra bytes.
    {"OpusInMatroska", "hevc_opus.mkv", kStreamAudio, 0, 1, {WaveType(FourCCSubtype(0x704F), 0x704F)}, 0x704F},
    {"OpusInOgg", "opus.ogg", kStreamAudio, 0, 0, {WaveType(FourCCSubtype(0x704F), 0x704F)}, 0x704F},
    // The 36-byte cookie: its size, "alac", then the ALACSpecificConfig.
    {"Alac",
     "alac.m4a",
     kStreamAudio,
     0,
     0,
     {{Audio(FourCCSubtype(0x6C61)),
       [](const AVCodecParameters* par) {
           const Bytes cookie = ExtradataOf(par);
           EXPECT_EQ(cookie.size(), 36u);
           EXPECT_TRUE(cookie.size() >= 8 && std::memcmp(&cookie[4], "alac", 4) == 0);
           return WaveOf(par, 0x6C61, cookie);
       }}},
     0x6C61},
    // The WAVE file's own fmt chunk is the WAVEFORMATEXTENSIBLE a decoder wants.
    {"Pcm24Bit51",
     "pcm_s24_51.wav",
     kStreamAudio,
     0,
     0,
     {{Audio(MEDIASUBTYPE_PCM),
       [](const AVCodecParameters* par) {
           WAVEFORMATEXTENSIBLE w{};
           w.Format = {WAVE_FORMAT_EXTENSIBLE, 6, 48000, 48000 * 18, 18, 24, 22};
           w.Samples.wValidBitsPerSample = WORD(par->bits_per_raw_sample);
           w.dwChannelMask = DWORD(par->ch_layout.u.mask);
           w.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
           Bytes documented(40);
           Put(&documented, w);
           EXPECT_EQ(WaveFmtChunk("pcm_s24_51.wav"), documented);
           return documented;
       }}},
     WAVE_FORMAT_PCM},
    // Big-endian 16-bit stereo offered as little-endian PCM.
    {"PcmBigEndian",
     "pcm_s16be.mov",
     kStreamAudio,
     0,
     0,
     {{Audio(MEDIASUBTYPE_PCM),
       [](const AVCodecParameters* par) {
           EXPECT_EQ(par->codec_tag, FourCCTag("twos"));
           return WaveBlock(WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16);
       }}},
     WAVE_FORMAT_PCM},
    {"Eac3",
     "eac3.mkv",
     kStreamAudio,
     0,
     0,
     {WaveType(MEDIASUBTYPE_DOLBY_DDPLUS, kEac3Tag),
      {Audio(Sub("EAC3")),
       [](const AVCodecParameters* par) {
           return FourCCWaveOf(par, FourCCTag("EAC3"), SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT);
       }}},
     FourCCTag("EAC3")},
    // A FourCC, which wFormatTag cannot hold: WAVE_FORMAT_EXTENSIBLE names it in
    // SubFormat as the subtype does. The file states no channel layout: no mask.
    {"Tta",
     "tta.mkv",
     kStreamAudio,
     0,
     0,
     {{Audio(Sub("TTA1")), [](const AVCodecParameters* par) { return FourCCWaveOf(par, FourCCTag("TTA1"), 0); }}},
     FourCCTag("TTA1")},
    {"WavPack",
     "wavpack.mkv",
     kStreamAudio,
     0,
     0,
     {{Audio(Sub("WVPK")),
       [](const AVCodecParameters* par) { return FourCCWaveOf(par, FourCCTag("WVPK"), SPEAKER_FRONT_CENTER); }}},
     FourCCTag("WVPK")},
    {"TrueHd",
     "truehd.mkv",
     kStreamAudio,
     0,
     0,
     {WaveType(MEDIASUBTYPE_DOLBY_TRUEHD, 0), WaveType(MEDIASUBTYPE_DOLBY_AC3, 0)},
     0},
    {"Dts",
     "dts.mkv",
     kStreamAudio,
     0,
     0,
     {WaveType(FourCCSubtype(0x2001), 0x2001), WaveType(MEDIASUBTYPE_DTS, 0x2001)},
     0x2001},
    // ProRes 422 HQ: the sample entry 'apch' that the demuxer reports.
    {"ProRes",
     "prores.mov",
     kStreamVideo,
     0,
     0,
     {{Video(Sub("apch"), FORMAT_VideoInfo),
       [](const AVCodecParameters* par) {
           EXPECT_EQ(par->codec_tag, FourCCTag("apch"));
           return VihBlock(HeaderOf(par, 0, par->codec_tag));
       }}},
     FourCCTag("apch")},
    {"WebVtt",
     "subs_webvtt.mkv",
     kStreamSubtitle,
     1,
     1,
     {{[](const AVCodecParameters*) { return SubtitleType(MEDIASUBTYPE_UTF8); },
       [](const AVCodecParameters* par) { return SubtitleBlock("eng", "", ExtradataOf(par)); }}},
     0},
    // Older codecs in Ogg keep the tables' types.
    {"Theora",
     "theora_vorbis.ogg",
     kStreamVideo,
     0,
     0,
     {{Video(Sub("theo"), FORMAT_VideoInfo),
       [](const AVCodecParameters* par) {
           return VihBlock(HeaderOf(par, DWORD(par->extradata_size), FourCCTag("theo")), ExtradataOf(par));
       }}},
     FourCCTag("theo")},
    {"Vorbis", "theora_vorbis.ogg", kStreamAudio, 0, 1, {WaveType(MEDIASUBTYPE_Vorbis, 0x6771)}, 0x6771},
};

using OfferedTypes = FilterPerCase<OfferedCase>;

TEST_P(OfferedTypes, InOrderWithTheirFormatBlocks)
{
    const OfferedCase& c = GetParam();
    Input file = OpenFixture(c.file);
    ASSERT_TRUE(file);
    ASSERT_LT(unsigned(c.streamIndex), file->nb_streams);
    const AVCodecParameters* fresh = file->streams[c.streamIndex]->codecpar;

    const std::string path = FixturePath(c.file);
    const WString name(path.begin(), path.end());
    ASSERT_EQ(m_pFilter->Load(name.c_str(), nullptr), S_OK);
    const CStreamList& list = m_pFilter->Streams(c.type);
    ASSERT_LT(c.listPos, list.Size());
    const StreamEntry& e = list.At(c.listPos);
    ASSERT_EQ(e.streamIndex, c.streamIndex);

    const std::vector<CMediaType> types = e.pStreamInfo->OfferedTypes();
    ASSERT_EQ(types.size(), c.offered.size());
    EXPECT_TRUE(types[0] == e.pStreamInfo->mtype) << "the preferred type is the stream's own";
    for (size_t i = 0; i < types.size(); ++i) {
        SCOPED_TRACE("offered type " + std::to_string(i));
        ExpectHeader(types[i], c.offered[i].header(fresh));
        EXPECT_TRUE(BlockIs(types[i], c.offered[i].block(fresh)));
    }
    const AVCodecParameters* par = m_pFilter->FormatContext()->streams[e.streamIndex]->codecpar;
    EXPECT_EQ(par->codec_tag, c.codecTag);

    // The pin that carries the stream offers the same types in the same order
    // and accepts each of them.
    if (CORVAOutputPin* pin = m_pFilter->GetPinForStream(e.streamIndex)) {
        CMediaType mt;
        for (size_t i = 0; i < types.size(); ++i) {
            ASSERT_EQ(pin->GetMediaType(int(i), &mt), S_OK);
            EXPECT_TRUE(mt == types[i]);
            EXPECT_EQ(pin->CheckMediaType(&types[i]), S_OK);
        }
        EXPECT_EQ(pin->GetMediaType(int(types.size()), &mt), VFW_S_NO_MORE_ITEMS);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, OfferedTypes, ::testing::ValuesIn(kOfferedCases),
                         [](const ::testing::TestParamInfo<OfferedCase>& info) { return TestName(info.param.name); });

// The same encoder's parameter sets reach both HEVC types: unpacked from the
// Matroska file's hvcC record and as the transport stream's Annex B extradata.
TEST(OfferedTypesAcrossContainers, HevcParameterSetsAgree)
{
    Input mkv = OpenFixture("hevc_opus.mkv");
    Input ts = OpenFixture("hevc_aac.ts");
    ASSERT_TRUE(mkv && ts);
    MadeStream s(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_HEVC);
    const Bytes record = ExtradataOf(mkv->streams[0]->codecpar);
    s.SetExtradata(record);
    HRESULT hr = E_FAIL;
    CStreamInfo info(s.Get(), "matroska,webm", &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_GE(info.mtype.cbFormat, ULONG(offsetof(MPEG2VIDEOINFO, dwSequenceHeader)));
    const auto* mvi = reinterpret_cast<const MPEG2VIDEOINFO*>(info.mtype.pbFormat);
    const Bytes header(info.mtype.pbFormat + offsetof(MPEG2VIDEOINFO, dwSequenceHeader),
                       info.mtype.pbFormat + info.mtype.cbFormat);
    EXPECT_EQ(header.size(), mvi->cbSequenceHeader);
    EXPECT_EQ(header, LengthPrefixedParamSets(ExtradataOf(ts->streams[0]->codecpar)));
}

// ---- made-up HEVC streams ------------------------------------------------------------

constexpr BYTE kVps = 32 | 0x80; // array_completeness set
constexpr BYTE kSps = 33;
constexpr BYTE kPps = 34;
constexpr BYTE kPrefixSei = 39;

// An hvcC record (ISO/IEC 14496-15): version 1, profile byte, compatibility
// and constraint flags, level, the length-size byte, then the arrays given as
// (type byte, units).
Bytes HvccRecord(BYTE profileByte, BYTE level, BYTE lengthSizeByte,
                 const std::vector<std::pair<BYTE, std::vector<Bytes>>>& arrays)
{
    Bytes r = {0x01, profileByte, 0x60, 0, 0, 0, 0x90, 0, 0, 0, 0, 0, level, 0xF0, 0x00, 0xFC, 0xFD, 0xF8, 0xF8,
               0x00, 0x00, lengthSizeByte, BYTE(arrays.size())};
    for (const auto& array : arrays) {
        r.push_back(array.first);
        r.push_back(BYTE(array.second.size() >> 8));
        r.push_back(BYTE(array.second.size()));
        for (const Bytes& unit : array.second) {
            r.push_back(BYTE(unit.size() >> 8));
            r.push_back(BYTE(unit.size()));
            r.insert(r.end(), unit.begin(), unit.end());
        }
    }
    return r;
}

Bytes WithLength(const Bytes& unit)
{
    return Concat({{BYTE(unit.size() >> 8), BYTE(unit.size())}, unit});
}

const Bytes kVpsUnit = Counting(12, 0x40);
const Bytes kSpsUnit = Counting(20, 0x42);
const Bytes kSpsUnit2 = Counting(3, 0x42);
const Bytes kPpsUnit = Counting(5, 0x44);
const Bytes kSeiUnit = Counting(9, 0x4E);
const Bytes kHevcAnnexB = Concat({{0, 0, 0, 1}, kVpsUnit, {0, 0, 0, 1}, kSpsUnit, {0, 0, 1}, kPpsUnit});

struct HevcCase {
    const char* name;
    const char* container;
    Bytes extradata;
    GUID subtype;
    DWORD compression;
    DWORD profile;
    DWORD level;
    DWORD flags;
    Bytes sequenceHeader;
};

void PrintTo(const HevcCase& c, std::ostream* os) { *os << c.name; }

// Made-up streams carry profile 2 and level 93 of their own; only the record's count where there is one.
const HevcCase kHevcCases[] = {
    // Profile space 1 and the tier bit above general_profile_idc 2; lengths of 2 bytes (0xFD).
    {"RecordWithSei", "matroska,webm",
     HvccRecord(0x62, 120, 0xFD, {{kVps, {kVpsUnit}}, {kSps, {kSpsUnit, kSpsUnit2}}, {kPps, {kPpsUnit}},
                                  {kPrefixSei, {kSeiUnit}}}),
     Sub("HVC1"), FourCCTag("HVC1"), 2, 120, 2,
     Concat({WithLength(kVpsUnit), WithLength(kSpsUnit), WithLength(kSpsUnit2), WithLength(kPpsUnit)})},
    // An SEI array first: skipped, the parameter sets after it kept.
    {"SeiFirst", "mov,mp4,m4a,3gp,3g2,mj2",
     HvccRecord(0x01, 93, 0xFF, {{kPrefixSei, {kSeiUnit}}, {kSps, {kSpsUnit}}, {kPps, {kPpsUnit}}}), Sub("HVC1"),
     FourCCTag("HVC1"), 1, 93, 4, Concat({WithLength(kSpsUnit), WithLength(kPpsUnit)})},
    // Version 1 and one more byte: everything else of the record reads as zero.
    {"RecordCutShort", "matroska,webm", {0x01, 0x21}, Sub("HVC1"), FourCCTag("HVC1"), 1, 0, 1, {}},
    {"AnnexBInTs", "mpegts", kHevcAnnexB, Sub("HEVC"), FourCCTag("HEVC"), 2, 93, 0, kHevcAnnexB},
    // Parameter sets in the stream only: Annex B as well.
    {"NoExtradata", "matroska,webm", {}, Sub("HEVC"), FourCCTag("HEVC"), 2, 93, 0, {}},
};

class HevcTypes : public ::testing::TestWithParam<HevcCase> {};

TEST_P(HevcTypes, SubtypeAndSequenceHeaderFollowTheExtradata)
{
    const HevcCase& c = GetParam();
    MadeStream s(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_HEVC);
    s.Par()->width = 320;
    s.Par()->height = 240;
    s.Par()->bits_per_coded_sample = 24;
    s.Par()->profile = 2;
    s.Par()->level = 93;
    s.Get()->r_frame_rate = AVRational{25, 1};
    s.SetExtradata(c.extradata);
    HRESULT hr = E_FAIL;
    CStreamInfo info(s.Get(), c.container, &hr);
    ASSERT_EQ(hr, S_OK);
    ExpectHeader(info.mtype, VideoType(c.subtype, FORMAT_MPEG2Video));
    const VideoHeader h{320, 240, 0, k25FpsFrame, 40, 24, c.compression, 230400};
    EXPECT_TRUE(BlockIs(info.mtype, Mpeg2Block(h, c.profile, c.level, c.flags, c.sequenceHeader)));
    EXPECT_EQ(s.Par()->codec_tag, c.compression);
    EXPECT_TRUE(info.olderTypes.empty());
}

INSTANTIATE_TEST_SUITE_P(Made, HevcTypes, ::testing::ValuesIn(kHevcCases),
                         [](const ::testing::TestParamInfo<HevcCase>& info) { return TestName(info.param.name); });

// Records whose counts and lengths lie: only whole units inside the record
// are copied, nothing is read past it (the records sit in buffers of exactly
// their size, for the address sanitizer) nor written past what is returned.
TEST(HevcParamSets, CopiesWholeUnitsWithinTheRecord)
{
    const Bytes whole = HvccRecord(0x01, 93, 0xFF, {{kVps, {kVpsUnit}}, {kSps, {kSpsUnit}}});
    const Bytes wholeSets = Concat({WithLength(kVpsUnit), WithLength(kSpsUnit)});
    struct Case {
        const char* what;
        Bytes record;
        Bytes sets;
    };
    const Case cases[] = {
        {"two arrays", whole, wholeSets},
        {"22 bytes: no array count", Bytes(whole.begin(), whole.begin() + 22), {}},
        {"an array count of 5 over two arrays", [&] { Bytes r = whole; r[22] = 5; return r; }(), wholeSets},
        {"an array header cut after its type", Concat({Bytes(whole.begin(), whole.begin() + 22), {2, kVps}}), {}},
        {"a unit count of 3 over one unit",
         [&] { Bytes r = HvccRecord(0x01, 93, 0xFF, {{kVps, {kVpsUnit}}}); r[25] = 3; return r; }(),
         WithLength(kVpsUnit)},
        {"the last unit one byte short", Bytes(whole.begin(), whole.end() - 1), WithLength(kVpsUnit)},
        // The VPS array whole, then the SPS array's header and one byte of a length.
        {"a length field cut in half", Bytes(whole.begin(), whole.begin() + long(23 + 3 + 2 + kVpsUnit.size() + 3 + 1)),
         WithLength(kVpsUnit)},
        {"a length of 0xFFFF", [&] {
             Bytes r = HvccRecord(0x01, 93, 0xFF, {{kSps, {kSpsUnit}}});
             r[26] = 0xFF;
             r[27] = 0xFF;
             return r;
         }(),
         {}},
        {"an empty unit", HvccRecord(0x01, 93, 0xFF, {{kPps, {Bytes()}}}), {0x00, 0x00}},
    };
    constexpr BYTE kUntouched = 0xCC;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto record = std::make_unique<BYTE[]>(c.record.size());
        std::memcpy(record.get(), c.record.data(), c.record.size());
        Bytes dest(c.record.size() + 8, kUntouched);
        const ULONG written = ExtractHEVCParamSets(record.get(), dest.data(), ULONG(c.record.size()));
        ASSERT_EQ(written, c.sets.size());
        EXPECT_EQ(Bytes(dest.begin(), dest.begin() + written), c.sets);
        EXPECT_EQ(Bytes(dest.begin() + written, dest.end()), Bytes(dest.size() - written, kUntouched));
    }
}

// ---- made-up PCM streams ---------------------------------------------------------------

Bytes ExtensibleBlock(WORD channels, DWORD rate, WORD bits, WORD validBits, DWORD mask, const GUID& subFormat)
{
    WAVEFORMATEXTENSIBLE w{};
    const WORD align = WORD(bits / 8 * channels);
    w.Format = {WAVE_FORMAT_EXTENSIBLE, channels, rate, rate * align, align, bits, 22};
    w.Samples.wValidBitsPerSample = validBits;
    w.dwChannelMask = mask;
    w.SubFormat = subFormat;
    Bytes b(40);
    Put(&b, w);
    return b;
}

struct PcmCase {
    const char* name;
    AVCodecID id;
    AVChannelLayout layout;
    int rawBits;
    GUID subtype;
    Bytes block;
};

void PrintTo(const PcmCase& c, std::ostream* os) { *os << c.name; }

AVChannelLayout Unspecified(int channels)
{
    AVChannelLayout layout{};
    layout.order = AV_CHANNEL_ORDER_UNSPEC;
    layout.nb_channels = channels;
    return layout;
}

AVChannelLayout Native(uint64_t mask)
{
    AVChannelLayout layout{};
    av_channel_layout_from_mask(&layout, mask);
    return layout;
}

const PcmCase kPcmCases[] = {
    {"FloatStereo", AV_CODEC_ID_PCM_F32LE, Native(AV_CH_LAYOUT_STEREO), 0, MEDIASUBTYPE_IEEE_FLOAT,
     ExtensibleBlock(2, 48000, 32, 32, SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)},
    {"DoubleBigEndianMono", AV_CODEC_ID_PCM_F64BE, Native(AV_CH_LAYOUT_MONO), 0, MEDIASUBTYPE_IEEE_FLOAT,
     ExtensibleBlock(1, 48000, 64, 64, SPEAKER_FRONT_CENTER, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)},
    {"FloatBigEndian71", AV_CODEC_ID_PCM_F32BE, Native(AV_CH_LAYOUT_7POINT1), 0, MEDIASUBTYPE_IEEE_FLOAT,
     ExtensibleBlock(8, 48000, 32, 32, 0x63F, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)},
    // 24 valid bits in 32-bit samples.
    {"Int32With24Valid", AV_CODEC_ID_PCM_S32LE, Native(AV_CH_LAYOUT_STEREO), 24, MEDIASUBTYPE_PCM,
     ExtensibleBlock(2, 48000, 32, 24, 0x3, KSDATAFORMAT_SUBTYPE_PCM)},
    {"Int24BigEndianQuad", AV_CODEC_ID_PCM_S24BE, Native(AV_CH_LAYOUT_QUAD), 24, MEDIASUBTYPE_PCM,
     ExtensibleBlock(4, 48000, 24, 24, 0x33, KSDATAFORMAT_SUBTYPE_PCM)},
    // 16 bits and more than two channels.
    {"Int16Side51", AV_CODEC_ID_PCM_S16LE, Native(AV_CH_LAYOUT_5POINT1), 16, MEDIASUBTYPE_PCM,
     ExtensibleBlock(6, 48000, 16, 16, 0x60F, KSDATAFORMAT_SUBTYPE_PCM)},
    {"Int16BigEndian51", AV_CODEC_ID_PCM_S16BE, Native(AV_CH_LAYOUT_5POINT1_BACK), 0, MEDIASUBTYPE_PCM,
     ExtensibleBlock(6, 48000, 16, 16, 0x3F, KSDATAFORMAT_SUBTYPE_PCM)},
    // Channels with no speaker named, or a position beyond the speaker mask: no mask.
    {"Unsigned8UnspecifiedOrder", AV_CODEC_ID_PCM_U8, Unspecified(3), 8, MEDIASUBTYPE_PCM,
     ExtensibleBlock(3, 48000, 8, 8, 0, KSDATAFORMAT_SUBTYPE_PCM)},
    {"WidePositionNotASpeaker", AV_CODEC_ID_PCM_S24LE,
     Native(AV_CH_FRONT_LEFT | AV_CH_FRONT_RIGHT | AV_CH_WIDE_LEFT), 0, MEDIASUBTYPE_PCM,
     ExtensibleBlock(3, 48000, 24, 24, 0, KSDATAFORMAT_SUBTYPE_PCM)},
    // More raw bits than the samples hold: the sample width is all that counts.
    {"RawBitsBeyondTheSample", AV_CODEC_ID_PCM_S24LE, Native(AV_CH_LAYOUT_STEREO), 32, MEDIASUBTYPE_PCM,
     ExtensibleBlock(2, 48000, 24, 24, 0x3, KSDATAFORMAT_SUBTYPE_PCM)},
    // At most 16 bits and 2 channels: the plain WAVEFORMATEX of the tables' rules.
    {"Int16StereoStaysPlain", AV_CODEC_ID_PCM_S16LE, Native(AV_CH_LAYOUT_STEREO), 16, MEDIASUBTYPE_PCM,
     WaveBlock(WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16)},
    {"Int16BigEndianStereoAsLittleEndian", AV_CODEC_ID_PCM_S16BE, Native(AV_CH_LAYOUT_STEREO), 0, MEDIASUBTYPE_PCM,
     WaveBlock(WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16)},
};

class PcmTypes : public ::testing::TestWithParam<PcmCase> {};

TEST_P(PcmTypes, ExtensibleWhereAPlainBlockFallsShort)
{
    const PcmCase& c = GetParam();
    MadeStream s(AVMEDIA_TYPE_AUDIO, c.id);
    ASSERT_EQ(av_channel_layout_copy(&s.Par()->ch_layout, &c.layout), 0);
    s.Par()->sample_rate = 48000;
    s.Par()->bits_per_coded_sample = av_get_bits_per_sample(c.id);
    s.Par()->bits_per_raw_sample = c.rawBits;
    s.Par()->bit_rate = int64_t(48000) * c.layout.nb_channels * av_get_bits_per_sample(c.id);
    HRESULT hr = E_FAIL;
    CStreamInfo info(s.Get(), "wav", &hr);
    ASSERT_EQ(hr, S_OK);
    ExpectHeader(info.mtype, AudioType(c.subtype, 1));
    EXPECT_TRUE(BlockIs(info.mtype, c.block));
    EXPECT_TRUE(info.olderTypes.empty());
}

INSTANTIATE_TEST_SUITE_P(Made, PcmTypes, ::testing::ValuesIn(kPcmCases),
                         [](const ::testing::TestParamInfo<PcmCase>& info) { return TestName(info.param.name); });

// ---- extradata that no format block can count --------------------------------------------

constexpr size_t kOneMiB = 1 << 20;

// cbSize counts the bytes after WAVEFORMATEX in 16 bits: more extradata than
// 65535 bytes is refused instead of wrapped. The 32-bit sizes of the video and
// subtitle blocks carry a mebibyte whole.
TEST(ExtradataLimits, WaveFormatRefusesWhatCbSizeCannotCount)
{
    struct Case {
        const char* what;
        AVMediaType type;
        AVCodecID id;
        const char* container;
        size_t extradata;
        HRESULT hr;
        ULONG cbFormat;
        size_t at; // where the extradata starts in the block
    };
    const Case cases[] = {
        {"AAC, 65535 bytes", AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AAC, "matroska,webm", 0xFFFF, S_OK, 18 + 0xFFFF, 18},
        {"AAC, 65536 bytes", AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AAC, "matroska,webm", 0x10000, E_FAIL, 0, 0},
        {"AAC, 1 MiB", AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AAC, "matroska,webm", kOneMiB, E_FAIL, 0, 0},
        {"Opus, 1 MiB", AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_OPUS, "ogg", kOneMiB, E_FAIL, 0, 0},
        {"Vorbis, 1 MiB", AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_VORBIS, "ogg", kOneMiB, E_FAIL, 0, 0},
        {"VIDEOINFOHEADER, 1 MiB", AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_THEORA, "ogg", kOneMiB, S_OK, 88 + kOneMiB, 88},
        {"VIDEOINFOHEADER2, 1 MiB", AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_VC1, "mpegts", kOneMiB, S_OK,
         112 + 1 + kOneMiB, 113},
        {"MPEG1VIDEOINFO, 1 MiB", AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_MPEG1VIDEO, "mpeg", kOneMiB, S_OK, 96 + kOneMiB,
         96},
        {"MPEG2VIDEOINFO, 1 MiB", AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_MPEG2VIDEO, "mpegts", kOneMiB, S_OK,
         132 + kOneMiB, 132},
        {"SUBTITLEINFO, 1 MiB", AVMEDIA_TYPE_SUBTITLE, AV_CODEC_ID_ASS, "matroska,webm", kOneMiB, S_OK,
         520 + kOneMiB, 520},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MadeStream s(c.type, c.id);
        av_channel_layout_default(&s.Par()->ch_layout, 2);
        const Bytes extra = Counting(c.extradata, 0x11);
        s.SetExtradata(extra);
        HRESULT hr = E_UNEXPECTED;
        CStreamInfo info(s.Get(), c.container, &hr);
        ASSERT_EQ(hr, c.hr);
        if (FAILED(hr)) {
            continue;
        }
        ASSERT_EQ(info.mtype.cbFormat, c.cbFormat);
        EXPECT_EQ(Bytes(info.mtype.pbFormat + c.at, info.mtype.pbFormat + c.at + extra.size()), extra);
        if (c.type == AVMEDIA_TYPE_AUDIO) {
            EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(info.mtype.pbFormat)->cbSize, c.extradata);
        } else if (c.at == 88) {
            EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER*>(info.mtype.pbFormat)->bmiHeader.biSize,
                      40 + c.extradata);
        } else if (c.at == 113) {
            EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER2*>(info.mtype.pbFormat)->bmiHeader.biSize,
                      40 + 1 + c.extradata);
        }
        for (const CMediaType& older : info.olderTypes) {
            EXPECT_EQ(older.cbFormat, c.cbFormat);
        }
    }
}

} // namespace
