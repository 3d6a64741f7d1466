// IAMMediaContent on the filter: the container's own title, author,
// copyright and description text, as a player shows them.
#include "filter/orva_splitter.h"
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

HRESULT CORVASplitter::ContentText(std::initializer_list<const char*> keys, BSTR* pbstr)
{
    if (!pbstr) {
        return E_POINTER;
    }
    *pbstr = nullptr;
    WString text;
    {
        // The demux thread may reopen the container meanwhile.
        CAutoLock lock(&m_csSource);
        const char* value = m_avFormat ? FirstTag(m_avFormat, keys) : nullptr;
        if (!value) {
            return VFW_E_NOT_FOUND;
        }
        AppendMetadataText(value, kMaxContentUnits, &text);
    }
    *pbstr = SysAllocStringLen(text.c_str(), UINT(text.size()));
    return *pbstr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CORVASplitter::get_AuthorName(BSTR* pbstrAuthorName)
{
    return ContentText({"artist", "author"}, pbstrAuthorName);
}

STDMETHODIMP CORVASplitter::get_Title(BSTR* pbstrTitle)
{
    return ContentText({"title"}, pbstrTitle);
}

STDMETHODIMP CORVASplitter::get_Description(BSTR* pbstrDescription)
{
    return ContentText({"comment", "description"}, pbstrDescription);
}

STDMETHODIMP CORVASplitter::get_Copyright(BSTR* pbstrCopyright)
{
    return ContentText({"copyright"}, pbstrCopyright);
}

// What a file has no counterpart of: ratings and the links of a broadcast.
STDMETHODIMP CORVASplitter::get_Rating(BSTR*) { return E_NOTIMPL; }
STDMETHODIMP CORVASplitter::get_BaseURL(BSTR*) { return E_NOTIMPL; }
STDMETHODIMP CORVASplitter::get_LogoURL(BSTR*) { return E_NOTIMPL; }
STDMETHODIMP CORVASplitter::get_LogoIconURL(BSTR*) { return E_NOTIMPL; }
STDMETHODIMP CORVASplitter::get_WatermarkURL(BSTR*) { return E_NOTIMPL; }
STDMETHODIMP CORVASplitter::get_MoreInfoURL(BSTR*) { return E_NOTIMPL; }
STDMETHODIMP CORVASplitter::get_MoreInfoBannerImage(BSTR*) { return E_NOTIMPL; }
STDMETHODIMP CORVASplitter::get_MoreInfoBannerURL(BSTR*) { return E_NOTIMPL; }
STDMETHODIMP CORVASplitter::get_MoreInfoText(BSTR*) { return E_NOTIMPL; }
