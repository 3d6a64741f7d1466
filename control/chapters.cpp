#include "control/chapters.h"

#include <cstdio>
#include <cstring>

#include "media/metadata_text.h"
#include "media/reference_time.h"
#include "platform/common/wide_string.h"

namespace {

// Marker names: at most this many UTF-16 units and the terminator.
constexpr size_t kMarkerNameSize = 128;

// The chapter of a 1-based marker number, or null when there is none.
const AVChapter* ChapterOfMarker(const AVFormatContext* fc, LONG markerNum)
{
    const unsigned i = unsigned(markerNum) - 1u; // 0 and negatives wrap above any count
    return i < fc->nb_chapters ? fc->chapters[i] : nullptr;
}

} // namespace

HRESULT CChapters::ExSeekCapabilities(LONG* pExCapabilities) const
{
    if (!pExCapabilities) {
        return E_POINTER;
    }
    CAutoLock lock(m_pView->SourceLock());
    const AVFormatContext* fc = m_pView->FormatContext();
    if (!fc) {
        return E_UNEXPECTED;
    }
    LONG caps = AM_EXSEEK_CANSEEK;
    if (fc->nb_chapters > 0) {
        caps |= AM_EXSEEK_MARKERSEEK;
    }
    *pExCapabilities = caps;
    return S_OK;
}

HRESULT CChapters::MarkerCount(LONG* pMarkerCount) const
{
    if (!pMarkerCount) {
        return E_POINTER;
    }
    CAutoLock lock(m_pView->SourceLock());
    const AVFormatContext* fc = m_pView->FormatContext();
    if (!fc) {
        return E_UNEXPECTED;
    }
    *pMarkerCount = LONG(fc->nb_chapters);
    return S_OK;
}

HRESULT CChapters::CurrentMarker(REFERENCE_TIME rtCurrent, LONG* pCurrentMarker) const
{
    if (!pCurrentMarker) {
        return E_POINTER;
    }
    CAutoLock lock(m_pView->SourceLock());
    const AVFormatContext* fc = m_pView->FormatContext();
    if (!fc) {
        return E_UNEXPECTED;
    }
    for (unsigned i = 0; i < fc->nb_chapters; ++i) {
        const AVChapter* ch = fc->chapters[i];
        // Into the chapter's time base, container start added back.
        const int64_t t = m_pView->ConvertRTToTimestamp(rtCurrent, ch->time_base.num, ch->time_base.den, false);
        if (ch->start <= t && t <= ch->end) {
            *pCurrentMarker = LONG(i + 1); // the first of overlapping chapters wins
            return S_OK;
        }
    }
    return E_FAIL; // no chapters, or the position lies in none
}

HRESULT CChapters::MarkerTime(LONG markerNum, double* pMarkerTime) const
{
    if (!pMarkerTime) {
        return E_POINTER;
    }
    CAutoLock lock(m_pView->SourceLock());
    const AVFormatContext* fc = m_pView->FormatContext();
    if (!fc) {
        return E_UNEXPECTED;
    }
    const AVChapter* ch = ChapterOfMarker(fc, markerNum);
    if (!ch) {
        return E_FAIL;
    }
    const REFERENCE_TIME rt = m_pView->ConvertTimestampToRT(ch->start, ch->time_base.num, ch->time_base.den, true);
    *pMarkerTime = double(rt) / kUnitsPerSecond;
    return S_OK;
}

HRESULT CChapters::MarkerName(LONG markerNum, BSTR* pbstrMarkerName) const
{
    if (!pbstrMarkerName) {
        return E_POINTER;
    }
    WString name;
    {
        CAutoLock lock(m_pView->SourceLock());
        const AVFormatContext* fc = m_pView->FormatContext();
        if (!fc) {
            return E_UNEXPECTED;
        }
        const AVChapter* ch = ChapterOfMarker(fc, markerNum);
        if (!ch) {
            return E_FAIL;
        }
        if (const AVDictionaryEntry* title = av_dict_get(ch->metadata, "title", nullptr, 0)) {
            AppendMetadataText(title->value, kMarkerNameSize - 1, &name); // longer titles are cut
        } else {
            char text[kMarkerNameSize];
            std::snprintf(text, sizeof text, "Chapter %d", int(markerNum));
            name.assign(text, text + std::strlen(text));
        }
    }
    // Without memory the caller gets a null BSTR, which reads as empty.
    *pbstrMarkerName = SysAllocString(name.c_str());
    return S_OK;
}
