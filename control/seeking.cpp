// IMediaSeeking on the filter: positions in REFERENCE_TIME only; a change of
// position flushes every pin and sends the demux thread a seek request.

#include <algorithm>

#include "filter/orva_splitter.h"
#include "media/reference_time.h"

namespace {

constexpr DWORD kPositioningCapabilities =
    AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards;
constexpr DWORD kSeekingCapabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                                       AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetStopPos |
                                       AM_SEEKING_CanGetDuration;

LONGLONG Position(DWORD dwFlags, const LONGLONG* pValue, LONGLONG current, LONGLONG incrementalBase)
{
    switch (dwFlags & AM_SEEKING_PositioningBitsMask) {
    case AM_SEEKING_AbsolutePositioning:
        return *pValue;
    case AM_SEEKING_RelativePositioning:
        return AddTimes(current, *pValue);
    case AM_SEEKING_IncrementalPositioning:
        return AddTimes(incrementalBase, *pValue);
    default:
        return current;
    }
}

} // namespace

STDMETHODIMP CORVASplitter::GetCapabilities(DWORD* pCapabilities)
{
    if (!pCapabilities) {
        return E_POINTER;
    }
    // Without the seeking bits once the file is known not to be positionable.
    *pCapabilities = m_bCannotSeek ? (kSeekingCapabilities & ~kPositioningCapabilities) : kSeekingCapabilities;
    return S_OK;
}

STDMETHODIMP CORVASplitter::CheckCapabilities(DWORD* pCapabilities)
{
    if (!pCapabilities) {
        return E_POINTER;
    }
    if (*pCapabilities == 0) {
        return S_OK;
    }
    DWORD caps = 0;
    GetCapabilities(&caps);
    const DWORD asked = *pCapabilities;
    *pCapabilities = asked & caps;
    if (*pCapabilities == asked) {
        return S_OK;
    }
    return *pCapabilities ? S_FALSE : E_FAIL;
}

