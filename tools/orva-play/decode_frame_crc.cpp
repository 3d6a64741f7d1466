/*
 * Computes CRC-32 values over the content of decoded video frames, audio frames and subtitles.
 * Each function feeds a new CFrameCrc piece by piece and returns its value, so the order of
 * planes, rows, channels and rectangles is part of the result. Dimensions, formats and times are
 * not hashed.
 */
#include "decode_frame_crc.h"

#include <cstring>

extern "C" {
#include <libavutil/crc.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace {

constexpr uint32_t kCrcAllOnes = 0xFFFFFFFFu;
constexpr int kFirstChromaPlane = 1;
constexpr int kLastChromaPlane = 2;

} // namespace

void CFrameCrc::Add(const void* data, size_t size)
{
    if (data && size > 0) {
        // av_crc does no inversion of its own, so the raw state carries over and adding data in
        // pieces equals adding it whole.
        m_state = av_crc(av_crc_get_table(AV_CRC_32_IEEE_LE), m_state, static_cast<const uint8_t*>(data), size);
    }
}

uint32_t CFrameCrc::Value() const
{
    // The final inversion is not stored, so more data can be added after a read.
    return m_state ^ kCrcAllOnes;
}

uint32_t VideoFrameCrc(const AVFrame* frame)
{
    CFrameCrc crc;
    const AVPixelFormat format = AVPixelFormat(frame->format);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    if (!desc) {
        return crc.Value();
    }
    const int planes = av_pix_fmt_count_planes(format);
    for (int p = 0; p < planes; ++p) {
        const bool bChroma = p >= kFirstChromaPlane && p <= kLastChromaPlane;
        // Rounded up: 5 rows with log2_chroma_h 1 give 3 chroma rows.
        const int rows = bChroma ? AV_CEIL_RSHIFT(frame->height, desc->log2_chroma_h) : frame->height;
        const int rowBytes = av_image_get_linesize(format, frame->width, p);
        if (rowBytes <= 0 || !frame->data[p]) {
            continue;
        }
        for (int y = 0; y < rows; ++y) {
            // Rows are added singly to leave out padding; linesize can be negative, hence the
            // signed offset.
            crc.Add(frame->data[p] + ptrdiff_t(y) * frame->linesize[p], size_t(rowBytes));
        }
    }
    return crc.Value();
}

uint32_t AudioFrameCrc(const AVFrame* frame)
{
    CFrameCrc crc;
    const AVSampleFormat format = AVSampleFormat(frame->format);
    const int channels = frame->ch_layout.nb_channels;
    const size_t sampleBytes = size_t(av_get_bytes_per_sample(format));
    if (av_sample_fmt_is_planar(format)) {
        // Planar audio has one buffer per channel, and extended_data reaches them all, even beyond
        // the entries of data.
        for (int c = 0; c < channels; ++c) {
            crc.Add(frame->extended_data[c], sampleBytes * size_t(frame->nb_samples));
        }
    } else {
        crc.Add(frame->extended_data[0], sampleBytes * size_t(frame->nb_samples) * size_t(channels));
    }
    return crc.Value();
}

uint32_t SubtitleCrc(const AVSubtitle* subtitle)
{
    CFrameCrc crc;
    for (unsigned i = 0; i < subtitle->num_rects; ++i) {
        const AVSubtitleRect* rect = subtitle->rects[i];
        if (rect->text) {
            crc.Add(rect->text, std::strlen(rect->text));
        }
        if (rect->ass) {
            crc.Add(rect->ass, std::strlen(rect->ass));
        }
        if (rect->type == SUBTITLE_BITMAP && rect->data[0]) {
            for (int y = 0; y < rect->h; ++y) {
                // A bitmap has one palette index byte per pixel, so w is also the row's byte
                // count.
                crc.Add(rect->data[0] + ptrdiff_t(y) * rect->linesize[0], size_t(rect->w));
            }
        }
    }
    return crc.Value();
}
