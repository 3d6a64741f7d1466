/*
 * Turns one demuxed stream into the DirectShow media types it is offered in. The constructor picks
 * a builder by the stream's kind, lets a type extension row replace the result, and then, for
 * video, may put a type with picture shape in front. The steps share mtype, olderTypes and the
 * stream's codec_tag. The tag has to be written before a video format block is built, because the
 * block builders copy it from there, and the order of the steps decides the order in which types
 * are offered.
 */
#include "media/stream_info.h"

#include <cstring>
#include <utility>

#include "media/audio_format.h"
#include "media/codec_tags.h"
#include "media/language_lookup.h"
#include "media/media_types.h"
#include "media/metadata_text.h"
#include "media/picture_properties.h"
#include "media/type_extensions.h"
#include "media/video_format.h"

namespace {

constexpr ULONG kSubtitleInfoSize = sizeof(SUBTITLEINFO);
constexpr ULONG kCompressedAudioSampleSize = 256000;
constexpr size_t kIsoLangChars = 3;
// wFormatTag holds 16 bits; the audio tables' FourCCs are larger.
constexpr uint32_t kLargestWaveFormatTag = 0xFFFF;
constexpr size_t kTrackNameChars = 255;

// Returns the dictionary's own string, so the pointer lasts no longer than that metadata entry;
// null when the key is absent.
const char* StreamTag(const AVStream* s, const char* key)
{
    const AVDictionaryEntry* e = av_dict_get(s->metadata, key, nullptr, 0);
    return e ? e->value : nullptr;
}

// The video block that a format type stands for, as the tables' rules build it.
HRESULT CreateVideoBlock(const AVStream* s, const GUID& formattype, bool bMpegTS, FormatBlock* block)
{
    if (formattype == FORMAT_VideoInfo2) {
        return CreateVIH2(s, bMpegTS, block);
    }
    if (formattype == FORMAT_MPEGVideo) {
        return CreateMPEG1VI(s, block);
    }
    if (formattype == FORMAT_MPEG2Video) {
        return CreateMPEG2VI(s, bMpegTS, block);
    }
    // FORMAT_VideoInfo and format types not named above both end here.
    return CreateVIH(s, block);
}

// Moves a built block into the media type; E_OUTOFMEMORY when the copy fails.
HRESULT TakeFormat(FormatBlock* block, CMediaType* mt)
{
    mt->SetFormat(block->pbFormat, block->cbFormat);
    // SetFormat has made its own copy, so the source goes to a local owner that frees it on
    // return. Clearing the holder's pointer keeps its destructor from freeing the same memory
    // again.
    CTaskMemPtr<BYTE> copied(block->pbFormat);
    block->pbFormat = nullptr;
    return mt->pbFormat ? S_OK : E_OUTOFMEMORY;
}

} // namespace

CStreamInfo::CStreamInfo(AVStream* s, const char* format, HRESULT* phr)
    : containerFormat(format ? format : "")
{
    mtype.InitMediaType();
    // The look-up below replaces it; a row may want the container's own.
    const uint32_t containerTag = s->codecpar->codec_tag;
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
        // Other kinds, such as data or attachments, get no type; the failure also skips the two
        // steps below.
        hr = E_FAIL;
        break;
    }
    if (SUCCEEDED(hr)) {
        // The look-up runs after the builder, so it sees the codec_tag of the tag tables; the
        // container's own tag survives in containerTag.
        if (const TypeExtensionRow* row = FindTypeExtension(s->codecpar)) {
            hr = ApplyTypeExtension(s, *row, containerTag);
        }
    }
    // This comes last because a row may have changed the format type, and the choice depends on
    // the final one.
    if (SUCCEEDED(hr) && s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
        hr = OfferPictureAspect(s);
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
    // This must precede CreateVideoBlock, which copies codec_tag into biCompression.
    par->codec_tag = CodecGetTag(videoTagLists, par->codec_id);

    FormatBlock block;
    HRESULT hr = CreateVideoBlock(s, mtype.formattype, bMpegTS, &block);
    if (SUCCEEDED(hr)) {
        hr = TakeFormat(&block, &mtype);
    }
    if (FAILED(hr)) {
        return hr;
    }

    // Start codes in the packets: 'H264', whose sequence header is the
    // extradata verbatim ('AVC1' would tell a decoder to read NAL lengths).
    if (mtype.formattype == FORMAT_MPEG2Video && IsAnnexBH264(par, bMpegTS)) {
        // CreateMPEG2VI applies the same IsAnnexBH264 test to choose a verbatim sequence header,
        // so subtype and block agree as long as both use it.
        mtype.SetSubtype(&MEDIASUBTYPE_H264);
        // The block was built with the table's tag; it has to name the same format as the new
        // subtype.
        reinterpret_cast<MPEG2VIDEOINFO*>(mtype.pbFormat)->hdr.bmiHeader.biCompression =
            FourCCTag("H264");
    }
    return S_OK;
}