STDMETHODIMP CORVASplitter::IsFormatSupported(const GUID* pFormat)
{
    if (!pFormat) {
        return E_POINTER;
    }
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

STDMETHODIMP CORVASplitter::QueryPreferredFormat(GUID* pFormat)
{
    return GetTimeFormat(pFormat);
}

STDMETHODIMP CORVASplitter::GetTimeFormat(GUID* pFormat)
{
    if (!pFormat) {
        return E_POINTER;
    }
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

STDMETHODIMP CORVASplitter::IsUsingTimeFormat(const GUID* pFormat)
{
    return IsFormatSupported(pFormat);
}

STDMETHODIMP CORVASplitter::SetTimeFormat(const GUID* pFormat)
{
    return IsFormatSupported(pFormat) == S_OK ? S_OK : E_INVALIDARG;
}

STDMETHODIMP CORVASplitter::GetDuration(LONGLONG* pDuration)
{
    if (!pDuration) {
        return E_POINTER;
    }
    *pDuration = m_rtDuration;
    return S_OK;
}

STDMETHODIMP CORVASplitter::GetStopPosition(LONGLONG* pStop)
{
    if (!pStop) {
        return E_POINTER;
    }
    *pStop = m_rtNewStop; // the stop set, applied from the next segment on
    return S_OK;
}

STDMETHODIMP CORVASplitter::GetCurrentPosition(LONGLONG* /*pCurrent*/)
{
    return E_NOTIMPL;
}

STDMETHODIMP CORVASplitter::ConvertTimeFormat(LONGLONG* /*pTarget*/, const GUID* /*pTargetFormat*/,
                                              LONGLONG /*Source*/, const GUID* /*pSourceFormat*/)
{
    return E_NOTIMPL;
}

STDMETHODIMP CORVASplitter::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                         DWORD dwStopFlags)
{
    return SetPositionsThrough(nullptr, pCurrent, dwCurrentFlags, pStop, dwStopFlags);
}

HRESULT CORVASplitter::SetPositionsThrough(const void* pThrough, LONGLONG* pCurrent, DWORD dwCurrentFlags,
                                           LONGLONG* pStop, DWORD dwStopFlags)
{
    CAutoLock lock(this);
    CSeekRequest request;
    request.bValid = true;
    request.currentBits = pCurrent ? (dwCurrentFlags & AM_SEEKING_PositioningBitsMask) : 0;
    request.current = request.currentBits ? *pCurrent : 0;
    request.stopBits = pStop ? (dwStopFlags & AM_SEEKING_PositioningBitsMask) : 0;
    request.stop = request.stopBits ? *pStop : 0;
    if (request.currentBits == 0 && request.stopBits == 0) {
        return S_OK;
    }
    // A file that cannot be positioned is not flushed for a seek that would
    // start it over from where it is.
    if (m_bCannotSeek) {
        return E_NOTIMPL;
    }
    // Where the seek starts: the target, or the key frame it starts from.
    auto returnTimes = [&]() {
        if (request.currentBits && (dwCurrentFlags & AM_SEEKING_ReturnTime)) {
            *pCurrent = m_rtReturned;
        }
        if (request.stopBits && (dwStopFlags & AM_SEEKING_ReturnTime)) {
            *pStop = m_rtNewStop;
        }
    };
    // A graph seeks through every renderer, and so through each of our pins,
    // one call after another with the same arguments: the calls through the
    // other pins are the same seek again, not one from where the first has
    // put the filter (a relative seek would move twice). A call through a pin
    // that the seek came through already, or through the filter itself, is a
    // seek of the caller's own. An end of stream delivered since the first
    // ends that too: a graph whose count of ends restarts with every seek must
    // get its ends again for a seek that comes after them.
    if (pThrough && request.SameAs(m_lastSeek) && m_pins.EndsDelivered() == m_cEndsAtLastSeek &&
        std::find(m_lastSeekThrough.begin(), m_lastSeekThrough.end(), pThrough) == m_lastSeekThrough.end()) {
        m_lastSeekThrough.push_back(pThrough);
        returnTimes();
        return S_OK;
    }

    const LONGLONG current = m_rtCurrent;
    const LONGLONG stop = m_rtNewStop;
    const LONGLONG newCurrent =
        request.currentBits ? Position(dwCurrentFlags, pCurrent, current, current) : current;
    const LONGLONG newStop = request.stopBits ? Position(dwStopFlags, pStop, stop, newCurrent) : stop;
    m_rtCurrent = newCurrent;
    m_rtNewStart = newCurrent;
    m_rtNewStop = newStop;
    m_bNewStopSet = m_bNewStopSet || request.stopBits != 0;
    // The segment starts at the key frame the demux thread finds.
    m_bNewSeekToKeyFrame = request.currentBits && (dwCurrentFlags & AM_SEEKING_SeekToKeyFrame);
    m_rtReturned = newCurrent;
    if (ThreadExists()) {
        // Every seek carried out while paused or running flushes and gets its
        // new segment and its ends of stream, also one to where the filter is.
        FlushAndRequest(kRequestSeek);
        m_lastSeek = request;
        m_lastSeekThrough.assign(1, pThrough);
        m_cEndsAtLastSeek = m_cEndsAtFlushEnd;
        if (request.currentBits && (dwCurrentFlags & AM_SEEKING_SeekToKeyFrame)) {
            m_rtReturned = m_rtKeyFrame; // written before the demux thread replied
        }
    }
    // Stopped: applied when the demux thread next starts.
    returnTimes();
    return S_OK;
}

STDMETHODIMP CORVASplitter::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop)
{
    if (pCurrent) {
        *pCurrent = m_rtCurrent;
    }
    if (pStop) {
        *pStop = m_rtNewStop;
    }
    return S_OK;
}

STDMETHODIMP CORVASplitter::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest)
{
    if (pEarliest) {
        *pEarliest = 0;
    }
    return GetDuration(pLatest);
}

STDMETHODIMP CORVASplitter::SetRate(double dRate)
{
    if (!(dRate > 0.0)) { // also refuses NaN
        return E_INVALIDARG;
    }
    m_dRate = dRate;
    return S_OK;
}

STDMETHODIMP CORVASplitter::GetRate(double* pdRate)
{
    if (!pdRate) {
        return E_POINTER;
    }
    *pdRate = m_dRate;
    return S_OK;
}

STDMETHODIMP CORVASplitter::GetPreroll(LONGLONG* pllPreroll)
{
    if (!pllPreroll) {
        return E_POINTER;
    }
    *pllPreroll = 0;
    return S_OK;
}
