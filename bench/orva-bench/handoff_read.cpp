/*
 * Passes packets through a lock-free ring with one producer and one consumer. The calling thread
 * fills slot n % kHandoffDepth and then raises written; the copier copies the data and then raises
 * taken. Each count has a single writer and only grows, so their difference is the number of
 * packets in flight.
 */
#include "handoff_read.h"

#include <immintrin.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// The two threads' counts, each on a cache line of its own.
struct alignas(64) Count {
    std::atomic<uint64_t> n{0};
};

} // namespace

bool HandoffReadLoop(const std::string& path, ReadCount* count)
{
    AVFormatContext* ctx = OpenWithStreamInfo(path);
    if (!ctx) {
        return false;
    }
    std::vector<AVPacket*> ring(kHandoffDepth, nullptr);
    Count written;
    Count taken;
    std::atomic<bool> bDone{false};

    const auto begin = std::chrono::steady_clock::now();
    std::thread copier([&] {
        uint64_t n = 0;
        while (true) {
            if (n == written.n.load(std::memory_order_acquire)) {
                // The count is read again after bDone because a packet may have come since the
                // first check: at n = 5, a sixth published just before bDone makes it 6 and the
                // loop goes on.
                if (bDone.load(std::memory_order_acquire) && n == written.n.load(std::memory_order_acquire)) {
                    break;
                }
                _mm_pause();
                continue;
            }
            const AVPacket* p = ring[n % kHandoffDepth];
            CopyOnce(p->data, p->size);
            taken.n.store(++n, std::memory_order_release);
        }
    });

    AVPacket* pkt = av_packet_alloc();
    uint64_t n = 0;
    while (pkt && av_read_frame(ctx, pkt) >= 0) {
        // With n = 100 and taken = 0, slot 0 is still in use; taken = 1 releases it.
        while (n - taken.n.load(std::memory_order_acquire) >= kHandoffDepth) {
            _mm_pause();
        }
        AVPacket*& slot = ring[n % kHandoffDepth];
        if (slot) {
            av_packet_unref(slot); // the copier is done with it
        } else if (!(slot = av_packet_alloc())) {
            av_packet_unref(pkt);
            continue;
        }
        av_packet_move_ref(slot, pkt);
        ++count->packets;
        count->bytes += uint64_t(slot->size);
        written.n.store(++n, std::memory_order_release);
    }
    bDone.store(true, std::memory_order_release);
    // Joining before the clock is read counts the copies still pending.
    copier.join();
    count->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    av_packet_free(&pkt);
    for (AVPacket*& p : ring) {
        av_packet_free(&p);
    }
    avformat_close_input(&ctx);
    return true;
}
