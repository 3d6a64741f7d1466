#include "control/media_content.h"

#include "media/metadata_text.h"
#include "platform/common/wide_string.h"

extern "C" {
#include <libavutil/dict.h>
}

namespace {

// The longest property handed out, in UTF-16 units: a comment may be long,
// but not without bound.
constexpr size_t kMaxContentUnits = 65536;

// The first of the keys that the container's metadata holds, or null.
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

HRESULT CMediaContent::Text(std::initializer_list<const char*> keys, BSTR* pbstr) const
{
    if (!pbstr) {
        return E_POINTER;
    }
    *pbstr = nullptr;
    WString text;
    {
        // The demux thread may reopen the container meanwhile.
        CAutoLock lock(m_pView->SourceLock());
        const AVFormatContext* fc = m_pView->FormatContext();
        const char* value = fc ? FirstTag(fc, keys) : nullptr;
        if (!value) {
            return VFW_E_NOT_FOUND;
        }
        AppendMetadataText(value, kMaxContentUnits, &text);
    }
    *pbstr = SysAllocStringLen(text.c_str(), UINT(text.size()));
    return *pbstr ? S_OK : E_OUTOFMEMORY;
}