HRESULT CStreamInfo::CreateAudioType(AVStream* s)
{
    AVCodecParameters* par = s->codecpar;

    mtype = GetAudioMediaType(par->codec_id);
    par->codec_tag = CodecGetTag(audioTagLists, par->codec_id);
    FormatBlock block;
    // A FourCC tag does not fit wFormatTag: its block names it as the subtype does.
    HRESULT hr = par->codec_tag > kLargestWaveFormatTag ? CreateFourCCWaveFormat(par, par->codec_tag, &block)
                                                        : CreateWaveFormat(par, WORD(par->codec_tag), &block);
    if (SUCCEEDED(hr)) {
        hr = TakeFormat(&block, &mtype);
    }
    if (FAILED(hr)) {
        return hr;
    }
    // Zero coded bits means no fixed sample width, so a nominal size is set; otherwise the size
    // from GetAudioMediaType stays.
    if (par->bits_per_coded_sample == 0) {
        mtype.SetSampleSize(kCompressedAudioSampleSize);
    }
    return S_OK;
}

// Lays the block out as a SUBTITLEINFO followed directly by the extradata.
HRESULT CStreamInfo::CreateSubtitleType(AVStream* s)
{
    AVCodecParameters* par = s->codecpar;
    // Teletext is refused before anything is built, and the constructor reports E_FAIL.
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
    // The new buffer's content is undefined. Zeroing it supplies the terminators that the copies
    // into IsoLang and TrackName leave out.
    std::memset(mtype.pbFormat, 0, kSubtitleInfoSize + extra);
    auto* si = reinterpret_cast<SUBTITLEINFO*>(mtype.pbFormat);
    if (const char* lang = StreamLanguage(s->metadata)) {
        // Three characters at most: "ger" fills the code and the zeroed fourth byte ends it, while
        // "english" would be cut to "eng".
        std::strncpy(si->IsoLang, lang, kIsoLangChars);
    }
    if (const char* title = StreamTag(s, "title")) {
        WString name;
        AppendMetadataText(title, kTrackNameChars, &name);
        std::memcpy(si->TrackName, name.c_str(), name.size() * sizeof(WCHAR));
    }
    // The offset is set even without extradata; it then equals the length of the block.
    si->dwOffset = kSubtitleInfoSize;
    if (extra) {
        std::memcpy(mtype.pbFormat + kSubtitleInfoSize, par->extradata, extra);
    }
    const GUID subtype = GetSubtitleSubtype(par->codec_id);
    mtype.SetSubtype(&subtype);
    return S_OK;
}

