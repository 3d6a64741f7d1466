/*
 * Measures libavformat on its own, as the baseline for the filter. Both public calls get their
 * context from OpenWithStreamInfo, and whoever receives that context has to close it. BareOpen
 * closes it at once; BareReadLoop first reads packets until av_read_frame fails, copying each.
 */
#include "bare_read.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
}

AVFormatContext* OpenWithStreamInfo(const std::string& path)
{
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0) {
        return nullptr;
    }
    if (avformat_find_stream_info(ctx, nullptr) < 0) {
        avformat_close_input(&ctx);
        return nullptr;
    }
    return ctx;
}

void CopyOnce(const uint8_t* data, int size)
{
    // The extra byte keeps the request above zero for an empty packet, since malloc(0) may return
    // null.
    void* copy = std::malloc(size_t(size) + 1);
    if (copy) {
        std::memcpy(copy, data, size_t(size));
    }
    std::free(copy);
}

bool BareOpen(const std::string& path)
{
    AVFormatContext* ctx = OpenWithStreamInfo(path);
    if (!ctx) {
        return false;
    }
    avformat_close_input(&ctx);
    return true;
}

bool BareReadLoop(const std::string& path, ReadCount* count)
{
    AVFormatContext* ctx = OpenWithStreamInfo(path);
    if (!ctx) {
        return false;
    }
    // Timed from the first read, as the filter's run is timed after its Load.
    const auto begin = std::chrono::steady_clock::now();
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(ctx, pkt) >= 0) {
        CopyOnce(pkt->data, pkt->size);
        ++count->packets;
        count->bytes += uint64_t(pkt->size);
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&ctx);
    // The clock is read after the close, so the figure includes freeing the context.
    count->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    return true;
}
