// IAMStreamSelect on the filter: the stream selection answers, and moves a
// pin to another stream when it switches.
#include "filter/demux_filter.h"
#include "pins/output_pin.h"

STDMETHODIMP CDemuxFilter::Count(DWORD* pcStreams)
{
    return m_streamSelection.Count(pcStreams);
}

STDMETHODIMP CDemuxFilter::Info(LONG lIndex, AM_MEDIA_TYPE** ppmt, DWORD* pdwFlags, LCID* plcid, DWORD* pdwGroup,
                                WCHAR** ppszName, IUnknown** ppObject, IUnknown** ppUnk)
{
    return m_streamSelection.Info(lIndex, ppmt, pdwFlags, plcid, pdwGroup, ppszName, ppObject, ppUnk);
}

STDMETHODIMP CDemuxFilter::Enable(LONG lIndex, DWORD dwFlags)
{
    return m_streamSelection.Enable(lIndex, dwFlags);
}

void CDemuxFilter::MovePin(CORVAOutputPin* pin, int streamIndex, const std::vector<CMediaType>& mediaTypes)
{
    pin->m_streamIndex = streamIndex;
    pin->ReplaceMediaTypes(mediaTypes);
    pin->SetBufferSizeHint(m_demuxer.SampleBufferSize(streamIndex));
    // Before the segment of the new stream starts: read it, skip the old one.
    m_demuxer.SetCarriedStream(pin->m_streamType, streamIndex);
}
