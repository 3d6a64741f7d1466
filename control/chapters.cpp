// IAMExtendedSeeking on the filter: the container's chapters as markers,
// numbered from 1, on the same time line as the delivered samples.
#include <cstdio>
#include <cstring>

#include "filter/demux_filter.h"
#include "media/metadata_text.h"
#include "media/reference_time.h"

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

// The automation part (shared with IAMMediaContent) and playback speed are
// not offered.
STDMETHODIMP CDemuxFilter::GetTypeInfoCount(UINT* pctinfo)
{
    if (!pctinfo) {
        return E_POINTER;
    }
    *pctinfo = 0; // no type information: callers go through the vtable
    return S_OK;
}
STDMETHODIMP CDemuxFilter::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
STDMETHODIMP CDemuxFilter::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
STDMETHODIMP CDemuxFilter::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*)
{
    return E_NOTIMPL;
}
STDMETHODIMP CDemuxFilter::put_PlaybackSpeed(double) { return E_NOTIMPL; }
STDMETHODIMP CDemuxFilter::get_PlaybackSpeed(double*) { return E_NOTIMPL; }

STDMETHODIMP CDemuxFilter::get_ExSeekCapabilities(LONG* pExCapabilities)
{
    if (!pExCapabilities) {
        return E_POINTER;
    }
    CAutoLock lock(m_demuxer.SourceLock());
    if (!m_demuxer.FormatContext()) {
        return E_UNEXPECTED;
    }
    LONG caps = AM_EXSEEK_CANSEEK;
    if (m_demuxer.FormatContext()->nb_chapters > 0) {
        caps |= AM_EXSEEK_MARKERSEEK;
    }
    *pExCapabilities = caps;
    return S_OK;
}

STDMETHODIMP CDemuxFilter::get_MarkerCount(LONG* pMarkerCount)
{
    if (!pMarkerCount) {
        return E_POINTER;
    }
    CAutoLock lock(m_demuxer.SourceLock());
    if (!m_demuxer.FormatContext()) {
        return E_UNEXPECTED;
    }
    *pMarkerCount = LONG(m_demuxer.FormatContext()->nb_chapters);
    return S_OK;
}

STDMETHODIMP CDemuxFilter::get_CurrentMarker(LONG* pCurrentMarker)
{
    if (!pCurrentMarker) {
        return E_POINTER;
    }
    CAutoLock lock(m_demuxer.SourceLock());
    if (!m_demuxer.FormatContext()) {
        return E_UNEXPECTED;
    }
    const REFERENCE_TIME rtCurrent = m_seeking.Current();
    for (unsigned i = 0; i < m_demuxer.FormatContext()->nb_chapters; ++i) {
        const AVChapter* ch = m_demuxer.FormatContext()->chapters[i];
        // Into the chapter's time base, container start added back.
        const int64_t t = m_demuxer.ConvertRTToTimestamp(rtCurrent, ch->time_base.num, ch->time_base.den);
        if (ch->start <= t && t <= ch->end) {
            *pCurrentMarker = LONG(i + 1); // the first of overlapping chapters wins
            return S_OK;
        }
    }
    return E_FAIL; // no chapters, or the position lies in none
}

STDMETHODIMP CDemuxFilter::GetMarkerTime(LONG MarkerNum, double* pMarkerTime)
{
    if (!pMarkerTime) {
        return E_POINTER;
    }
    CAutoLock lock(m_demuxer.SourceLock());
    if (!m_demuxer.FormatContext()) {
        return E_UNEXPECTED;
    }
    const AVChapter* ch = ChapterOfMarker(m_demuxer.FormatContext(), MarkerNum);
    if (!ch) {
        return E_FAIL;
    }
    const REFERENCE_TIME rt = m_demuxer.ConvertTimestampToRT(ch->start, ch->time_base.num, ch->time_base.den, true);
    *pMarkerTime = double(rt) / kUnitsPerSecond;
    return S_OK;
}

STDMETHODIMP CDemuxFilter::GetMarkerName(LONG MarkerNum, BSTR* pbstrMarkerName)
{
    if (!pbstrMarkerName) {
        return E_POINTER;
    }
    WString name;
    {
        CAutoLock lock(m_demuxer.SourceLock());
        if (!m_demuxer.FormatContext()) {
            return E_UNEXPECTED;
        }
        const AVChapter* ch = ChapterOfMarker(m_demuxer.FormatContext(), MarkerNum);
        if (!ch) {
            return E_FAIL;
        }
        if (const AVDictionaryEntry* title = av_dict_get(ch->metadata, "title", nullptr, 0)) {
            AppendMetadataText(title->value, kMarkerNameSize - 1, &name); // longer titles are cut
        } else {
            char text[kMarkerNameSize];
            std::snprintf(text, sizeof text, "Chapter %d", int(MarkerNum));
            name.assign(text, text + std::strlen(text));
        }
    }
    // Without memory the caller gets a null BSTR, which reads as empty.
    *pbstrMarkerName = SysAllocString(name.c_str());
    return S_OK;
}
