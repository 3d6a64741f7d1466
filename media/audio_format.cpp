#include "media/audio_format.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace {

constexpr WORD kExtensibleExtraBytes = kWaveFormatExtensibleSize - kWaveFormatExSize;
constexpr int kBitsPerByte = 8;

// dwChannelMask speaks of the first 18 speaker positions, which the library's
// channel bits share one for one.
static_assert(AV_CH_FRONT_LEFT == SPEAKER_FRONT_LEFT && AV_CH_LOW_FREQUENCY == SPEAKER_LOW_FREQUENCY &&
                  AV_CH_BACK_LEFT == SPEAKER_BACK_LEFT && AV_CH_SIDE_LEFT == SPEAKER_SIDE_LEFT &&
                  AV_CH_TOP_BACK_RIGHT == SPEAKER_TOP_BACK_RIGHT,
              "the library's channel bits are the speaker positions");
constexpr uint64_t kSpeakerPositions = (uint64_t(SPEAKER_TOP_BACK_RIGHT) << 1) - 1;

BYTE* AllocZeroed(ULONG cb)
{
    BYTE* pb = static_cast<BYTE*>(CoTaskMemAlloc(cb));
    if (pb) {
        std::memset(pb, 0, cb);
    }
    return pb;
}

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

} // namespace

HRESULT CreateWaveFormat(const AVCodecParameters* par, WORD tag, FormatBlock* block)
{
    const ULONG extra = (par->extradata && par->extradata_size > 0) ? ULONG(par->extradata_size) : 0;
    if (extra > kMaxWaveExtraBytes) {
        return E_FAIL; // cbSize would wrap and hide the rest
    }
    const ULONG cb = kWaveFormatExSize + extra;
    BYTE* pb = AllocZeroed(cb);
    if (!pb) {
        return E_OUTOFMEMORY;
    }
    auto* wfx = reinterpret_cast<WAVEFORMATEX*>(pb);
    wfx->wFormatTag = tag;
    wfx->nChannels = WORD(par->ch_layout.nb_channels);
    wfx->nSamplesPerSec = DWORD(par->sample_rate);
    wfx->nAvgBytesPerSec = DWORD(int32_t(par->bit_rate / 8));
    wfx->wBitsPerSample = par->bits_per_coded_sample
        ? WORD(par->bits_per_coded_sample)
        : WORD(av_get_bytes_per_sample(AVSampleFormat(par->format)) * kBitsPerByte);
    wfx->nBlockAlign = par->block_align > 0 ? WORD(par->block_align)
                                            : WORD(wfx->wBitsPerSample * wfx->nChannels / kBitsPerByte);
    wfx->cbSize = WORD(extra);
    if (extra) {
        std::memcpy(pb + kWaveFormatExSize, par->extradata, extra);
    }
    block->pbFormat = pb;
    block->cbFormat = cb;
    return S_OK;
}

HRESULT CreateWaveFormatExtensible(const AVCodecParameters* par, WORD sampleFormatTag, FormatBlock* block)
{
    BYTE* pb = AllocZeroed(kWaveFormatExtensibleSize);
    if (!pb) {
        return E_OUTOFMEMORY;
    }
    auto* wfe = reinterpret_cast<WAVEFORMATEXTENSIBLE*>(pb);
    // The packets hold samples of the codec's width, whatever the container says.
    const WORD bits = WORD(av_get_bits_per_sample(par->codec_id));
    WAVEFORMATEX& wfx = wfe->Format;
    wfx.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    wfx.nChannels = WORD(par->ch_layout.nb_channels);
    wfx.nSamplesPerSec = DWORD(par->sample_rate);
    wfx.wBitsPerSample = bits;
    wfx.nBlockAlign = WORD(bits / kBitsPerByte * wfx.nChannels);
    wfx.nAvgBytesPerSec = wfx.nSamplesPerSec * wfx.nBlockAlign;
    wfx.cbSize = kExtensibleExtraBytes;
    const bool bRawBitsFit = par->bits_per_raw_sample > 0 && par->bits_per_raw_sample <= bits;
    wfe->Samples.wValidBitsPerSample = bRawBitsFit ? WORD(par->bits_per_raw_sample) : bits;
    wfe->dwChannelMask = ChannelMask(par->ch_layout);
    // KSDATAFORMAT_SUBTYPE_PCM and _IEEE_FLOAT are the WAVE format GUIDs of their tags.
    wfe->SubFormat = FourCCSubtype(sampleFormatTag);
    block->pbFormat = pb;
    block->cbFormat = kWaveFormatExtensibleSize;
    return S_OK;
}
