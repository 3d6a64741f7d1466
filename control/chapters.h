// The container's chapters as IAMExtendedSeeking's markers, numbered from 1,
// on the same time line as the delivered samples.
#pragma once

#include "control/container_view.h"
#include "platform/dshow.h"

class CChapters {
public:
    // pView outlives the object.
    explicit CChapters(const CContainerView* pView) : m_pView(pView) {}

    // IAMExtendedSeeking's calls of the same names; E_UNEXPECTED without a
    // container. CurrentMarker: the marker that rtCurrent (the filter's
    // position) lies in.
    HRESULT ExSeekCapabilities(LONG* pExCapabilities) const;
    HRESULT MarkerCount(LONG* pMarkerCount) const;
    HRESULT CurrentMarker(REFERENCE_TIME rtCurrent, LONG* pCurrentMarker) const;
    HRESULT MarkerTime(LONG markerNum, double* pMarkerTime) const;
    HRESULT MarkerName(LONG markerNum, BSTR* pbstrMarkerName) const;

private:
    const CContainerView* const m_pView;
};
