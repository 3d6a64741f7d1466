#include "media/stream_info.h"

#include <cstring>

#include "media/codec_tags.h"
#include "media/media_types.h"
#include "media/metadata_text.h"
#include "media/video_format.h"

namespace {

constexpr ULONG kWaveFormatExSize = 18;
constexpr ULONG kSubtitleInfoSize = sizeof(SUBTITLEINFO);
constexpr ULONG kCompressedAudioSampleSize = 256000;
constexpr size_t kIsoLangChars = 3;
constexpr size_t kTrackNameChars = 255;

const char* StreamTag(const AVStream* s, const char* key)
{
    const AVDictionaryEntry* e = av_dict_get(s->metadata, key, nullptr, 0);
    return e ? e->value : nullptr;
}

} // namespace

CStreamInfo::CStreamInfo(AVStream* s, const char* format, HRESULT* phr)
    : containerFormat(format ? format : "")
{
    mtype.InitMediaType();
    HRESULT hr;
    switch (s->codecpar->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
        hr = CreateVideoType(s);
        break;
    case AVMEDIA_TYPE_AUDIO:
        hr = CreateAudioType(s);
        break;
    case AVMEDIA_TYPE_SUBTITLE:
        hr = CreateSubtitleType(s);
        break;
    default:
        hr = E_FAIL;
        break;
    }
    if (phr) {
        *phr = hr;
    }
}

HRESULT CStreamInfo::CreateVideoType(AVStream* s)
{
    AVCodecParameters* par = s->codecpar;
    const bool bMpegTS = IsMpegTSContainer(containerFormat.c_str());

    mtype = GetVideoMediaType(par->codec_id);
    mtype.bTemporalCompression = TRUE;
    mtype.bFixedSizeSamples = FALSE;
    par->codec_tag = CodecGetTag(videoTagLists, par->codec_id);

    FormatBlock block;
    HRESULT hr;
    if (mtype.formattype == FORMAT_VideoInfo2) {
        hr = CreateVIH2(s, bMpegTS, &block);
    } else if (mtype.formattype == FORMAT_MPEGVideo) {
        hr = CreateMPEG1VI(s, &block);
    } else if (mtype.formattype == FORMAT_MPEG2Video) {
        hr = CreateMPEG2VI(s, bMpegTS, &block);
    } else {
        hr = CreateVIH(s, &block);
    }
    if (FAILED(hr)) {
        return hr;
    }
    mtype.SetFormat(block.pbFormat, block.cbFormat);
    CoTaskMemFree(block.pbFormat);
    if (!mtype.pbFormat) {
        return E_OUTOFMEMORY;
    }

    if (mtype.formattype == FORMAT_MPEG2Video && bMpegTS && par->codec_id == AV_CODEC_ID_H264) {
        mtype.SetSubtype(&MEDIASUBTYPE_H264);
        reinterpret_cast<MPEG2VIDEOINFO*>(mtype.pbFormat)->hdr.bmiHeader.biCompression =
            FourCCTag("H264");
    }
    return S_OK;
}

HRESULT CStreamInfo::CreateAudioType(AVStream* s)
{
    AVCodecParameters* par = s->codecpar;
    const ULONG extra = (par->extradata && par->extradata_size > 0) ? ULONG(par->extradata_size) : 0;

    mtype = GetAudioMediaType(par->codec_id);
    if (!mtype.AllocFormatBuffer(kWaveFormatExSize + extra)) {
        return E_OUTOFMEMORY;
    }
    par->codec_tag = CodecGetTag(audioTagLists, par->codec_id);

    std::memset(mtype.pbFormat, 0, kWaveFormatExSize + extra);
    auto* wfx = reinterpret_cast<WAVEFORMATEX*>(mtype.pbFormat);
    wfx->wFormatTag = WORD(par->codec_tag & 0xFFFF);
    wfx->nChannels = WORD(par->ch_layout.nb_channels);
    wfx->nSamplesPerSec = DWORD(par->sample_rate);
    wfx->nAvgBytesPerSec = DWORD(int32_t(par->bit_rate / 8));
    wfx->wBitsPerSample = par->bits_per_coded_sample
        ? WORD(par->bits_per_coded_sample)
        : WORD(av_get_bytes_per_sample(AVSampleFormat(par->format)) * 8);
    wfx->nBlockAlign = par->block_align > 0 ? WORD(par->block_align)
                                            : WORD(wfx->wBitsPerSample * wfx->nChannels / 8);
    wfx->cbSize = WORD(extra);
    if (extra) {
        std::memcpy(mtype.pbFormat + kWaveFormatExSize, par->extradata, extra);
    }
    if (par->bits_per_coded_sample == 0) {
        mtype.SetSampleSize(kCompressedAudioSampleSize);
    }
    return S_OK;
}

HRESULT CStreamInfo::CreateSubtitleType(AVStream* s)
{
    AVCodecParameters* par = s->codecpar;
    if (par->codec_id == AV_CODEC_ID_DVB_TELETEXT) {
        return E_FAIL;
    }
    const ULONG extra = (par->extradata && par->extradata_size > 0) ? ULONG(par->extradata_size) : 0;

    mtype.InitMediaType();
    mtype.SetType(&MEDIATYPE_Subtitle);
    mtype.SetFormatType(&FORMAT_SubtitleInfo);
    if (!mtype.AllocFormatBuffer(kSubtitleInfoSize + extra)) {
        return E_OUTOFMEMORY;
    }
    std::memset(mtype.pbFormat, 0, kSubtitleInfoSize + extra);
    auto* si = reinterpret_cast<SUBTITLEINFO*>(mtype.pbFormat);
    if (const char* lang = StreamTag(s, "language")) {
        std::strncpy(si->IsoLang, lang, kIsoLangChars);
    }
    if (const char* title = StreamTag(s, "title")) {
        WString name;
        AppendMetadataText(title, kTrackNameChars, &name);
        std::memcpy(si->TrackName, name.c_str(), name.size() * sizeof(WCHAR));
    }
    si->dwOffset = kSubtitleInfoSize;
    if (extra) {
        std::memcpy(mtype.pbFormat + kSubtitleInfoSize, par->extradata, extra);
    }
    const GUID subtype = GetSubtitleSubtype(par->codec_id);
    mtype.SetSubtype(&subtype);
    return S_OK;
}
