// CTestGraph: IMediaSeeking, handed through to the source filter.
#include "platform/graph/filter_graph.h"

// Takes the first filter, in the order of Filters(), that is no recording sink and hands out
// IMediaSeeking. On S_OK the caller's smart pointer holds the interface; with no such filter the
// answer is E_NOTIMPL.
HRESULT CTestGraph::SourceSeeking(CInterfacePtr<IMediaSeeking>* ppSeeking) const
{
    for (const CInterfacePtr<IBaseFilter>& pFilter : Filters()) {
        if (CRecordingSink::FromFilter(pFilter.Get()) != nullptr)
            continue;
        if (SUCCEEDED(pFilter->QueryInterface(IID_IMediaSeeking, ppSeeking->ReceiveVoid())) && *ppSeeking)
            return S_OK;
    }
    return E_NOTIMPL;
}

// Like the other plain calls here, this wraps a single interface call in a lambda for HandThrough
// and adds no argument test of its own.
STDMETHODIMP CTestGraph::GetCapabilities(DWORD* pCapabilities)
{
    return HandThrough([&](IMediaSeeking* pSeeking) { return pSeeking->GetCapabilities(pCapabilities); });
}

STDMETHODIMP CTestGraph::CheckCapabilities(DWORD* pCapabilities)
{
    return HandThrough([&](IMediaSeeking* pSeeking) { return pSeeking->CheckCapabilities(pCapabilities); });
}

STDMETHODIMP CTestGraph::IsFormatSupported(const GUID* pFormat)
{
    return HandThrough([&](IMediaSeeking* pSeeking) { return pSeeking->IsFormatSupported(pFormat); });
}

STDMETHODIMP CTestGraph::QueryPreferredFormat(GUID* pFormat)
{
    return HandThrough([&](IMediaSeeking* pSeeking) { return pSeeking->QueryPreferredFormat(pFormat); });
}

STDMETHODIMP CTestGraph::GetTimeFormat(GUID* pFormat)
{
    return HandThrough([&](IMediaSeeking* pSeeking) { return pSeeking->GetTimeFormat(pFormat); });
}

STDMETHODIMP CTestGraph::IsUsingTimeFormat(const GUID* pFormat)
{
    return HandThrough([&](IMediaSeeking* pSeeking) { return pSeeking->IsUsingTimeFormat(pFormat); });
}

STDMETHODIMP CTestGraph::SetTimeFormat(const GUID* pFormat)
{
    return HandThrough([&](IMediaSeeking* pSeeking) { return pSeeking->SetTimeFormat(pFormat); });
}

// The value passes through unconverted, so its unit is that of the time format the source is
// using.
STDMETHODIMP CTestGraph::GetDuration(LONGLONG* pDuration)
{
    return HandThrough([&](IMediaSeeking* pSeeking) { return pSeeking->GetDuration(pDuration); });
}

STDMETHODIMP CTestGraph::GetStopPosition(LONGLONG* pStop)
{
    return HandThrough([&](IMediaSeeking* pSeeking) { return pSeeking->GetStopPosition(pStop); });
}

STDMETHODIMP CTestGraph::GetCurrentPosition(LONGLONG* pCurrent)
{
    return HandThrough([&](IMediaSeeking* pSeeking) { return pSeeking->GetCurrentPosition(pCurrent); });
}

STDMETHODIMP CTestGraph::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                           const GUID* pSourceFormat)
{
    return HandThrough([&](IMediaSeeking* pSeeking) {
        return pSeeking->ConvertTimeFormat(pTarget, pTargetFormat, Source, pSourceFormat);
    });
}

STDMETHODIMP CTestGraph::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags)
{
    // Declared first so that it lives until the method returns, spanning the snapshot, the seek
    // and a possible restore.
    const CSerialCall call(this);
    CInterfacePtr<IMediaSeeking> pSeeking;
    const HRESULT hr = SourceSeeking(&pSeeking);
    // Leaving here keeps the completion round as it was, since nothing has been changed yet.
    if (FAILED(hr))
        return hr;
    // A seek starts a new round: what ended before it does not complete it.
    const bool bMovesCurrent = pCurrent != nullptr && (dwCurrentFlags & AM_SEEKING_PositioningBitsMask) != 0;
    // A pointer alone is no seek; its flags must ask for positioning. A pCurrent with
    // AM_SEEKING_NoPositioning masks to 0 and does not count. A new stop alone gives bSeeks true
    // and bMovesCurrent false: a new round, but the stream time runs on.
    const bool bSeeks = bMovesCurrent || (pStop != nullptr && (dwStopFlags & AM_SEEKING_PositioningBitsMask) != 0);
    if (!bSeeks || State() == State_Stopped)
        // Stopped, the stream time starts over at the next run anyway.
        return pSeeking->SetPositions(pCurrent, dwCurrentFlags, pStop, dwStopFlags);
    // The round starts before the call (the new segment may end before it
    // returns); a seek that the source refuses changed nothing, and what
    // had ended still completes the graph.
    const CCompletionRound before = SaveCompletionRound();
    // Always true here, because the stopped state has returned above. Started after the seek
    // instead, the round would wipe an end of stream delivered during the call, and the graph
    // would wait for an end that had already come.
    StartCompletionRound(true);
    const HRESULT hrSeek = pSeeking->SetPositions(pCurrent, dwCurrentFlags, pStop, dwStopFlags);
    // Only failure codes undo the round; a success code such as S_FALSE counts as a seek that took
    // place.
    if (FAILED(hrSeek)) {
        RestoreCompletionRound(before);
        return hrSeek;
    }
    // A new current position starts a new time line; a new stop does not.
    const HRESULT hrTime = bMovesCurrent ? StartStreamTimeOver() : S_OK;
    // A failure to restart the stream time is reported without restoring the round, as the source
    // has already moved. Otherwise the source's own success code is kept, S_FALSE included.
    return FAILED(hrTime) ? hrTime : hrSeek;
}

STDMETHODIMP CTestGraph::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop)
{
    return HandThrough([&](IMediaSeeking* pSeeking) { return pSeeking->GetPositions(pCurrent, pStop); });
}

STDMETHODIMP CTestGraph::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest)
{
    return HandThrough([&](IMediaSeeking* pSeeking) { return pSeeking->GetAvailable(pEarliest, pLatest); });
}

// Unlike SetPositions, no completion round is started here for a new rate.
STDMETHODIMP CTestGraph::SetRate(double dRate)
{
    return HandThrough([&](IMediaSeeking* pSeeking) { return pSeeking->SetRate(dRate); });
}

STDMETHODIMP CTestGraph::GetRate(double* pdRate)
{
    return HandThrough([&](IMediaSeeking* pSeeking) { return pSeeking->GetRate(pdRate); });
}

STDMETHODIMP CTestGraph::GetPreroll(LONGLONG* pllPreroll)
{
    return HandThrough([&](IMediaSeeking* pSeeking) { return pSeeking->GetPreroll(pllPreroll); });
}
