// The packet conversions: big-endian PCM against libavcodec's own encoders and
// decoders of both byte orders, mov_text against the text it was made from,
// and packets whose framing lies.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/fixture_path.h"
#include "media/packet_conversion.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace {

using Bytes = std::vector<uint8_t>;

// The deleter gets the pointer by value while av_packet_free wants its address to null it, so only
// this local copy is nulled; unique_ptr never calls it for a null pointer.
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;

struct ParFree {
    void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
};
using ParPtr = std::unique_ptr<AVCodecParameters, ParFree>;

// Only the codec type and id are set and the rest keeps its allocation defaults, so a conversion
// tested through these parameters has to decide by codec id alone.
ParPtr ParFor(AVCodecID id)
{
    ParPtr par(avcodec_parameters_alloc());
    par->codec_type = avcodec_get_type(id);
    par->codec_id = id;
    return par;
}

// Empty data yields a packet with no buffer and size 0. Otherwise av_new_packet allocates a
// reference-counted buffer, which av_packet_ref can share instead of copying.
PacketPtr PacketOf(const Bytes& data)
{
    PacketPtr pkt(av_packet_alloc());
    if (!data.empty()) {
        EXPECT_EQ(av_new_packet(pkt.get(), int(data.size())), 0);
        std::memcpy(pkt->data, data.data(), data.size());
    }
    return pkt;
}

Bytes DataOf(const AVPacket* pkt) { return pkt->size > 0 ? Bytes(pkt->data, pkt->data + pkt->size) : Bytes(); }

// One packet of PCM from libavcodec's encoder of the codec, 37 stereo samples
// whose bytes all differ.
Bytes EncodePcm(AVCodecID id)
{
    const AVCodec* codec = avcodec_find_encoder(id);
    EXPECT_NE(codec, nullptr) << avcodec_get_name(id);
    if (!codec) {
        return {};
    }
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    // Both encoders of a byte-order pair take the same native sample format, so they are fed
    // identical input. The 24-bit ones take 32-bit samples: 37 * 2 * 4 = 296 bytes go in and 222
    // come out.
    ctx->sample_fmt = codec->sample_fmts[0];
    ctx->sample_rate = 48000;
    av_channel_layout_default(&ctx->ch_layout, 2);
    Bytes out;
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    if (avcodec_open2(ctx, codec, nullptr) == 0) {
        frame->format = ctx->sample_fmt;
        frame->nb_samples = 37;
        frame->sample_rate = 48000;
        av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
        if (av_frame_get_buffer(frame, 0) == 0) {
            const int bytes = 37 * 2 * av_get_bytes_per_sample(ctx->sample_fmt);
            for (int i = 0; i < bytes; ++i) {
                // The step of 7 is odd, so values repeat only after 256 bytes (3, 10, 17, ...).
                // Bytes within one sample always differ, so no integer sample reads the same in
                // both byte orders.
                frame->data[0][i] = uint8_t(i * 7 + 3);
            }
            // A float pattern must stay a number for the float encoders.
            if (ctx->sample_fmt == AV_SAMPLE_FMT_FLT || ctx->sample_fmt == AV_SAMPLE_FMT_DBL) {
                // Dividing by a power of two keeps each value exact: the floats run from -0.25
                // through 0 at i = 32 up to 0.3203125 at i = 73.
                for (int i = 0; i < 37 * 2; ++i) {
                    if (ctx->sample_fmt == AV_SAMPLE_FMT_FLT) {
                        reinterpret_cast<float*>(frame->data[0])[i] = float(i) / 128.0f - 0.25f;
                    } else {
                        reinterpret_cast<double*>(frame->data[0])[i] = double(i) / 1024.0 - 0.03125;
                    }
                }
            }
            // PCM encoders hold nothing back, so one frame gives its packet at once and no flush
            // is needed.
            if (avcodec_send_frame(ctx, frame) == 0 && avcodec_receive_packet(ctx, pkt) == 0) {
                out = DataOf(pkt);
            }
        }
    }
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    // Any failure above leaves out empty and is reported here, after the cleanup. EXPECT is used
    // because ASSERT cannot return from a function that yields a value.
    EXPECT_FALSE(out.empty()) << avcodec_get_name(id);
    return out;
}

