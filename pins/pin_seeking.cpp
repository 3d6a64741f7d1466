/*
 * Forwards a pin's IMediaSeeking calls to the target and returns its HRESULT unchanged, keeping no
 * position, format or rate of its own. SetPositions alone takes a separate path, because it must
 * carry the pin's identity. Nothing is checked or locked here, so arguments reach the target as
 * the caller gave them.
 */
#include "pins/pin_seeking.h"

STDMETHODIMP CPinSeeking::GetCapabilities(DWORD* pCapabilities)
{
    // The pointer is borrowed for this one call and must not be released, here or in the methods
    // below.
    return m_pTarget->FilterSeeking()->GetCapabilities(pCapabilities);
}

STDMETHODIMP CPinSeeking::CheckCapabilities(DWORD* pCapabilities)
{
    return m_pTarget->FilterSeeking()->CheckCapabilities(pCapabilities);
}

STDMETHODIMP CPinSeeking::IsFormatSupported(const GUID* pFormat)
{
    return m_pTarget->FilterSeeking()->IsFormatSupported(pFormat);
}

STDMETHODIMP CPinSeeking::QueryPreferredFormat(GUID* pFormat)
{
    return m_pTarget->FilterSeeking()->QueryPreferredFormat(pFormat);
}

STDMETHODIMP CPinSeeking::GetTimeFormat(GUID* pFormat)
{
    return m_pTarget->FilterSeeking()->GetTimeFormat(pFormat);
}

STDMETHODIMP CPinSeeking::IsUsingTimeFormat(const GUID* pFormat)
{
    return m_pTarget->FilterSeeking()->IsUsingTimeFormat(pFormat);
}

STDMETHODIMP CPinSeeking::SetTimeFormat(const GUID* pFormat)
{
    return m_pTarget->FilterSeeking()->SetTimeFormat(pFormat);
}

STDMETHODIMP CPinSeeking::GetDuration(LONGLONG* pDuration)
{
    return m_pTarget->FilterSeeking()->GetDuration(pDuration);
}

STDMETHODIMP CPinSeeking::GetStopPosition(LONGLONG* pStop)
{
    return m_pTarget->FilterSeeking()->GetStopPosition(pStop);
}

STDMETHODIMP CPinSeeking::GetCurrentPosition(LONGLONG* pCurrent)
{
    return m_pTarget->FilterSeeking()->GetCurrentPosition(pCurrent);
}

STDMETHODIMP CPinSeeking::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                            const GUID* pSourceFormat)
{
    return m_pTarget->FilterSeeking()->ConvertTimeFormat(pTarget, pTargetFormat, Source, pSourceFormat);
}

STDMETHODIMP CPinSeeking::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags)
{
    // The address of this object marks the pin: it differs between pins and stays fixed while the
    // pin lives. One seek through two pins arrives with two marks; a second seek through the same
    // pin repeats one. FilterSeeking()->SetPositions would lose that difference.
    return m_pTarget->SetPositionsThrough(this, pCurrent, dwCurrentFlags, pStop, dwStopFlags);
}

STDMETHODIMP CPinSeeking::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop)
{
    return m_pTarget->FilterSeeking()->GetPositions(pCurrent, pStop);
}

STDMETHODIMP CPinSeeking::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest)
{
    return m_pTarget->FilterSeeking()->GetAvailable(pEarliest, pLatest);
}

STDMETHODIMP CPinSeeking::SetRate(double dRate)
{
    // No mark goes along: a rate set through two pins arrives as two like calls.
    return m_pTarget->FilterSeeking()->SetRate(dRate);
}

STDMETHODIMP CPinSeeking::GetRate(double* pdRate)
{
    return m_pTarget->FilterSeeking()->GetRate(pdRate);
}

STDMETHODIMP CPinSeeking::GetPreroll(LONGLONG* pllPreroll)
{
    return m_pTarget->FilterSeeking()->GetPreroll(pllPreroll);
}
