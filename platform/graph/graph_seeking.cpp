// CTestGraph: IMediaSeeking, handed through to the source filter.
#include "platform/graph/filter_graph.h"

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

// Each method asks the source's interface the same question.
#define ORVA_HAND_THROUGH(call)                        \
    CInterfacePtr<IMediaSeeking> pSeeking;             \
    const HRESULT hrSource = SourceSeeking(&pSeeking); \
    if (FAILED(hrSource))                              \
        return hrSource;                               \
    return pSeeking->call

STDMETHODIMP CTestGraph::GetCapabilities(DWORD* pCapabilities)
{
    ORVA_HAND_THROUGH(GetCapabilities(pCapabilities));
}

STDMETHODIMP CTestGraph::CheckCapabilities(DWORD* pCapabilities)
{
    ORVA_HAND_THROUGH(CheckCapabilities(pCapabilities));
}

STDMETHODIMP CTestGraph::IsFormatSupported(const GUID* pFormat)
{
    ORVA_HAND_THROUGH(IsFormatSupported(pFormat));
}

STDMETHODIMP CTestGraph::QueryPreferredFormat(GUID* pFormat)
{
    ORVA_HAND_THROUGH(QueryPreferredFormat(pFormat));
}

STDMETHODIMP CTestGraph::GetTimeFormat(GUID* pFormat)
{
    ORVA_HAND_THROUGH(GetTimeFormat(pFormat));
}

STDMETHODIMP CTestGraph::IsUsingTimeFormat(const GUID* pFormat)
{
    ORVA_HAND_THROUGH(IsUsingTimeFormat(pFormat));
}

STDMETHODIMP CTestGraph::SetTimeFormat(const GUID* pFormat)
{
    ORVA_HAND_THROUGH(SetTimeFormat(pFormat));
}

STDMETHODIMP CTestGraph::GetDuration(LONGLONG* pDuration)
{
    ORVA_HAND_THROUGH(GetDuration(pDuration));
}

STDMETHODIMP CTestGraph::GetStopPosition(LONGLONG* pStop)
{
    ORVA_HAND_THROUGH(GetStopPosition(pStop));
}

STDMETHODIMP CTestGraph::GetCurrentPosition(LONGLONG* pCurrent)
{
    ORVA_HAND_THROUGH(GetCurrentPosition(pCurrent));
}

STDMETHODIMP CTestGraph::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                           const GUID* pSourceFormat)
{
    ORVA_HAND_THROUGH(ConvertTimeFormat(pTarget, pTargetFormat, Source, pSourceFormat));
}

STDMETHODIMP CTestGraph::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags)
{
    CInterfacePtr<IMediaSeeking> pSeeking;
    const HRESULT hr = SourceSeeking(&pSeeking);
    if (FAILED(hr))
        return hr;
    // A seek starts a new round: what ended before it does not complete it.
    const bool bSeeks = (pCurrent != nullptr && (dwCurrentFlags & AM_SEEKING_PositioningBitsMask) != 0) ||
        (pStop != nullptr && (dwStopFlags & AM_SEEKING_PositioningBitsMask) != 0);
    if (bSeeks && State() != State_Stopped)
        StartCompletionRound(true);
    return pSeeking->SetPositions(pCurrent, dwCurrentFlags, pStop, dwStopFlags);
}

STDMETHODIMP CTestGraph::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop)
{
    ORVA_HAND_THROUGH(GetPositions(pCurrent, pStop));
}

STDMETHODIMP CTestGraph::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest)
{
    ORVA_HAND_THROUGH(GetAvailable(pEarliest, pLatest));
}

STDMETHODIMP CTestGraph::SetRate(double dRate)
{
    ORVA_HAND_THROUGH(SetRate(dRate));
}

STDMETHODIMP CTestGraph::GetRate(double* pdRate)
{
    ORVA_HAND_THROUGH(GetRate(pdRate));
}

STDMETHODIMP CTestGraph::GetPreroll(LONGLONG* pllPreroll)
{
    ORVA_HAND_THROUGH(GetPreroll(pllPreroll));
}

#undef ORVA_HAND_THROUGH