// The same samples from the big-endian and the little-endian encoder: the
// converted big-endian packet is the little-endian one.
TEST(PacketConversion, BigEndianPcmBecomesWhatTheLittleEndianEncoderWrites)
{
    const std::pair<AVCodecID, AVCodecID> pairs[] = {
        {AV_CODEC_ID_PCM_S16BE, AV_CODEC_ID_PCM_S16LE}, {AV_CODEC_ID_PCM_S24BE, AV_CODEC_ID_PCM_S24LE},
        {AV_CODEC_ID_PCM_S32BE, AV_CODEC_ID_PCM_S32LE}, {AV_CODEC_ID_PCM_F32BE, AV_CODEC_ID_PCM_F32LE},
        {AV_CODEC_ID_PCM_F64BE, AV_CODEC_ID_PCM_F64LE},
    };
    for (const auto& pair : pairs) {
        SCOPED_TRACE(avcodec_get_name(pair.first));
        const Bytes big = EncodePcm(pair.first);
        const Bytes little = EncodePcm(pair.second);
        ASSERT_EQ(big.size(), little.size());
        // Guards the test itself: if both encoders wrote the same bytes, a conversion that did
        // nothing would pass.
        ASSERT_NE(big, little);
        PacketPtr pkt = PacketOf(big);
        EXPECT_EQ(ConvertPacket(ParFor(pair.first).get(), pkt.get()), S_OK);
        EXPECT_EQ(DataOf(pkt.get()), little);
    }
}

TEST(PacketConversion, SwapLeavesOtherReferencesAndACutSampleAlone)
{
    const Bytes big = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    PacketPtr pkt = PacketOf(big);
    PacketPtr other(av_packet_alloc());
    // With two references the buffer is no longer writable, so the conversion has to put its
    // result in memory of its own.
    ASSERT_EQ(av_packet_ref(other.get(), pkt.get()), 0);
    ASSERT_EQ(ConvertPacket(ParFor(AV_CODEC_ID_PCM_S24BE).get(), pkt.get()), S_OK);
    // Two whole 24-bit samples swapped, the seventh byte kept.
    EXPECT_EQ(DataOf(pkt.get()), (Bytes{0x03, 0x02, 0x01, 0x06, 0x05, 0x04, 0x07}));
    // The buffer was shared: the other reference still reads the file's bytes.
    EXPECT_EQ(DataOf(other.get()), big);

    // One byte is less than one 16-bit sample: there is nothing to swap, and that is still a
    // success.
    PacketPtr shortPacket = PacketOf({0xAB});
    EXPECT_EQ(ConvertPacket(ParFor(AV_CODEC_ID_PCM_S16BE).get(), shortPacket.get()), S_OK);
    EXPECT_EQ(DataOf(shortPacket.get()), Bytes{0xAB});
}

TEST(PacketConversion, OtherCodecsPassUntouched)
{
    // The payload below is also a well-formed timed text sample, length 5 and then "Hello", so a
    // conversion that judged by content instead of codec id would strip its first two bytes.
    for (AVCodecID id : {AV_CODEC_ID_PCM_S16LE, AV_CODEC_ID_H264, AV_CODEC_ID_SUBRIP, AV_CODEC_ID_WEBVTT}) {
        SCOPED_TRACE(avcodec_get_name(id));
        PacketPtr pkt = PacketOf({0x00, 0x05, 'H', 'e', 'l', 'l', 'o'});
        const uint8_t* data = pkt->data;
        EXPECT_EQ(ConvertPacket(ParFor(id).get(), pkt.get()), S_OK);
        // Comparing the pointer is stricter than comparing bytes: it also rules out a needless
        // copy into a new buffer.
        EXPECT_EQ(pkt->data, data);
        EXPECT_EQ(pkt->size, 7);
    }
}

// 3GPP timed text: a 16-bit big-endian length, the text, then boxes.
TEST(PacketConversion, MovTextKeepsOnlyItsText)
{
    // The box opens with its own size, 0x12 = 18, which is the length of this array.
    const Bytes styleBox = {0x00, 0x00, 0x00, 0x12, 's', 't', 'y', 'l', 0x00, 0x01,
                            0x00, 0x00, 0x00, 0x05, 0x00, 0x01, 0x01, 0x18};
    struct Case {
        const char* what;
        Bytes packet;
        Bytes text;
    };
    Bytes styled = {0x00, 0x05, 'H', 'e', 'l', 'l', 'o'};
    styled.insert(styled.end(), styleBox.begin(), styleBox.end());
    Bytes emptyStyled = {0x00, 0x00};
    emptyStyled.insert(emptyStyled.end(), styleBox.begin(), styleBox.end());
    // The length field counts bytes, not characters: the UTF-8 case has three characters in four
    // bytes. A length of 0x00FF = 255 with two bytes left is cut to those two, and a packet too
    // short for the field gives empty text. Each case must return S_OK.
    const Case cases[] = {
        {"text and a style box", styled, {'H', 'e', 'l', 'l', 'o'}},
        {"UTF-8 text alone", {0x00, 0x04, 'C', 'a', 0xC3, 0xA9}, {'C', 'a', 0xC3, 0xA9}},
        {"a length beyond the packet", {0x00, 0xFF, 'H', 'i'}, {'H', 'i'}},
        {"no text, a style box", emptyStyled, {}},
        {"one byte", {0x00}, {}},
        {"no bytes", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PacketPtr pkt = PacketOf(c.packet);
        EXPECT_EQ(ConvertPacket(ParFor(AV_CODEC_ID_MOV_TEXT).get(), pkt.get()), S_OK);
        EXPECT_EQ(DataOf(pkt.get()), c.text);
        av_packet_unref(pkt.get());
    }
}

// ---- the fixtures' packets -----------------------------------------------------------

struct InputCloser {
    void operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }
};

