// The filter's set of output pins: one per non-empty stream list, made when a
// source is opened and deleted when it is closed, and the pin that carries a
// stream.
#include <array>
#include <new>

#include "filter/demux_filter.h"
#include "pins/output_pin.h"

HRESULT CDemuxFilter::CreateOutputPins()
{
    const std::array<size_t, kStreamTypeCount> start = m_demuxer.StartEntries();
    for (int type = 0; type < kStreamTypeCount; ++type) {
        const CStreamList& list = m_demuxer.Streams(type);
        if (list.Empty()) {
            continue;
        }
        const StreamEntry& chosen = list.At(start[type]);
        const std::vector<CMediaType> offered = chosen.pStreamInfo->OfferedTypes();
        HRESULT hr = S_OK;
        auto* pin =
            new (std::nothrow) CORVAOutputPin(offered, GetStreamTypeName(type), this, this, &hr, type, &m_pins);
        if (!pin || FAILED(hr)) {
            delete pin; // a pin without its events would never deliver
            return pin ? hr : E_OUTOFMEMORY;
        }
        pin->m_streamIndex = chosen.streamIndex;
        pin->SetBufferSizeHint(m_demuxer.SampleBufferSize(chosen.streamIndex));
        m_pins.Add(pin);
        m_demuxer.SetCarriedStream(type, chosen.streamIndex);
    }
    return S_OK;
}

void CDemuxFilter::DeleteOutputPins(bool bPublished)
{
    m_demuxer.ClearCarriedStreams();
    CAutoLock lock(&m_csPins);
    for (CORVAOutputPin* pin : Pins()) {
        if (IPin* peer = pin->ConnectedPin()) {
            peer->Disconnect();
        }
        pin->Disconnect();
        if (bPublished) {
            // Kept until the filter goes: a pin's references are the
            // filter's, and a caller may still hold one (a graph that
            // enumerated the pins before it disconnected the splitter's
            // input pin).
            m_retiredPins.emplace_back(pin);
        } else {
            delete pin;
        }
    }
    m_pins.Clear();
}

CORVAOutputPin* CDemuxFilter::GetPinForStream(int streamIndex)
{
    CAutoLock lock(&m_csPins);
    for (CORVAOutputPin* pin : Pins()) {
        if (pin->m_streamIndex == streamIndex) {
            return pin;
        }
    }
    return nullptr;
}
