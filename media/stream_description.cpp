#include "media/stream_description.h"

#include "media/language_lookup.h"
#include "media/metadata_text.h"
#include "media/stream_marks.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
}

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace {

// The codec text: the format's name with its profile ("mpeg4 (Advanced Real
// Time Simple Profile)"), or the tag's text and value.
constexpr size_t kCodecTextSize = 64;
// The tag's text and value alone keep their old bound.
constexpr size_t kTagTextSize = 32;
// Room for the channel layout's text.
constexpr size_t kChannelLayoutSize = 32;
// Room for one formatted piece holding only numbers and short words.
constexpr size_t kNumberPieceSize = 48;
constexpr int64_t kBitsPerKilobit = 1000;
// The value of AV_PIX_FMT_NONE and AV_SAMPLE_FMT_NONE, which the parameters hold when the format
// is unknown.
constexpr int kNoFormat = -1;

// The longest description, in UTF-16 units.
constexpr size_t kMaxDescriptionUnits = kDescriptionSize - 1;

// Appends pieces to the description, cutting the one that reaches the end.
class CDescriptionText {
public:
    // The library's names, numbers and the language table's names: single
    // bytes, widened each to the character of its value (the table is Latin-1).
    void Append(const char* piece)
    {
        // The unsigned char cast keeps bytes from 0x80 up from being sign-extended: 0xE9 becomes
        // U+00E9, not 0xFFE9.
        for (; *piece && m_text.size() < kMaxDescriptionUnits; ++piece) {
            m_text.push_back(WCHAR(static_cast<unsigned char>(*piece)));
        }
    }
    void Append(const std::string& piece) { Append(piece.c_str()); }

    // The file's own text (titles, language tags): UTF-8.
    void AppendMetadata(const char* piece) { AppendMetadataText(piece, kMaxDescriptionUnits, &m_text); }

    const WString& Text() const { return m_text; }

private:
    WString m_text;
};

// The returned text belongs to the stream's metadata and is valid only while that dictionary stays
// unchanged. A key without an entry gives null.
const char* TagValue(const AVStream* s, const char* key)
{
    const AVDictionaryEntry* entry = av_dict_get(s->metadata, key, nullptr, 0);
    return entry ? entry->value : nullptr;
}

// The format as the library's codec descriptor names it ("dts", not the
// decoder "dca"), with the profile where the library names one; the tag's
// text and value for a codec the library does not know.
void CodecText(const AVCodecParameters* par, char (&text)[kCodecTextSize])
{
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(par->codec_id);
    if (descriptor && descriptor->name && descriptor->name[0] != '\0') {
        const char* profile = avcodec_profile_name(par->codec_id, par->profile);
        // Longer text is cut at the end of the buffer.
        const int written = profile ? std::snprintf(text, sizeof text, "%s (%s)", descriptor->name, profile)
                                    : std::snprintf(text, sizeof text, "%s", descriptor->name);
        if (written < 0) {
            text[0] = '\0';
        }
        return;
    }
    char tag[AV_FOURCC_MAX_STRING_SIZE] = {};
    av_fourcc_make_string(tag, par->codec_tag);
    static_assert(kTagTextSize <= kCodecTextSize, "the tag's text fits the codec text");
    if (std::snprintf(text, kTagTextSize, "%s / 0x%04X", tag, par->codec_tag) < 0) {
        text[0] = '\0';
    }
}

// Bits per second; for audio with a fixed sample size the size gives it, not the
// container's figure. Saturates instead of overflowing on absurd parameters.
int64_t BitRate(const AVCodecParameters* par)
{
    switch (par->codec_type) {
    case AVMEDIA_TYPE_AUDIO: {
        const int64_t bits = av_get_bits_per_sample(par->codec_id);
        // No fixed sample size, as with compressed audio: the figure in the parameters is all
        // there is.
        if (bits == 0) {
            return par->bit_rate;
        }
        // bits is 64 bits wide, so this product of two int-sized values cannot overflow; 16 bits
        // at 48000 Hz give 768000.
        const int64_t perSecond = bits * par->sample_rate;
        const int64_t channels = par->ch_layout.nb_channels;
        if (perSecond <= 0 || channels <= 0) {
            return 0;
        }
        // Tested by division before multiplying, since signed overflow is undefined. With 2
        // channels, 768000 passes and gives 1536000.
        if (perSecond > std::numeric_limits<int64_t>::max() / channels) {
            return std::numeric_limits<int64_t>::max();
        }
        return perSecond * channels;
    }
    case AVMEDIA_TYPE_VIDEO:
    case AVMEDIA_TYPE_DATA:
    case AVMEDIA_TYPE_SUBTITLE:
    case AVMEDIA_TYPE_ATTACHMENT:
        return par->bit_rate;
    default:
        return 0;
    }
}

// Append dereferences its argument, and libavutil's name functions return null for a format they
// do not know.
const char* OrEmpty(const char* text)
{
    return text ? text : "";
}

} // namespace