// Every packet of the file's stream 0, as libavformat reads them.
std::vector<PacketPtr> ReadPackets(const char* file, const AVCodecParameters** ppPar,
                                   std::unique_ptr<AVFormatContext, InputCloser>* pInput)
{
    AVFormatContext* ctx = nullptr;
    std::vector<PacketPtr> packets;
    if (avformat_open_input(&ctx, FixturePath(file).c_str(), nullptr, nullptr) < 0) {
        ADD_FAILURE() << file;
        return packets;
    }
    // Ownership passes to the caller before anything else can fail, so the early return below
    // still closes the file. The caller must keep the input alive while using *ppPar, which points
    // into one of its streams.
    pInput->reset(ctx);
    if (avformat_find_stream_info(ctx, nullptr) < 0) {
        ADD_FAILURE() << file;
        return packets;
    }
    PacketPtr pkt(av_packet_alloc());
    while (av_read_frame(ctx, pkt.get()) >= 0) {
        // Packets are picked by media type, and *ppPar ends up describing the stream of the last
        // one kept, so a fixture should hold a single audio or subtitle stream.
        if (ctx->streams[pkt->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO ||
            ctx->streams[pkt->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE) {
            *ppPar = ctx->streams[pkt->stream_index]->codecpar;
            // The clone holds its own reference to the data, so it outlives the unref below and
            // the next read.
            packets.push_back(PacketPtr(av_packet_clone(pkt.get())));
        }
        av_packet_unref(pkt.get());
    }
    return packets;
}

// Each big-endian packet of the file, converted, holds the samples that
// libavcodec's decoder of that codec makes of it, in the little-endian order
// of the type offered (s16, interleaved, on this little-endian machine).
TEST(PacketConversionOnFixtures, BigEndianPcmFileDecodesToTheConvertedBytes)
{
    std::unique_ptr<AVFormatContext, InputCloser> input;
    const AVCodecParameters* par = nullptr;
    std::vector<PacketPtr> packets = ReadPackets("pcm_s16be.mov", &par, &input);
    // Must come before par is used: par stays null until a packet has been kept.
    ASSERT_FALSE(packets.empty());
    ASSERT_EQ(par->codec_id, AV_CODEC_ID_PCM_S16BE);

    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    ASSERT_NE(codec, nullptr);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ASSERT_EQ(avcodec_parameters_to_context(ctx, par), 0);
    ASSERT_EQ(avcodec_open2(ctx, codec, nullptr), 0);
    // The byte count in the loop relies on this format: nb_samples * 2 channels * 2 bytes, all in
    // data[0].
    ASSERT_EQ(ctx->sample_fmt, AV_SAMPLE_FMT_S16);
    AVFrame* frame = av_frame_alloc();
    size_t n = 0;
    for (PacketPtr& pkt : packets) {
        SCOPED_TRACE("packet " + std::to_string(n++));
        // Decoding comes first because the conversion changes the packet that the decoder has to
        // read. The decoded bytes are copied out before the frame is released for the next round.
        ASSERT_EQ(avcodec_send_packet(ctx, pkt.get()), 0);
        ASSERT_EQ(avcodec_receive_frame(ctx, frame), 0);
        const Bytes decoded(frame->data[0], frame->data[0] + frame->nb_samples * 2 * 2);
        av_frame_unref(frame);
        ASSERT_EQ(ConvertPacket(par, pkt.get()), S_OK);
        EXPECT_EQ(DataOf(pkt.get()), decoded);
    }
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
}

// subs_movtext.mp4 was made from two cues, "Hello" and "World"; the samples
// between them are empty.
TEST(PacketConversionOnFixtures, MovTextFileGivesItsCuesText)
{
    std::unique_ptr<AVFormatContext, InputCloser> input;
    const AVCodecParameters* par = nullptr;
    std::vector<PacketPtr> packets = ReadPackets("subs_movtext.mp4", &par, &input);
    ASSERT_FALSE(packets.empty());
    ASSERT_EQ(par->codec_id, AV_CODEC_ID_MOV_TEXT);
    std::vector<std::string> texts;
    for (PacketPtr& pkt : packets) {
        ASSERT_EQ(ConvertPacket(par, pkt.get()), S_OK);
        // Samples without text convert to size 0 and are skipped, so the comparison below checks
        // the cues and their order, not how many empty samples lie between them.
        if (pkt->size > 0) {
            texts.emplace_back(reinterpret_cast<const char*>(pkt->data), size_t(pkt->size));
        }
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Hello", "World"}));
}

} // namespace
