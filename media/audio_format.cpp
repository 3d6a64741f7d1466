#include "media/audio_format.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace {

constexpr int kBitsPerByte = 8;

// dwChannelMask speaks of the first 18 speaker positions, which the library's
// channel bits share one for one.
static_assert(AV_CH_FRONT_LEFT == SPEAKER_FRONT_LEFT && AV_CH_LOW_FREQUENCY == SPEAKER_LOW_FREQUENCY &&
                  AV_CH_BACK_LEFT == SPEAKER_BACK_LEFT && AV_CH_SIDE_LEFT == SPEAKER_SIDE_LEFT &&
                  AV_CH_TOP_BACK_RIGHT == SPEAKER_TOP_BACK_RIGHT,
              "the library's channel bits are the speaker positions");
constexpr uint64_t kSpeakerPositions = (uint64_t(SPEAKER_TOP_BACK_RIGHT) << 1) - 1;

// The speakers of the channels, when the layout names one position per
// channel, in the speaker order; 0 (no assignment) otherwise.
DWORD ChannelMask(const AVChannelLayout& layout)
{
    if (layout.order != AV_CHANNEL_ORDER_NATIVE || (layout.u.mask & ~kSpeakerPositions) != 0 ||
        av_popcount64(layout.u.mask) != layout.nb_channels) {
        return 0;
    }
    return DWORD(layout.u.mask);
}

// MPEG audio: samples per frame of each layer; MPEG-1 (not the half-rate
// extension of MPEG-2) below 32 kHz no longer.
constexpr int kLayer1FrameSamples = 384;
constexpr int kLayer2FrameSamples = 1152;
constexpr int kMpeg1Layer3FrameSamples = 1152;
constexpr int kHalfRateLayer3FrameSamples = 576;
constexpr int kMpeg1LowestRate = 32000;
// wHeadEmphasis is the header's emphasis field plus one: 1, none.
constexpr WORD kNoEmphasis = 1;
// GSM 6.10 as Microsoft stores it: 320 samples in a block of 65 bytes.
constexpr WORD kGsm610BlockSamples = 320;
constexpr WORD kGsm610BlockBytes = 65;

// A zeroed block of cb bytes whose WAVEFORMATEX has the tag, the channels, the
// rate and the bytes per second of the stream, and cbSize for the rest.
WAVEFORMATEX* NewWaveBlock(const AVCodecParameters* par, WORD tag, ULONG cb, FormatBlock* block)
{
    BYTE* pb = AllocZeroed(cb);
    if (!pb) {
        return nullptr;
    }
    auto* wfx = reinterpret_cast<WAVEFORMATEX*>(pb);
    wfx->wFormatTag = tag;
    wfx->nChannels = WORD(par->ch_layout.nb_channels);
    wfx->nSamplesPerSec = DWORD(par->sample_rate);
    wfx->nAvgBytesPerSec = DWORD(int32_t(par->bit_rate / kBitsPerByte));
    wfx->cbSize = WORD(cb - kWaveFormatExSize);
    block->pbFormat = pb;
    block->cbFormat = cb;
    return wfx;
}

// The container's coded width, else that of the decoded samples.
WORD WaveBitsPerSample(const AVCodecParameters* par)
{
    return par->bits_per_coded_sample ? WORD(par->bits_per_coded_sample)
                                      : WORD(av_get_bytes_per_sample(AVSampleFormat(par->format)) * kBitsPerByte);
}

// The container's block, else one frame of samples of that width.
WORD WaveBlockAlign(const AVCodecParameters* par, const WAVEFORMATEX& wfx)
{
    return par->block_align > 0 ? WORD(par->block_align) : WORD(wfx.wBitsPerSample * wfx.nChannels / kBitsPerByte);
}

// Layer 1 frames are counted in slots of 4 bytes, the others in bytes.
constexpr int kLayer1SlotBytes = 4;

// Bytes of one frame of a constant bit rate without its padding slot; 1
// (frames of any length) when the bit rate is not known.
WORD MpegFrameBytes(const AVCodecParameters* par, int frameSamples, int slotBytes = 1)
{
    if (par->bit_rate <= 0 || par->sample_rate <= 0) {
        return 1;
    }
    const int64_t slots =
        int64_t(frameSamples) * par->bit_rate / (int64_t(kBitsPerByte) * slotBytes * par->sample_rate);
    const int64_t bytes = slots * slotBytes;
    return bytes > 0 && bytes <= 0xFFFF ? WORD(bytes) : 1;
}

} // namespace

HRESULT CreateWaveFormat(const AVCodecParameters* par, WORD tag, FormatBlock* block)
{
    const ULONG extra = ExtradataSize(par);
    if (extra > kMaxWaveExtraBytes) {
        return E_FAIL; // cbSize would wrap and hide the rest
    }
    WAVEFORMATEX* wfx = NewWaveBlock(par, tag, kWaveFormatExSize + extra, block);
    if (!wfx) {
        return E_OUTOFMEMORY;
    }
    wfx->wBitsPerSample = WaveBitsPerSample(par);
    wfx->nBlockAlign = WaveBlockAlign(par, *wfx);
    if (extra) {
        std::memcpy(block->pbFormat + kWaveFormatExSize, par->extradata, extra);
    }
    return S_OK;
}

