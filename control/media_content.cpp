// IAMMediaContent on the filter: the container's own title, author,
// copyright and description text, as a player shows them.
#include "filter/demux_filter.h"
#include "media/metadata_text.h"

extern "C" {
#include <libavutil/dict.h>
}

namespace {

// The longest property handed out, in UTF-16 units: a comment may be long,
// but not without bound.
constexpr size_t kMaxContentUnits = 65536;

// The first of the keys that the container's metadata holds (the library
// matches keys without regard to case), or null.
const char* FirstTag(const AVFormatContext* fc, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        if (const AVDictionaryEntry* e = av_dict_get(fc->metadata, key, nullptr, 0)) {
            if (e->value && e->value[0] != '\0') {
                return e->value;
            }
        }
    }
    return nullptr;
}

} // namespace

HRESULT CDemuxFilter::ContentText(std::initializer_list<const char*> keys, BSTR* pbstr)
{
    if (!pbstr) {
        return E_POINTER;
    }
    *pbstr = nullptr;
    WString text;
    {
        // The demux thread may reopen the container meanwhile.
        CAutoLock lock(m_demuxer.SourceLock());
        const char* value = m_demuxer.FormatContext() ? FirstTag(m_demuxer.FormatContext(), keys) : nullptr;
        if (!value) {
            return VFW_E_NOT_FOUND;
        }
        AppendMetadataText(value, kMaxContentUnits, &text);
    }
    *pbstr = SysAllocStringLen(text.c_str(), UINT(text.size()));
    return *pbstr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CDemuxFilter::get_AuthorName(BSTR* pbstrAuthorName)
{
    return ContentText({"artist", "author"}, pbstrAuthorName);
}

STDMETHODIMP CDemuxFilter::get_Title(BSTR* pbstrTitle)
{
    return ContentText({"title"}, pbstrTitle);
}

STDMETHODIMP CDemuxFilter::get_Description(BSTR* pbstrDescription)
{
    return ContentText({"comment", "description"}, pbstrDescription);
}

STDMETHODIMP CDemuxFilter::get_Copyright(BSTR* pbstrCopyright)
{
    return ContentText({"copyright"}, pbstrCopyright);
}

// What a file has no counterpart of: ratings and the links of a broadcast.
STDMETHODIMP CDemuxFilter::get_Rating(BSTR*) { return E_NOTIMPL; }
STDMETHODIMP CDemuxFilter::get_BaseURL(BSTR*) { return E_NOTIMPL; }
STDMETHODIMP CDemuxFilter::get_LogoURL(BSTR*) { return E_NOTIMPL; }
STDMETHODIMP CDemuxFilter::get_LogoIconURL(BSTR*) { return E_NOTIMPL; }
STDMETHODIMP CDemuxFilter::get_WatermarkURL(BSTR*) { return E_NOTIMPL; }
STDMETHODIMP CDemuxFilter::get_MoreInfoURL(BSTR*) { return E_NOTIMPL; }
STDMETHODIMP CDemuxFilter::get_MoreInfoBannerImage(BSTR*) { return E_NOTIMPL; }
STDMETHODIMP CDemuxFilter::get_MoreInfoBannerURL(BSTR*) { return E_NOTIMPL; }
STDMETHODIMP CDemuxFilter::get_MoreInfoText(BSTR*) { return E_NOTIMPL; }