WString BuildStreamDescription(const AVStream* s)
{
    CDescriptionText description;
    if (!s || !s->codecpar) {
        return description.Text();
    }
    const AVCodecParameters* par = s->codecpar;
    char piece[kNumberPieceSize];

    const char* language = StreamLanguage(s->metadata);
    // The table's name of the language, or the tag itself when it has none.
    std::string languageName;
    if (language) {
        languageName = LanguageNameFromCode(language);
    }
    auto appendLanguageName = [&]() {
        if (!languageName.empty()) {
            description.Append(languageName);
        } else {
            description.AppendMetadata(language);
        }
    };
    const char* title = TagValue(s, "title");

    auto appendOpening = [&]() {
        if (title && language) {
            description.AppendMetadata(title);
            description.Append(" [");
            description.AppendMetadata(language);
            description.Append("] (");
        } else if (title) {
            description.AppendMetadata(title);
            description.Append(" (");
        } else if (language) {
            appendLanguageName();
            description.Append(" (");
        }
    };
    auto appendClosing = [&]() {
        const int64_t bitRate = BitRate(par);
        if (bitRate > 0) {
            std::snprintf(piece, sizeof piece, ", %lld kb/s",
                          static_cast<long long>(bitRate / kBitsPerKilobit));
            description.Append(piece);
        }
        if (title || language) {
            description.Append(")");
        }
    };
    char codec[kCodecTextSize];

    switch (par->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
        description.Append("V: ");
        appendOpening();
        CodecText(par, codec);
        description.Append(codec);
        if (par->format != kNoFormat) {
            description.Append(", ");
            const auto pixelFormat = static_cast<AVPixelFormat>(par->format);
            description.Append(OrEmpty(av_get_pix_fmt_name(pixelFormat)));
        }
        if (par->width != 0) {
            std::snprintf(piece, sizeof piece, ", %dx%d", par->width, par->height);
            description.Append(piece);
        }
        appendClosing();
        break;
    case AVMEDIA_TYPE_AUDIO: {
        description.Append("A: ");
        appendOpening();
        CodecText(par, codec);
        description.Append(codec);
        if (par->sample_rate != 0) {
            std::snprintf(piece, sizeof piece, ", %d Hz", par->sample_rate);
            description.Append(piece);
        }
        char layout[kChannelLayoutSize] = {};
        if (av_channel_layout_describe(&par->ch_layout, layout, sizeof layout) < 0) {
            layout[0] = '\0';
        }
        description.Append(", ");
        description.Append(layout);
        if (par->format != kNoFormat) {
            description.Append(", ");
            const auto sampleFormat = static_cast<AVSampleFormat>(par->format);
            description.Append(OrEmpty(av_get_sample_fmt_name(sampleFormat)));
        }
        appendClosing();
        break;
    }
    case AVMEDIA_TYPE_SUBTITLE:
        description.Append("S: ");
        if (title && language) {
            description.AppendMetadata(title);
            description.Append(" [");
            description.AppendMetadata(language);
            description.Append("]");
        } else if (title) {
            description.AppendMetadata(title);
        } else if (language) {
            appendLanguageName();
        } else {
            std::snprintf(piece, sizeof piece, "Stream #%d", s->index);
            description.Append(piece);
        }
        break;
    default:
        std::snprintf(piece, sizeof piece, "Unknown: Stream %d", s->index);
        description.Append(piece);
        break;
    }
    description.Append(DispositionMarks(s->disposition));
    return description.Text();
}

HRESULT GetStreamDescription(const AVStream* s, LPWSTR* ppszName)
{
    // Stricter than BuildStreamDescription, which gives empty text for a null stream; a stream
    // without codec parameters still succeeds here, with an empty string.
    if (!s || !ppszName) {
        return E_POINTER;
    }
    const WString text = BuildStreamDescription(s);
    // One more unit for the terminating zero that c_str() supplies: at most 128 units, 256 bytes.
    const size_t cb = (text.size() + 1) * sizeof(WCHAR);
    *ppszName = static_cast<LPWSTR>(CoTaskMemAlloc(cb));
    if (!*ppszName) {
        return E_OUTOFMEMORY;
    }
    std::memcpy(*ppszName, text.c_str(), cb);
    return S_OK;
}
