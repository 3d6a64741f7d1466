// The filter's set of output pins: one per non-empty stream list, made when a
// file is opened and deleted when it is closed; the pin that carries a stream,
// and the streams that the library may skip because no pin carries them.
#include <array>
#include <new>

#include "filter/orva_splitter.h"
#include "filter/sample_buffer.h"
#include "filter/start_streams.h"
#include "pins/output_pin.h"

HRESULT CORVASplitter::CreateOutputPins()
{
    const std::array<size_t, kStreamTypeCount> start = ChooseStartEntries(m_streams, m_avFormat);
    for (int type = 0; type < kStreamTypeCount; ++type) {
        const CStreamList& list = m_streams[type];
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
        pin->SetBufferSizeHint(SampleBufferSize(m_avFormat, chosen.streamIndex));
        m_pins.Add(pin);
    }
    UpdateStreamDiscard();
    return S_OK;
}

void CORVASplitter::DeleteOutputPins()
{
    CAutoLock lock(&m_csPins);
    for (CORVAOutputPin* pin : Pins()) {
        if (IPin* peer = pin->ConnectedPin()) {
            peer->Disconnect();
        }
        pin->Disconnect();
        delete pin;
    }
    m_pins.Clear();
}

CORVAOutputPin* CORVASplitter::GetPinForStream(int streamIndex)
{
    CAutoLock lock(&m_csPins);
    for (CORVAOutputPin* pin : Pins()) {
        if (pin->m_streamIndex == streamIndex) {
            return pin;
        }
    }
    return nullptr;
}

void CORVASplitter::UpdateStreamDiscard()
{
    // Packets of a stream that no pin carries would only be read to be
    // dropped: the library skips them in the container instead.
    CAutoLock lock(&m_csSource);
    if (!m_avFormat) {
        return;
    }
    for (unsigned i = 0; i < m_avFormat->nb_streams; ++i) {
        m_avFormat->streams[i]->discard = GetPinForStream(int(i)) ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
}
