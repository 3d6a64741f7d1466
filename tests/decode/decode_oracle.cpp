/*
 * Decodes one stream of a media file with libavcodec and reduces what comes out to a list of CRCs.
 * DecodeStreamOfFile opens the file, sets up the codec context and hands the chosen stream's
 * packets to COracleDecoder, which appends a CRC per frame or subtitle to the caller's result and
 * counts errors there. After the last packet the decoder must be drained, or the frames it still
 * holds would be missing. The three CRC functions first gather the content without row padding, so
 * that equal pictures, sound or text give equal values whatever the buffer layout.
 */
#include "decode_oracle.h"

#include <cstring>
#include <memory>

#include "platform/graph/sample_crc.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/samplefmt.h>
}

namespace {

constexpr int kOneThread = 1;
constexpr int kPackedAlignment = 1;

// The FFmpeg free functions take the address of a pointer and null it; in these deleters that is
// only the local copy p.
struct CInputClose {
    void operator()(AVFormatContext* p) const { avformat_close_input(&p); }
};
struct CContextFree {
    void operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
};
struct CPacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct CFrameFree {
    void operator()(AVFrame* p) const { av_frame_free(&p); }
};

uint32_t BytesCrc(const std::vector<uint8_t>& bytes)
{
    return SampleCrc32(bytes.data(), bytes.size());
}

// Borrows the context and the result, which must both outlive it, and owns the one frame that is
// reused for all output.
class COracleDecoder {
public:
    COracleDecoder(AVCodecContext* ctx, COracleDecode* result) : m_ctx(ctx), m_result(result), m_frame(av_frame_alloc())
    {
    }

    void Packet(AVPacket* pkt)
    {
        if (m_ctx->codec_type == AVMEDIA_TYPE_SUBTITLE) {
            Subtitle(pkt);
            return;
        }
        int ret = avcodec_send_packet(m_ctx, pkt);
        // EAGAIN means the decoder takes no input until its output is read. The packet was not
        // consumed, so it is sent again once Frames has emptied the decoder.
        if (ret == AVERROR(EAGAIN)) {
            Frames();
            ret = avcodec_send_packet(m_ctx, pkt);
        }
        if (ret < 0 && ret != AVERROR_EOF) {
            ++m_result->errors;
        }
        Frames();
    }

    void Drain()
    {
        if (m_ctx->codec_type != AVMEDIA_TYPE_SUBTITLE) {
            // A null packet starts draining; Frames then reads on until the decoder reports its
            // end.
            Packet(nullptr);
        } else if (m_ctx->codec->capabilities & AV_CODEC_CAP_DELAY) {
            // The subtitle call has no null-packet form: an empty packet asks a decoder with delay
            // for what it kept back.
            std::unique_ptr<AVPacket, CPacketFree> empty(av_packet_alloc());
            Subtitle(empty.get());
        }
    }

private:
    void Frames()
    {
        while (avcodec_receive_frame(m_ctx, m_frame.get()) >= 0) {
            m_result->crcs.push_back(m_ctx->codec_type == AVMEDIA_TYPE_VIDEO ? PackedVideoCrc(m_frame.get())
                                                                             : PackedAudioCrc(m_frame.get()));
            av_frame_unref(m_frame.get());
        }
    }

    void Subtitle(AVPacket* pkt)
    {
        AVSubtitle sub{};
        int got = 0;
        if (avcodec_decode_subtitle2(m_ctx, &sub, &got, pkt) < 0) {
            ++m_result->errors;
            return;
        }
        if (got) {
            m_result->crcs.push_back(SubtitleTextCrc(&sub));
            avsubtitle_free(&sub);
        }
    }

    AVCodecContext* m_ctx;
    COracleDecode* m_result;
    std::unique_ptr<AVFrame, CFrameFree> m_frame;
};

}  // namespace

// Example: a 4x2 yuv420p frame packs to 8 + 2 + 2 = 12 bytes, however wide its linesize is. A
// frame without a valid size gives 0.
uint32_t PackedVideoCrc(const AVFrame* frame)
{
    const AVPixelFormat format = AVPixelFormat(frame->format);
    const int size = av_image_get_buffer_size(format, frame->width, frame->height, kPackedAlignment);
    if (size <= 0) {
        return 0;
    }
    std::vector<uint8_t> packed(static_cast<size_t>(size));
    av_image_copy_to_buffer(packed.data(), size, frame->data, frame->linesize, format, frame->width, frame->height,
                            kPackedAlignment);
    return BytesCrc(packed);
}

