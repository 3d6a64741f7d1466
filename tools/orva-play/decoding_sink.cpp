/*
 * Runs the samples that reach a sink's input pin through libavcodec and keeps a number, a time and
 * a CRC for each decoded frame. CheckMediaType and CompleteConnect both map the media type to a
 * codec; CompleteConnect also opens the decoder, which Receive then feeds one packet per sample.
 * Results collect in m_frames until TakeFrames empties it, while the totals count on across
 * reconnections. Without an open decoder, or between BeginFlush and EndFlush, samples are dropped.
 */
#include "decoding_sink.h"

#include <cstring>

#include "decode_frame_crc.h"
#include "media/reference_time.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
}

namespace {

// Sample times are in 100 ns units; so are the packets given to the decoder.
constexpr AVRational kSampleTimeBase = {1, int(kUnitsPerSecond)};
// Deterministic output: one decoding thread.
constexpr int kDecoderThreads = 1;

// Null stands both for a type without a codec and for a codec that this libavcodec cannot decode,
// so callers need one test.
const AVCodec* DecoderFor(const CDecoderSetup& setup)
{
    return setup.codecId == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(setup.codecId);
}

// The format block's parameters in the decoder's context.
bool ApplySetup(const CDecoderSetup& s, AVCodecContext* ctx)
{
    ctx->codec_type = s.type;
    ctx->codec_id = s.codecId;
    ctx->codec_tag = s.codecTag;
    ctx->thread_count = kDecoderThreads;
    // Packet times are in this base; avcodec_decode_subtitle2 also needs it to derive a subtitle's
    // pts from its packet.
    ctx->pkt_timebase = kSampleTimeBase;
    ctx->bit_rate = s.bitRate;
    ctx->bits_per_coded_sample = s.bitsPerCodedSample;
    if (s.type == AVMEDIA_TYPE_VIDEO) {
        ctx->width = s.width;
        ctx->height = s.height;
    } else if (s.type == AVMEDIA_TYPE_AUDIO) {
        ctx->sample_rate = s.sampleRate;
        ctx->block_align = s.blockAlign;
        av_channel_layout_uninit(&ctx->ch_layout);
        // The mask counts only when it names exactly as many speakers as there are channels: 0x3F
        // has six bits and serves 6 channels, but with 8 channels the default layout for 8 is
        // used.
        if (s.channelMask != 0 && av_popcount64(s.channelMask) == s.channels) {
            av_channel_layout_from_mask(&ctx->ch_layout, s.channelMask);
        } else {
            av_channel_layout_default(&ctx->ch_layout, s.channels);
        }
    }
    if (!s.extradata.empty()) {
        // The context owns its extradata and releases it with av_free, hence the av_ allocator.
        // The zeroed padding is there because bitstream readers may read past the end.
        ctx->extradata = static_cast<uint8_t*>(av_mallocz(s.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!ctx->extradata) {
            return false;
        }
        std::memcpy(ctx->extradata, s.extradata.data(), s.extradata.size());
        ctx->extradata_size = int(s.extradata.size());
    }
    return true;
}

} // namespace

CDecodingProcessor::CDecodingProcessor() : m_bFlushing(false) {}

CDecodingProcessor::~CDecodingProcessor() = default;

// Looks the decoder up without opening it, so a type accepted here can still be refused by
// CompleteConnect.
HRESULT CDecodingProcessor::CheckMediaType(const CMediaType* pmt)
{
    CheckPointer(pmt, E_POINTER);
    CDecoderSetup setup;
    const HRESULT hr = DecoderSetupFromMediaType(*pmt, &setup);
    if (FAILED(hr)) {
        return hr;
    }
    return DecoderFor(setup) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CDecodingProcessor::CompleteConnect(const CMediaType& mt)
{
    CDecoderSetup setup;
    HRESULT hr = DecoderSetupFromMediaType(mt, &setup);
    if (FAILED(hr)) {
        return hr;
    }
    const AVCodec* pCodec = DecoderFor(setup);
    if (!pCodec) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Everything is built in locals first: a failure on the way leaves the members, and any
    // earlier decoder, as they were.
    std::unique_ptr<AVCodecContext, CContextFree> pContext(avcodec_alloc_context3(pCodec));
    std::unique_ptr<AVPacket, CPacketFree> pPacket(av_packet_alloc());
    std::unique_ptr<AVFrame, CFrameFree> pFrame(av_frame_alloc());
    if (!pContext || !pPacket || !pFrame || !ApplySetup(setup, pContext.get())) {
        return E_OUTOFMEMORY;
    }
    // A decoder that will not open with what the type carries cannot take it.
    if (avcodec_open2(pContext.get(), pCodec, nullptr) < 0) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    std::lock_guard<std::mutex> lock(m_mtx);
    m_pContext = std::move(pContext);
    m_pPacket = std::move(pPacket);
    m_pFrame = std::move(pFrame);
    m_totals.codec = avcodec_get_name(setup.codecId);
    m_totals.decoder = pCodec->name;
    return S_OK;
}

// Only the context goes, since a null context is what Receive and EndOfStream test for. Frames not
// yet taken and the totals stay readable.
void CDecodingProcessor::BreakConnect()
{
    std::lock_guard<std::mutex> lock(m_mtx);
    m_pContext.reset();
}

void CDecodingProcessor::Receive(IMediaSample* pSample)
{
    // A sample that carries a type (upstream changed its stream, and the pin
    // took the type): the decoder starts over for it, as at a connection.
    AM_MEDIA_TYPE* pmt = nullptr;
    if (pSample->GetMediaType(&pmt) == S_OK && pmt) {
        HRESULT hr = S_OK;
        const CMediaType changed(*pmt, &hr);
        DeleteMediaType(pmt);
        // Must run before m_mtx is taken below: CompleteConnect locks it itself, and std::mutex is
        // not recursive.
        if (FAILED(hr) || FAILED(CompleteConnect(changed))) {
            std::lock_guard<std::mutex> lock(m_mtx);
            ++m_totals.errors;
            m_pContext.reset(); // the old decoder cannot take the new stream
            return;
        }
    }
    BYTE* pData = nullptr;
    const LONG lLength = pSample->GetActualDataLength();
    if (lLength < 0 || (lLength > 0 && FAILED(pSample->GetPointer(&pData)))) {
        return;
    }
    REFERENCE_TIME rtStart = 0;
    REFERENCE_TIME rtStop = 0;
    const HRESULT hrTime = pSample->GetTime(&rtStart, &rtStop);
    const bool bSync = pSample->IsSyncPoint() == S_OK;

    std::lock_guard<std::mutex> lock(m_mtx);
    if (!m_pContext || m_bFlushing) {
        return;
    }
    AVPacket* pPacket = m_pPacket.get();
    if (av_new_packet(pPacket, int(lLength)) < 0) {
        ++m_totals.errors;
        return;
    }
    if (lLength > 0) {
        std::memcpy(pPacket->data, pData, size_t(lLength));
    }
    // GetTime can succeed without a stop time (VFW_S_NO_STOP_TIME): the start still counts, but
    // the duration stays 0. With S_OK, 400000 to 800000 gives a duration of 400000, or 40 ms.
    pPacket->pts = SUCCEEDED(hrTime) ? rtStart : AV_NOPTS_VALUE;
    pPacket->dts = AV_NOPTS_VALUE;
    pPacket->duration = hrTime == S_OK && rtStop > rtStart ? rtStop - rtStart : 0;
    pPacket->flags = bSync ? AV_PKT_FLAG_KEY : 0;
    pPacket->time_base = kSampleTimeBase;
    if (m_pContext->codec_type == AVMEDIA_TYPE_SUBTITLE) {
        DecodeSubtitle(pPacket);
    } else {
        Decode(pPacket);
    }
    // The packet object is reused for the next sample; this releases only its payload.
    av_packet_unref(pPacket);
}

void CDecodingProcessor::EndOfStream()
{
    std::lock_guard<std::mutex> lock(m_mtx);
    if (!m_pContext || m_bFlushing) {
        return;
    }
    if (m_pContext->codec_type == AVMEDIA_TYPE_SUBTITLE) {
        // Only decoders that hold subtitles back have any to give at the end.
        if (m_pContext->codec->capabilities & AV_CODEC_CAP_DELAY) {
            AVPacket* pPacket = m_pPacket.get();
            // An unreferenced packet has null data and size 0, which asks a subtitle decoder for
            // what it holds back.
            av_packet_unref(pPacket);
            DecodeSubtitle(pPacket);
        }
    } else {
        // A null packet starts draining. The decoder then accepts no more packets until it is
        // flushed.
        Decode(nullptr);
    }
    // Ready for what comes after a seek.
    avcodec_flush_buffers(m_pContext.get());
}

void CDecodingProcessor::BeginFlush()
{
    std::lock_guard<std::mutex> lock(m_mtx);
    // Set under the same lock as the flush, so a sample waiting in Receive finds the flag and
    // cannot refill the decoder with data from before the seek.
    m_bFlushing = true;
    if (m_pContext) {
        avcodec_flush_buffers(m_pContext.get());
    }
}

void CDecodingProcessor::EndFlush()
{
    std::lock_guard<std::mutex> lock(m_mtx);
    m_bFlushing = false;
}

// Frames still inside the decoder are discarded, not drained; those already in m_frames remain.
void CDecodingProcessor::Inactive()
{
    std::lock_guard<std::mutex> lock(m_mtx);
    if (m_pContext) {
        avcodec_flush_buffers(m_pContext.get());
    }
}

std::vector<CDecodedFrame> CDecodingProcessor::TakeFrames()
{
    std::vector<CDecodedFrame> frames;
    std::lock_guard<std::mutex> lock(m_mtx);
    frames.swap(m_frames);
    return frames;
}

CDecoderTotals CDecodingProcessor::Totals() const
{
    std::lock_guard<std::mutex> lock(m_mtx);
    return m_totals;
}

void CDecodingProcessor::Decode(AVPacket* pPacket)
{
    int ret = avcodec_send_packet(m_pContext.get(), pPacket);
    if (ret == AVERROR(EAGAIN)) {
        // The decoder wants its frames taken first.
        ReceiveFrames();
        // The same packet is sent again, because EAGAIN means that it was not consumed.
        ret = avcodec_send_packet(m_pContext.get(), pPacket);
    }
    // AVERROR_EOF only says that the decoder is already drained, so it is not counted as an error.
    if (ret < 0 && ret != AVERROR_EOF) {
        ++m_totals.errors;
    }
    ReceiveFrames();
}

// One packet may yield no frame or several, so this loops until the decoder wants more input
// (EAGAIN) or is drained (EOF). A real error is counted once and ends the loop.
void CDecodingProcessor::ReceiveFrames()
{
    AVFrame* pFrame = m_pFrame.get();
    for (;;) {
        const int ret = avcodec_receive_frame(m_pContext.get(), pFrame);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) {
            return;
        }
        if (ret < 0) {
            ++m_totals.errors;
            return;
        }
        const uint32_t crc =
            m_pContext->codec_type == AVMEDIA_TYPE_VIDEO ? VideoFrameCrc(pFrame) : AudioFrameCrc(pFrame);
        Show(pFrame->pts != AV_NOPTS_VALUE, pFrame->pts, crc);
        av_frame_unref(pFrame);
    }
}

void CDecodingProcessor::DecodeSubtitle(AVPacket* pPacket)
{
    AVSubtitle subtitle{};
    int bGot = 0;
    if (avcodec_decode_subtitle2(m_pContext.get(), &subtitle, &bGot, pPacket) < 0) {
        ++m_totals.errors;
        return;
    }
    if (bGot) {
        const bool bHasTime = subtitle.pts != AV_NOPTS_VALUE;
        // Subtitle times come in microseconds: 1500000 (1.5 s) becomes 15000000 units of 100 ns.
        const int64_t pts = bHasTime ? av_rescale_q(subtitle.pts, AV_TIME_BASE_Q, kSampleTimeBase) : 0;
        Show(bHasTime, pts, SubtitleCrc(&subtitle));
        // The caller owns the decoded rectangles, so they are freed only after the CRC has read
        // them.
        avsubtitle_free(&subtitle);
    }
}

void CDecodingProcessor::Show(bool bHasTime, int64_t pts, uint32_t crc)
{
    // The old total becomes the frame's number: the first frame gets 0 and leaves the total at 1.
    // Neither TakeFrames nor a new connection restarts the numbering.
    m_frames.push_back({m_totals.frames++, bHasTime, bHasTime ? REFERENCE_TIME(pts) : 0, crc});
}

void AttachDecoder(CRecordingSink* pSink)
{
    pSink->SetProcessor(std::make_shared<CDecodingProcessor>());
}

// The shared pointer held here ends with the call, so the result is valid only while something
// else, such as the sink, keeps the processor. A processor of another class gives null.
CDecodingProcessor* DecoderOfSink(CRecordingSink* pSink)
{
    const std::shared_ptr<CSinkProcessor> pProcessor = pSink ? pSink->Processor() : nullptr;
    return dynamic_cast<CDecodingProcessor*>(pProcessor.get());
}
