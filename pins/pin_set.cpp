// The filter's set of output pins: one per non-empty stream list, made when a
// file is opened and deleted when it is closed.
#include <new>

#include "filter/orva_splitter.h"
#include "pins/output_pin.h"

HRESULT CORVASplitter::CreateOutputPins()
{
    for (int type = 0; type < kStreamTypeCount; ++type) {
        const CStreamList& list = m_streams[type];
        if (list.Empty()) {
            continue;
        }
        const StreamEntry& first = list.At(0);
        const std::vector<CMediaType> offered = first.pStreamInfo->OfferedTypes();
        HRESULT hr = S_OK;
        auto* pin = new (std::nothrow) CORVAOutputPin(offered, GetStreamTypeName(type), this, this, &hr, type);
        if (!pin || FAILED(hr)) {
            delete pin; // a pin without its events would never deliver
            return pin ? hr : E_OUTOFMEMORY;
        }
        pin->m_streamIndex = first.streamIndex;
        m_pins.push_back(pin);
    }
    return S_OK;
}

void CORVASplitter::DeleteOutputPins()
{
    CAutoLock lock(&m_csPins);
    for (CORVAOutputPin* pin : m_pins) {
        if (IPin* peer = pin->ConnectedPin()) {
            peer->Disconnect();
        }
        pin->Disconnect();
        delete pin;
    }
    m_pins.clear();
}

CORVAOutputPin* CORVASplitter::GetPinForStream(int streamIndex)
{
    CAutoLock lock(&m_csPins);
    for (CORVAOutputPin* pin : m_pins) {
        if (pin->m_streamIndex == streamIndex) {
            return pin;
        }
    }
    return nullptr;
}
