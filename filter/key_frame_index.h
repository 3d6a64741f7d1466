// The key frames of a stream as libavformat's index knows them, and what a
// second open of the same file adds where the index of the open one falls
// short: the Matroska cues, which the library reads only at its first seek,
// and the presentation times of FLV key frames, which its index lacks.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

// One key frame: where its data starts in the file and its time in the time
// base of its stream.
struct KeyFrameEntry {
    int64_t pos;
    int64_t timestamp;
};
using KeyFrameList = std::vector<KeyFrameEntry>;

// Whether the demuxer's index entries flagged as key frames are key frames
// at their own times. The transport and program stream demuxers flag every
// place where they read a timestamp, of any packet; ASF's index gives the
// start of each interval, not the time of the key frame it points to.
bool IndexFlagsKeyFrames(const AVInputFormat* format);

// The stream's index entries flagged as key frames, in time order.
KeyFrameList IndexedKeyFrames(AVStream* st);

// Adds the entries of `more` (in time order) whose times `list` lacks.
void MergeKeyFrames(KeyFrameList* list, const KeyFrameList& more);

// The file opened a second time, for what the playing context cannot tell
// without repositioning; closed with the object. What it reads once open is
// bounded: a broken or missing index must not turn a query into a read of
// the whole file.
class CSideContext {
public:
    // The cues of a long film take a few hundred kilobytes; each FLV key
    // frame is read whole, some ten to a few hundred kilobytes.
    static constexpr int64_t kMaxReadBytes = int64_t(64) << 20;

    CSideContext() = default;
    ~CSideContext() { avformat_close_input(&m_ctx); }
    CSideContext(const CSideContext&) = delete;
    CSideContext& operator=(const CSideContext&) = delete;

    // Opens through open(&context, &interrupt), the filter's own way to open
    // its file (true on success), which gives the context the callback
    // before it opens.
    template <class OpenFn>
    bool Open(const OpenFn& open)
    {
        const AVIOInterruptCB interrupt{&CSideContext::Interrupt, this};
        if (!open(&m_ctx, &interrupt)) {
            m_ctx = nullptr; // the failed open freed it
            return false;
        }
        m_bytesAtOpen = m_ctx->pb ? m_ctx->pb->bytes_read : 0;
        m_bOpen = true;
        return true;
    }
    AVFormatContext* Get() const { return m_ctx; }

private:
    static int Interrupt(void* opaque);

    AVFormatContext* m_ctx = nullptr;
    // The open reads what the first open of the file read: counted from after it.
    bool m_bOpen = false;
    int64_t m_bytesAtOpen = 0;
};

// Matroska: the key frames of each stream that the cues list, read from
// `side`, the file opened a second time. The library reads the cues at its
// first seek, and a seek of the playing context would lose what its first
// read gives; `side` seeks instead. Empty when the file has no cues.
std::vector<KeyFrameList> ReadCueKeyFrames(AVFormatContext* side, int streamIndex);

// Whether the stream's FLV tags carry a composition time (presentation less
// decoding time): the FLV index holds decoding times, its samples are timed
// by their presentation times.
bool FlvTagsCarryCompositionTime(const AVCodecParameters* par);

// FLV: the time of each entry (a decoding time in time base `tb`) becomes the
// presentation time of the key frame that the tag at its position holds,
// read from `side`, the file opened a second time. An entry whose tag holds
// no key frame is dropped; one that cannot be read keeps its time.
void ReadFlvPresentationTimes(AVFormatContext* side, AVRational tb, KeyFrameList* list);