uint32_t PackedAudioCrc(const AVFrame* frame)
{
    const AVSampleFormat format = AVSampleFormat(frame->format);
    const int channels = frame->ch_layout.nb_channels;
    const int size = av_samples_get_buffer_size(nullptr, channels, frame->nb_samples, format, kPackedAlignment);
    if (size <= 0) {
        return 0;
    }
    // Planes one after another, as av_samples_fill_arrays lays them out.
    std::vector<uint8_t> packed(static_cast<size_t>(size));
    // One pointer per channel is enough for planar formats; interleaved ones use only the first.
    // Stereo s16p with 1024 samples takes 4096 bytes, the second plane starting at 2048.
    std::vector<uint8_t*> all(static_cast<size_t>(channels));
    av_samples_fill_arrays(all.data(), nullptr, packed.data(), channels, frame->nb_samples, format, kPackedAlignment);
    av_samples_copy(all.data(), frame->extended_data, 0, 0, frame->nb_samples, channels, format);
    return BytesCrc(packed);
}

uint32_t SubtitleTextCrc(const AVSubtitle* subtitle)
{
    std::vector<uint8_t> bytes;
    for (unsigned i = 0; i < subtitle->num_rects; ++i) {
        const AVSubtitleRect* rect = subtitle->rects[i];
        for (const char* text : {rect->text, rect->ass}) {
            if (text) {
                bytes.insert(bytes.end(), text, text + std::strlen(text));
            }
        }
        // Only w bytes of each row count: with w 3, h 2 and linesize 8, 6 bytes are added. These
        // are palette indices; the palette itself is not in the CRC.
        if (rect->type == SUBTITLE_BITMAP && rect->data[0]) {
            for (int y = 0; y < rect->h; ++y) {
                const uint8_t* row = rect->data[0] + y * rect->linesize[0];
                bytes.insert(bytes.end(), row, row + rect->w);
            }
        }
    }
    return BytesCrc(bytes);
}

bool DecodeStreamOfFile(const std::string& path, int index, COracleDecode* pResult)
{
    AVFormatContext* raw = nullptr;
    // The "file:" prefix keeps a path with a colon in it from being read as a protocol name. On
    // failure the call leaves nothing to close.
    if (avformat_open_input(&raw, ("file:" + path).c_str(), nullptr, nullptr) < 0) {
        return false;
    }
    const std::unique_ptr<AVFormatContext, CInputClose> ic(raw);
    if (avformat_find_stream_info(ic.get(), nullptr) < 0 || index < 0 || unsigned(index) >= ic->nb_streams) {
        return false;
    }
    const AVStream* st = ic->streams[index];
    *pResult = COracleDecode();
    // From here on the caller's result has been reset; the earlier false returns leave it as it
    // was.
    pResult->codec = avcodec_get_name(st->codecpar->codec_id);
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    pResult->bHasDecoder = codec != nullptr;
    pResult->decoder = codec ? codec->name : "";
    if (!codec) {
        return true;
    }
    const std::unique_ptr<AVCodecContext, CContextFree> ctx(avcodec_alloc_context3(codec));
    const std::unique_ptr<AVPacket, CPacketFree> pkt(av_packet_alloc());
    if (!ctx || !pkt || avcodec_parameters_to_context(ctx.get(), st->codecpar) < 0) {
        return false;
    }
    // Set before avcodec_open2, which sets up the threading.
    ctx->thread_count = kOneThread;
    ctx->pkt_timebase = st->time_base;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) {
        // A decoder that will not open counts as none, though its name stays in the result; the
        // call still succeeds, with no CRCs.
        pResult->bHasDecoder = false;
        return true;
    }
    COracleDecoder decoder(ctx.get(), pResult);
    while (av_read_frame(ic.get(), pkt.get()) >= 0) {
        // Empty packets are left out because libavcodec takes one as the signal to drain.
        if (pkt->stream_index == index && pkt->size > 0) {
            // Shrunk to nothing, the side data no longer counts for the
            // decoder; a packet to decode but not to show is what a preroll
            // sample tells the renderer.
            av_packet_shrink_side_data(pkt.get(), AV_PKT_DATA_SKIP_SAMPLES, 0);
            pkt->flags &= ~AV_PKT_FLAG_DISCARD;
            decoder.Packet(pkt.get());
        }
        av_packet_unref(pkt.get());
    }
    decoder.Drain();
    return true;
}