HRESULT CreateFourCCWaveFormat(const AVCodecParameters* par, uint32_t fourcc, FormatBlock* block)
{
    constexpr ULONG kExtensibleExtra = kWaveFormatExtensibleSize - kWaveFormatExSize;
    const ULONG extra = ExtradataSize(par);
    if (extra > kMaxWaveExtraBytes - kExtensibleExtra) {
        return E_FAIL; // cbSize would wrap and hide the rest
    }
    auto* wfe = reinterpret_cast<WAVEFORMATEXTENSIBLE*>(
        NewWaveBlock(par, WAVE_FORMAT_EXTENSIBLE, kWaveFormatExtensibleSize + extra, block));
    if (!wfe) {
        return E_OUTOFMEMORY;
    }
    WAVEFORMATEX& wfx = wfe->Format;
    wfx.wBitsPerSample = WaveBitsPerSample(par);
    wfx.nBlockAlign = WaveBlockAlign(par, wfx);
    wfe->Samples.wValidBitsPerSample = wfx.wBitsPerSample;
    wfe->dwChannelMask = ChannelMask(par->ch_layout);
    wfe->SubFormat = FourCCSubtype(fourcc);
    if (extra) {
        std::memcpy(block->pbFormat + kWaveFormatExtensibleSize, par->extradata, extra);
    }
    return S_OK;
}

HRESULT CreateWaveFormatExtensible(const AVCodecParameters* par, WORD sampleFormatTag, FormatBlock* block)
{
    auto* wfe = reinterpret_cast<WAVEFORMATEXTENSIBLE*>(
        NewWaveBlock(par, WAVE_FORMAT_EXTENSIBLE, kWaveFormatExtensibleSize, block));
    if (!wfe) {
        return E_OUTOFMEMORY;
    }
    // The packets hold samples of the codec's width, whatever the container says.
    const WORD bits = WORD(av_get_bits_per_sample(par->codec_id));
    WAVEFORMATEX& wfx = wfe->Format;
    wfx.wBitsPerSample = bits;
    wfx.nBlockAlign = WORD(bits / kBitsPerByte * wfx.nChannels);
    wfx.nAvgBytesPerSec = wfx.nSamplesPerSec * wfx.nBlockAlign;
    const bool bRawBitsFit = par->bits_per_raw_sample > 0 && par->bits_per_raw_sample <= bits;
    wfe->Samples.wValidBitsPerSample = bRawBitsFit ? WORD(par->bits_per_raw_sample) : bits;
    wfe->dwChannelMask = ChannelMask(par->ch_layout);
    // KSDATAFORMAT_SUBTYPE_PCM and _IEEE_FLOAT are the WAVE format GUIDs of their tags.
    wfe->SubFormat = FourCCSubtype(sampleFormatTag);
    return S_OK;
}

HRESULT CreateMpeg1WaveFormat(const AVCodecParameters* par, WORD tag, FormatBlock* block)
{
    auto* mwf = reinterpret_cast<MPEG1WAVEFORMAT*>(NewWaveBlock(par, tag, sizeof(MPEG1WAVEFORMAT), block));
    if (!mwf) {
        return E_OUTOFMEMORY;
    }
    const bool bLayer1 = par->codec_id == AV_CODEC_ID_MP1;
    mwf->wfx.nBlockAlign = bLayer1 ? MpegFrameBytes(par, kLayer1FrameSamples, kLayer1SlotBytes)
                                   : MpegFrameBytes(par, kLayer2FrameSamples);
    mwf->fwHeadLayer = bLayer1 ? ACM_MPEG_LAYER1 : ACM_MPEG_LAYER2;
    mwf->dwHeadBitrate = par->bit_rate > 0 ? DWORD(par->bit_rate) : 0;
    mwf->fwHeadMode = par->ch_layout.nb_channels == 1 ? ACM_MPEG_SINGLECHANNEL : ACM_MPEG_STEREO;
    mwf->wHeadEmphasis = kNoEmphasis;
    mwf->fwHeadFlags = par->sample_rate >= kMpeg1LowestRate ? ACM_MPEG_ID_MPEG1 : 0;
    return S_OK;
}

HRESULT CreateMpegLayer3WaveFormat(const AVCodecParameters* par, WORD tag, FormatBlock* block)
{
    auto* mp3 = reinterpret_cast<MPEGLAYER3WAVEFORMAT*>(NewWaveBlock(par, tag, sizeof(MPEGLAYER3WAVEFORMAT), block));
    if (!mp3) {
        return E_OUTOFMEMORY;
    }
    const int frameSamples =
        par->sample_rate >= kMpeg1LowestRate ? kMpeg1Layer3FrameSamples : kHalfRateLayer3FrameSamples;
    mp3->wfx.nBlockAlign = 1;
    mp3->wID = MPEGLAYER3_ID_MPEG;
    mp3->fdwFlags = MPEGLAYER3_FLAG_PADDING_ISO;
    mp3->nBlockSize = MpegFrameBytes(par, frameSamples);
    mp3->nFramesPerBlock = 1;
    return S_OK;
}

HRESULT CreateGsm610WaveFormat(const AVCodecParameters* par, WORD tag, FormatBlock* block)
{
    auto* gsm = reinterpret_cast<GSM610WAVEFORMAT*>(NewWaveBlock(par, tag, sizeof(GSM610WAVEFORMAT), block));
    if (!gsm) {
        return E_OUTOFMEMORY;
    }
    gsm->wfx.nAvgBytesPerSec = gsm->wfx.nSamplesPerSec * kGsm610BlockBytes / kGsm610BlockSamples;
    gsm->wfx.nBlockAlign = kGsm610BlockBytes;
    gsm->wSamplesPerBlock = kGsm610BlockSamples;
    return S_OK;
}
