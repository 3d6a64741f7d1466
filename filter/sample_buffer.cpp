/*
 * Starts from a floor chosen by the kind of stream and only ever raises it, so a stream with no
 * index entries still gets a usable size.
 */
#include "filter/sample_buffer.h"

#include <algorithm>
#include <climits>

extern "C" {
#include <libavutil/imgutils.h>
}

LONG SampleBufferSize(const AVFormatContext* pFormat, int streamIndex)
{
    if (!pFormat || streamIndex < 0 || unsigned(streamIndex) >= pFormat->nb_streams) {
        return kMinSampleBufferBytes;
    }
    AVStream* s = pFormat->streams[streamIndex];
    const AVCodecParameters* par = s->codecpar;
    int64_t size = par->codec_type == AVMEDIA_TYPE_VIDEO ? kMinVideoSampleBufferBytes : kMinSampleBufferBytes;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO && par->codec_id == AV_CODEC_ID_RAWVIDEO) {
        const int frame = av_image_get_buffer_size(AVPixelFormat(par->format), par->width, par->height, 1);
        // A negative error code for an unknown format or picture size loses to the floor;
        // 1920x1080 NV12 gives 3110400 bytes, which beats it.
        size = std::max<int64_t>(size, frame);
    }
    const int entries = avformat_index_get_entries_count(s);
    for (int i = 0; i < entries; ++i) {
        if (const AVIndexEntry* e = avformat_index_get_entry(s, i)) {
            size = std::max<int64_t>(size, e->size);
        }
    }
    return LONG(std::min<int64_t>(size, LONG_MAX));
}
