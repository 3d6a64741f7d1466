// IMediaSeeking's rules: positions in REFERENCE_TIME only; a change of
// position flushes every pin and sends the demux thread a seek request.
#include "control/seeking_state.h"

#include <algorithm>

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

void CSeekingState::Reset(REFERENCE_TIME rtDuration, bool bLive)
{
    m_bLive = bLive;
    m_rtCurrent = 0;
    m_rtStart = 0;
    m_rtNewStart = 0;
    m_rtDuration = rtDuration;
    m_rtStop = rtDuration;
    m_rtNewStop = rtDuration;
    m_bNewStopSet = false;
}

void CSeekingState::ForgetLastSeek()
{
    m_lastSeek = CSeekRequest();
}

HRESULT CSeekingState::GetCapabilities(DWORD* pCapabilities)
{
    if (!pCapabilities) {
        return E_POINTER;
    }
    // Without the seeking bits once the file is known not to be positionable.
    *pCapabilities =
        m_pHost->CannotSeek() ? (kSeekingCapabilities & ~kPositioningCapabilities) : kSeekingCapabilities;
    if (m_bLive) {
        *pCapabilities &= ~(kPositioningCapabilities | AM_SEEKING_CanGetDuration);
    }
    return S_OK;
}

HRESULT CSeekingState::CheckCapabilities(DWORD* pCapabilities)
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

HRESULT CSeekingState::IsFormatSupported(const GUID* pFormat)
{
    if (!pFormat) {
        return E_POINTER;
    }
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT CSeekingState::GetTimeFormat(GUID* pFormat)
{
    if (!pFormat) {
        return E_POINTER;
    }
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT CSeekingState::SetTimeFormat(const GUID* pFormat)
{
    return IsFormatSupported(pFormat) == S_OK ? S_OK : E_INVALIDARG;
}

HRESULT CSeekingState::GetDuration(LONGLONG* pDuration)
{
    if (!pDuration) {
        return E_POINTER;
    }
    if (m_bLive) {
        return E_NOTIMPL;
    }
    *pDuration = m_rtDuration;
    return S_OK;
}

HRESULT CSeekingState::GetStopPosition(LONGLONG* pStop)
{
    if (!pStop) {
        return E_POINTER;
    }
    *pStop = m_rtNewStop; // the stop set, applied from the next segment on
    return S_OK;
}

HRESULT CSeekingState::SetPositions(const void* pThrough, LONGLONG* pCurrent, DWORD dwCurrentFlags,
                                    LONGLONG* pStop, DWORD dwStopFlags)
{
    CAutoLock lock(m_pFilterLock);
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
    if (m_bLive || m_pHost->CannotSeek()) {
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
    if (pThrough && request.SameAs(m_lastSeek) && m_pHost->EndsDelivered() == m_cEndsAtLastSeek &&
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
    if (m_pHost->SeekingIsLive()) {
        // Every seek carried out while paused or running flushes and gets its
        // new segment and its ends of stream, also one to where the filter is.
        const unsigned cEndsAtFlushEnd = m_pHost->FlushAndSeek();
        m_lastSeek = request;
        m_lastSeekThrough.assign(1, pThrough);
        m_cEndsAtLastSeek = cEndsAtFlushEnd;
        if (request.currentBits && (dwCurrentFlags & AM_SEEKING_SeekToKeyFrame)) {
            m_rtReturned = m_rtKeyFrame; // written before the demux thread replied
        }
    }
    // Stopped: applied when the demux thread next starts.
    returnTimes();
    return S_OK;
}

HRESULT CSeekingState::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop)
{
    if (pCurrent) {
        *pCurrent = m_rtCurrent;
    }
    if (pStop) {
        *pStop = m_rtNewStop;
    }
    return S_OK;
}

HRESULT CSeekingState::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest)
{
    if (m_bLive) {
        // Only what has been read is there: the position reading has got to.
        if (!pEarliest || !pLatest) {
            return E_POINTER;
        }
        *pEarliest = *pLatest = Current();
        return S_OK;
    }
    if (pEarliest) {
        *pEarliest = 0;
    }
    return GetDuration(pLatest);
}

HRESULT CSeekingState::SetRate(double dRate)
{
    if (!(dRate > 0.0)) { // also refuses NaN
        return E_INVALIDARG;
    }
    m_dRate = dRate;
    return S_OK;
}

HRESULT CSeekingState::GetRate(double* pdRate)
{
    if (!pdRate) {
        return E_POINTER;
    }
    *pdRate = m_dRate;
    return S_OK;
}

HRESULT CSeekingState::GetPreroll(LONGLONG* pllPreroll)
{
    if (!pllPreroll) {
        return E_POINTER;
    }
    *pllPreroll = 0;
    return S_OK;
}

REFERENCE_TIME CSeekingState::BeginSegment()
{
    m_rtStart = m_rtNewStart.load();
    m_rtStop = m_rtNewStop.load();
    m_bStopSet = m_bNewStopSet.load();
    m_dSegmentRate = m_dRate.load();
    // A stream switch reads on from the position that it chose (where the
    // graph plays, or where reading had got to), within the segment under way.
    return m_rtReadFrom.exchange(kNoTime);
}

void CSeekingState::SegmentPositioned(REFERENCE_TIME rtKeyFrame, REFERENCE_TIME rtReadFrom)
{
    m_rtKeyFrame = rtKeyFrame;
    if (m_bNewSeekToKeyFrame.exchange(false) && rtReadFrom == kNoTime) {
        // The caller asked for the segment to start at the key frame.
        m_rtStart = rtKeyFrame;
        m_rtCurrent = rtKeyFrame;
    }
}