// Works on a copy and replaces mtype at the end, so a failure leaves the type built earlier in
// place. The stream's codec_tag may have changed by then.
HRESULT CStreamInfo::ApplyTypeExtension(AVStream* s, const TypeExtensionRow& row, uint32_t containerTag)
{
    AVCodecParameters* par = s->codecpar;
    // The sample flags and sizes stay those of the stream's kind.
    CMediaType extended = mtype;
    // Copying a media type returns no error code; a missing block where the source has one reveals
    // the failed allocation.
    if (mtype.pbFormat && !extended.pbFormat) {
        return E_OUTOFMEMORY;
    }
    uint32_t tag = par->codec_tag;
    if (row.tag == kTagFromContainer) {
        tag = containerTag;
    } else if (row.tag != kTagFromTables) {
        tag = row.tag;
    }
    extended.SetType(row.majortype);
    // Without a subtype of its own the row is identified by its tag, so the tag has to be settled
    // first.
    const GUID subtype = row.subtype ? *row.subtype : FourCCSubtype(tag);
    extended.SetSubtype(&subtype);
    extended.SetFormatType(row.formattype);

    // A subtitle block carries no tag: the one built stays.
    if (par->codec_type != AVMEDIA_TYPE_SUBTITLE) {
        // The video builders read the tag from the stream, whereas the audio builders receive it
        // as waveTag.
        par->codec_tag = tag;
        FormatBlock block;
        HRESULT hr;
        const WORD waveTag = WORD(tag & 0xFFFF);
        if (row.block == BlockRule::kHevcRecord) {
            hr = CreateHevcMPEG2VI(s, &block);
        } else if (row.block == BlockRule::kWaveExtensible) {
            hr = CreateWaveFormatExtensible(par, waveTag, &block);
        } else if (row.block == BlockRule::kMpeg1Wave) {
            hr = CreateMpeg1WaveFormat(par, waveTag, &block);
        } else if (row.block == BlockRule::kMpegLayer3Wave) {
            hr = CreateMpegLayer3WaveFormat(par, waveTag, &block);
        } else if (row.block == BlockRule::kGsm610Wave) {
            hr = CreateGsm610WaveFormat(par, waveTag, &block);
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            hr = CreateWaveFormat(par, waveTag, &block);
        } else {
            // Uses the row's format type, not that of mtype, which may differ.
            hr = CreateVideoBlock(s, *row.formattype, IsMpegTSContainer(containerFormat.c_str()), &block);
        }
        if (SUCCEEDED(hr)) {
            hr = TakeFormat(&block, &extended);
        }
        if (FAILED(hr)) {
            return hr;
        }
    }
    // The old type has to be moved out before the assignment below overwrites it.
    if (row.bKeepsOlderType) {
        olderTypes.push_back(std::move(mtype));
    }
    mtype = std::move(extended);
    return S_OK;
}

HRESULT CStreamInfo::OfferPictureAspect(AVStream* s)
{
    // VIDEOINFOHEADER has no room for the shape the picture is shown in.
    if (mtype.formattype != FORMAT_VideoInfo || !HasNonSquarePixels(s)) {
        return S_OK;
    }
    CMediaType shaped = mtype;
    if (mtype.pbFormat && !shaped.pbFormat) {
        return E_OUTOFMEMORY;
    }
    shaped.SetFormatType(&FORMAT_VideoInfo2);
    // The same tag and extradata as the older block, which codec_tag holds by now.
    FormatBlock block;
    // No transport stream flag, hence no zero byte ahead of the extradata.
    HRESULT hr = CreateVIH2(s, false, &block);
    if (SUCCEEDED(hr)) {
        hr = TakeFormat(&block, &shaped);
    }
    if (FAILED(hr)) {
        return hr;
    }
    // Goes to the front, ahead of a type that a row kept: with A kept and B current, the offer
    // becomes the shaped type, B, A.
    olderTypes.insert(olderTypes.begin(), std::move(mtype));
    mtype = std::move(shaped);
    return S_OK;
}

// Returns copies with mtype first, so the result has at least one element even when no older types
// exist.
std::vector<CMediaType> CStreamInfo::OfferedTypes() const
{
    std::vector<CMediaType> offered{mtype};
    offered.insert(offered.end(), olderTypes.begin(), olderTypes.end());
    return offered;
}
