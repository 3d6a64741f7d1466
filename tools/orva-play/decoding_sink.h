// The reference decoder of orva-play --decode: it stands behind a recording
// sink's input pin as a DirectShow decoder stands behind a splitter's pin,
// knowing nothing but the media type of the connection and the samples. It
// takes the first offered type that names a codec libavcodec can decode
// (decode_media_type.h), opens that decoder with the parameters the format
// block carries, and decodes every sample (single-threaded, so that the
// frames are the same on every run). Every frame is given out, those of
// preroll samples too, as a decoder passes them on for the renderer to drop.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "decode_media_type.h"
#include "platform/graph/recording_sink.h"

struct CDecodedFrame {
    uint64_t number;  // from 0, in the order the decoder gave them out
    bool bHasTime;
    REFERENCE_TIME rtStart;
    uint32_t crc;  // decode_frame_crc.h
};

struct CDecoderTotals {
    std::string codec;    // the codec's name, or empty before a connection
    std::string decoder;  // the libavcodec decoder that decodes it
    uint64_t frames = 0;
    uint64_t errors = 0;  // samples or frames the decoder failed on
};

class CDecodingProcessor : public CSinkProcessor
{
public:
    CDecodingProcessor();
    ~CDecodingProcessor() override;

    CDecodingProcessor(const CDecodingProcessor&) = delete;
    CDecodingProcessor& operator=(const CDecodingProcessor&) = delete;

    // CSinkProcessor
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT CompleteConnect(const CMediaType& mt) override;
    void BreakConnect() override;
    void Receive(IMediaSample* pSample) override;
    void EndOfStream() override;
    void BeginFlush() override;
    void EndFlush() override;
    void Inactive() override;

    // The frames decoded since the last call.
    std::vector<CDecodedFrame> TakeFrames();
    CDecoderTotals Totals() const;

private:
    struct CContextFree {
        void operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
    };
    struct CPacketFree {
        void operator()(AVPacket* p) const { av_packet_free(&p); }
    };
    struct CFrameFree {
        void operator()(AVFrame* p) const { av_frame_free(&p); }
    };

    // With m_mtx held.
    void Decode(AVPacket* pPacket);
    void DecodeSubtitle(AVPacket* pPacket);
    void ReceiveFrames();
    void Show(bool bHasTime, int64_t pts, uint32_t crc);

    // Guards everything below: the decoder's state, its counters and the
    // frames not yet taken. Taken by the streaming thread (samples, end of
    // stream), the graph's threads (flushes, state changes, connections) and
    // the reader of the frames; no other lock is taken while it is held.
    mutable std::mutex m_mtx;
    std::unique_ptr<AVCodecContext, CContextFree> m_pContext;
    std::unique_ptr<AVPacket, CPacketFree> m_pPacket;
    std::unique_ptr<AVFrame, CFrameFree> m_pFrame;
    bool m_bFlushing;
    CDecoderTotals m_totals;
    std::vector<CDecodedFrame> m_frames;
};

// Puts a new decoding processor behind the sink's input pin.
void AttachDecoder(CRecordingSink* pSink);

// The decoding processor behind a sink, or null for a sink without one.
CDecodingProcessor* DecoderOfSink(CRecordingSink* pSink);
