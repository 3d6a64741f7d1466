// IMediaSeeking and IKeyFrameInfo on the filter: the seeking state and the
// core's seek index answer.
#include <algorithm>

#include "filter/demux_filter.h"

// Serves seeking calls from m_seeking, which holds the time format, positions and rate, and
// key-frame queries from m_demuxer. The seeking methods pass their arguments on unchecked and
// return the result as it comes. The key-frame pair is meant to be called in order, count first
// and then times, but each call fetches its own list, so nothing is kept between them.
STDMETHODIMP CDemuxFilter::GetCapabilities(DWORD* pCapabilities)
{
    return m_seeking.GetCapabilities(pCapabilities);
}

STDMETHODIMP CDemuxFilter::CheckCapabilities(DWORD* pCapabilities)
{
    return m_seeking.CheckCapabilities(pCapabilities);
}

STDMETHODIMP CDemuxFilter::IsFormatSupported(const GUID* pFormat)
{
    return m_seeking.IsFormatSupported(pFormat);
}

STDMETHODIMP CDemuxFilter::QueryPreferredFormat(GUID* pFormat)
{
    // The preferred format is answered with the current one.
    return m_seeking.GetTimeFormat(pFormat);
}

STDMETHODIMP CDemuxFilter::GetTimeFormat(GUID* pFormat)
{
    return m_seeking.GetTimeFormat(pFormat);
}

STDMETHODIMP CDemuxFilter::IsUsingTimeFormat(const GUID* pFormat)
{
    // The same test as IsFormatSupported, so both give the same answer for a GUID.
    return m_seeking.IsFormatSupported(pFormat);
}

STDMETHODIMP CDemuxFilter::SetTimeFormat(const GUID* pFormat)
{
    return m_seeking.SetTimeFormat(pFormat);
}

STDMETHODIMP CDemuxFilter::GetDuration(LONGLONG* pDuration)
{
    return m_seeking.GetDuration(pDuration);
}

STDMETHODIMP CDemuxFilter::GetStopPosition(LONGLONG* pStop)
{
    return m_seeking.GetStopPosition(pStop);
}

STDMETHODIMP CDemuxFilter::GetCurrentPosition(LONGLONG* /*pCurrent*/)
{
    // Positions are read through GetPositions; pCurrent stays unwritten here.
    return E_NOTIMPL;
}

STDMETHODIMP CDemuxFilter::ConvertTimeFormat(LONGLONG* /*pTarget*/, const GUID* /*pTargetFormat*/,
                                             LONGLONG /*Source*/, const GUID* /*pSourceFormat*/)
{
    return E_NOTIMPL;
}

STDMETHODIMP CDemuxFilter::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                        DWORD dwStopFlags)
{
    // Null stands for a call made on the filter itself, naming no pThrough.
    return m_seeking.SetPositions(nullptr, pCurrent, dwCurrentFlags, pStop, dwStopFlags);
}

HRESULT CDemuxFilter::SetPositionsThrough(const void* pThrough, LONGLONG* pCurrent, DWORD dwCurrentFlags,
                                          LONGLONG* pStop, DWORD dwStopFlags)
{
    // Differs from SetPositions only in passing on the caller's pThrough, which lets m_seeking
    // tell the callers apart.
    return m_seeking.SetPositions(pThrough, pCurrent, dwCurrentFlags, pStop, dwStopFlags);
}

STDMETHODIMP CDemuxFilter::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop)
{
    return m_seeking.GetPositions(pCurrent, pStop);
}

STDMETHODIMP CDemuxFilter::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest)
{
    return m_seeking.GetAvailable(pEarliest, pLatest);
}

STDMETHODIMP CDemuxFilter::SetRate(double dRate)
{
    return m_seeking.SetRate(dRate);
}

STDMETHODIMP CDemuxFilter::GetRate(double* pdRate)
{
    return m_seeking.GetRate(pdRate);
}

STDMETHODIMP CDemuxFilter::GetPreroll(LONGLONG* pllPreroll)
{
    return m_seeking.GetPreroll(pllPreroll);
}

STDMETHODIMP CDemuxFilter::GetKeyFrameCount(UINT& nKFs)
{
    std::vector<REFERENCE_TIME> times;
    int64_t cFrames = 0;
    const HRESULT hr = m_demuxer.SeekStreamKeyFrameTimes(&times, &cFrames);
    // On failure nKFs keeps the caller's value.
    if (FAILED(hr)) {
        return hr;
    }
    // With 250 times for 250 frames the result is S_FALSE, with 10 for 250 it is S_OK. An empty
    // list gives S_OK even if cFrames is 0 too. Both are success codes, so SUCCEEDED cannot tell
    // them apart.
    nKFs = UINT(times.size());
    // S_FALSE: every frame of the stream is a key frame of the list.
    return !times.empty() && int64_t(times.size()) == cFrames ? S_FALSE : S_OK;
}

STDMETHODIMP CDemuxFilter::GetKeyFrames(const GUID* pFormat, REFERENCE_TIME* pKFs, UINT& nKFs)
{
    // Checked first because pFormat is dereferenced next.
    if (!pFormat || !pKFs) {
        return E_POINTER;
    }
    // The list is in REFERENCE_TIME units and is not converted, so no other format can be served.
    if (*pFormat != TIME_FORMAT_MEDIA_TIME) {
        return E_INVALIDARG;
    }
    std::vector<REFERENCE_TIME> times;
    int64_t cFrames = 0;
    const HRESULT hr = m_demuxer.SeekStreamKeyFrameTimes(&times, &cFrames);
    if (FAILED(hr)) {
        return hr;
    }
    // The list may have grown since the count was taken: the count passed in
    // is the array's capacity.
    const UINT count = std::min(nKFs, UINT(times.size()));
    // Room for 10 and 12 times copies the first 10; room for 10 and 8 times copies 8, and nKFs
    // becomes 8. An empty list copies nothing and still succeeds.
    std::copy_n(times.begin(), count, pKFs);
    nKFs = count;
    return S_OK;
}
