// IAMExtendedSeeking and IAMMediaContent on the filter: the chapters and the
// container's text answer. The automation part (shared by both) and playback
// speed are not offered.
#include "filter/demux_filter.h"

// Answers two COM interfaces by handing each supported call to a member object and returning that
// object's HRESULT unchanged. Marker calls go to m_chapters and the text getters to m_content, so
// the rules for missing text or a bad marker number belong there. The rest is refused with
// E_NOTIMPL.
STDMETHODIMP CDemuxFilter::GetTypeInfoCount(UINT* pctinfo)
{
    if (!pctinfo) {
        return E_POINTER;
    }
    *pctinfo = 0; // no type information: callers go through the vtable
    return S_OK;
}
// Refused in line with the count of 0 above; the out pointer is not written.
STDMETHODIMP CDemuxFilter::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
STDMETHODIMP CDemuxFilter::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
STDMETHODIMP CDemuxFilter::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*)
{
    return E_NOTIMPL;
}
// The rate is set and read through SetRate and GetRate of the seeking interface instead.
STDMETHODIMP CDemuxFilter::put_PlaybackSpeed(double) { return E_NOTIMPL; }
STDMETHODIMP CDemuxFilter::get_PlaybackSpeed(double*) { return E_NOTIMPL; }

STDMETHODIMP CDemuxFilter::get_ExSeekCapabilities(LONG* pExCapabilities)
{
    return m_chapters.ExSeekCapabilities(pExCapabilities);
}

STDMETHODIMP CDemuxFilter::get_MarkerCount(LONG* pMarkerCount)
{
    return m_chapters.MarkerCount(pMarkerCount);
}

STDMETHODIMP CDemuxFilter::get_CurrentMarker(LONG* pCurrentMarker)
{
    // The one answer that joins two members: the position is taken from m_seeking at each call, so
    // the marker follows playback and seeks.
    return m_chapters.CurrentMarker(m_seeking.Current(), pCurrentMarker);
}

STDMETHODIMP CDemuxFilter::GetMarkerTime(LONG MarkerNum, double* pMarkerTime)
{
    return m_chapters.MarkerTime(MarkerNum, pMarkerTime);
}

STDMETHODIMP CDemuxFilter::GetMarkerName(LONG MarkerNum, BSTR* pbstrMarkerName)
{
    // By COM convention the caller owns a returned BSTR and frees it with SysFreeString.
    return m_chapters.MarkerName(MarkerNum, pbstrMarkerName);
}

STDMETHODIMP CDemuxFilter::get_AuthorName(BSTR* pbstrAuthorName)
{
    return m_content.AuthorName(pbstrAuthorName);
}

STDMETHODIMP CDemuxFilter::get_Title(BSTR* pbstrTitle)
{
    return m_content.Title(pbstrTitle);
}

STDMETHODIMP CDemuxFilter::get_Description(BSTR* pbstrDescription)
{
    return m_content.Description(pbstrDescription);
}

STDMETHODIMP CDemuxFilter::get_Copyright(BSTR* pbstrCopyright)
{
    return m_content.Copyright(pbstrCopyright);
}

// What a file has no counterpart of: ratings and the links of a broadcast.
STDMETHODIMP CDemuxFilter::get_Rating(BSTR*) { return E_NOTIMPL; }
// These leave the BSTR pointer unwritten, so a caller must test the result before using or freeing
// it.
STDMETHODIMP CDemuxFilter::get_BaseURL(BSTR*) { return E_NOTIMPL; }
STDMETHODIMP CDemuxFilter::get_LogoURL(BSTR*) { return E_NOTIMPL; }
STDMETHODIMP CDemuxFilter::get_LogoIconURL(BSTR*) { return E_NOTIMPL; }
STDMETHODIMP CDemuxFilter::get_WatermarkURL(BSTR*) { return E_NOTIMPL; }
STDMETHODIMP CDemuxFilter::get_MoreInfoURL(BSTR*) { return E_NOTIMPL; }
STDMETHODIMP CDemuxFilter::get_MoreInfoBannerImage(BSTR*) { return E_NOTIMPL; }
STDMETHODIMP CDemuxFilter::get_MoreInfoBannerURL(BSTR*) { return E_NOTIMPL; }
STDMETHODIMP CDemuxFilter::get_MoreInfoText(BSTR*) { return E_NOTIMPL; }
