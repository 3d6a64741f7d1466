#include "filter/key_frame_index.h"

#include <memory>

#include "filter/demuxer_name.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/mathematics.h>
}

namespace {

// Demuxers whose index flags places to read from rather than key frames.
constexpr const char* kIndexWithoutKeyFrames[] = {"mpegts", "mpegtsraw", "mpeg", "asf", "asf_o"};

// Packets read after a seek to a key frame's tag before it is given up: the
// tag at the position is the key frame, or the parameter sets just before it.
constexpr int kMaxPacketsPerTag = 4;

struct CPacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using CPacketPtr = std::unique_ptr<AVPacket, CPacketFree>;

} // namespace

bool IndexFlagsKeyFrames(const AVInputFormat* format)
{
    if (!format) {
        return false;
    }
    for (const char* name : kIndexWithoutKeyFrames) {
        if (DemuxerNameHas(format->name, name)) {
            return false;
        }
    }
    return true;
}

KeyFrameList IndexedKeyFrames(AVStream* st)
{
    KeyFrameList list;
    const int count = avformat_index_get_entries_count(st);
    for (int i = 0; i < count; ++i) {
        const AVIndexEntry* e = avformat_index_get_entry(st, i);
        if (e && (e->flags & AVINDEX_KEYFRAME) && e->timestamp != AV_NOPTS_VALUE) {
            list.push_back(KeyFrameEntry{e->pos, e->timestamp});
        }
    }
    return list;
}

void MergeKeyFrames(KeyFrameList* list, const KeyFrameList& more)
{
    KeyFrameList merged;
    merged.reserve(list->size() + more.size());
    auto a = list->begin();
    auto b = more.begin();
    while (a != list->end() || b != more.end()) {
        if (b == more.end() || (a != list->end() && a->timestamp <= b->timestamp)) {
            if (b != more.end() && a->timestamp == b->timestamp) {
                ++b; // the same key frame in both
            }
            merged.push_back(*a++);
        } else {
            merged.push_back(*b++);
        }
    }
    list->swap(merged);
}

int CSideContext::Interrupt(void* opaque)
{
    const auto* self = static_cast<const CSideContext*>(opaque);
    if (!self->m_bOpen || !self->m_ctx->pb) {
        return 0;
    }
    return self->m_ctx->pb->bytes_read - self->m_bytesAtOpen > kMaxReadBytes ? 1 : 0;
}

std::vector<KeyFrameList> ReadCueKeyFrames(AVFormatContext* side, int streamIndex)
{
    std::vector<KeyFrameList> cues;
    if (!side || streamIndex < 0 || unsigned(streamIndex) >= side->nb_streams) {
        return cues;
    }
    // The seek reads the cues first, whatever it finds after them; where it
    // lands does not matter.
    av_seek_frame(side, streamIndex, INT64_MIN, AVSEEK_FLAG_BACKWARD);
    cues.reserve(side->nb_streams);
    for (unsigned i = 0; i < side->nb_streams; ++i) {
        cues.push_back(IndexedKeyFrames(side->streams[i]));
    }
    return cues;
}

bool FlvTagsCarryCompositionTime(const AVCodecParameters* par)
{
    return par->codec_type == AVMEDIA_TYPE_VIDEO &&
           (par->codec_id == AV_CODEC_ID_H264 || par->codec_id == AV_CODEC_ID_HEVC ||
            par->codec_id == AV_CODEC_ID_MPEG4);
}

void ReadFlvPresentationTimes(AVFormatContext* side, AVRational tb, KeyFrameList* list)
{
    const CPacketPtr pkt(av_packet_alloc());
    if (!side || !pkt) {
        return;
    }
    // The tag's own key-frame mark: a parser that has not seen the
    // parameter sets at the head of the file cannot tell.
    side->flags |= AVFMT_FLAG_NOPARSE;
    KeyFrameList kept;
    kept.reserve(list->size());
    size_t next = 0;
    for (; next < list->size(); ++next) {
        KeyFrameEntry e = (*list)[next];
        if (av_seek_frame(side, -1, e.pos, AVSEEK_FLAG_BYTE) < 0) {
            break;
        }
        // The first video packet from the tag on is the key frame. No video
        // packet up to the end, or one that is no key frame: the tag held
        // none (FLV marks its end-of-sequence tag as a key frame too).
        bool bFrame = true;
        int ret = 0;
        for (int i = 0; i < kMaxPacketsPerTag; ++i) {
            ret = av_read_frame(side, pkt.get());
            if (ret < 0) {
                bFrame = ret != AVERROR_EOF;
                break;
            }
            const AVStream* st = side->streams[pkt->stream_index];
            const bool bVideo = st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
            if (bVideo) {
                bFrame = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
                if (bFrame && pkt->pts != AV_NOPTS_VALUE && pkt->dts != AV_NOPTS_VALUE &&
                    av_rescale_q(pkt->dts, st->time_base, tb) == e.timestamp) {
                    e.timestamp = av_rescale_q(pkt->pts, st->time_base, tb);
                }
            }
            av_packet_unref(pkt.get());
            if (bVideo) {
                break;
            }
        }
        if (ret < 0 && ret != AVERROR_EOF) {
            break; // a read error or the read limit: the rest as they are
        }
        if (bFrame) {
            kept.push_back(e);
        }
    }
    kept.insert(kept.end(), list->begin() + ptrdiff_t(next), list->end());
    list->swap(kept);
}
