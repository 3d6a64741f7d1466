// The switch of a pin to another stream of its type (IAMStreamSelect::Enable).
//
// Where the pin's downstream peer takes the new stream's type, the connection
// and the graph's state stay: the pins flush, the pin moves to the new stream
// while nothing flows, and the demux thread reads on from the position being
// played (SwitchReadPosition), in the same segment. Only where downstream
// refuses the type is the pin connected anew through the graph (stopped, the
// old decoder or connection taken away, the pin rendered, the state
// restored); when that fails, the old stream and its connection are put back
// and the failure is returned.
//
// The graph takes a lock of its own and then calls the filter, so the switch
// never calls into the graph holding the filter lock; each step that takes
// the lock first checks that the pin is still where the switch left it.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/mathematics.h>
#include <libavutil/rational.h>
}

#include "control/stream_select.h"
#include "media/reference_time.h"
#include "media/stream_list.h"
#include "pins/output_pin.h"
#include "platform/common/interface_ptr.h"

namespace {

// The finest step of a rate as a fraction (a rate carries no more meaning).
constexpr int kMaxRateDenominator = 1 << 16;

// Where a switch has the new stream take up: the position being played
// where the filter can tell it, else where reading has got to (rtRead, the
// start of the last packet routed, which runs up to a full queue ahead of
// what the renderer plays). Running with a clock (pStreamTime: the time
// since the run started), the renderer plays the sample due now. The
// samples carry their media time less the segment's start, unscaled, and
// the segment's rate asks downstream to play them that much faster, so
// stream time t plays media time rtStart + t x rate (rounded down: the new
// stream rather starts a little early than late). Never before the segment's
// start (a run whose start lies ahead), never past rtRead (nothing was read
// there yet; before the start when only preroll has been read).
REFERENCE_TIME SwitchReadPosition(REFERENCE_TIME rtStart, REFERENCE_TIME rtRead, const REFERENCE_TIME* pStreamTime,
                                  double dRate)
{
    if (!pStreamTime) {
        return rtRead;
    }
    const int64_t played = av_rescale_q_rnd(std::max<REFERENCE_TIME>(*pStreamTime, 0),
                                            av_d2q(dRate, kMaxRateDenominator), AVRational{1, 1}, AV_ROUND_DOWN);
    if (played == INT64_MIN) {
        return rtRead; // beyond any time: the rate or the stream time is absurd
    }
    return std::min(AddTimes(rtStart, played), rtRead);
}

// The type that the pin goes on with when downstream keeps its connection:
// the connection's own when the new stream offers it, else the first of the
// stream's types that the connected pin accepts; null when it takes none.
const CMediaType* TypeDownstreamTakes(IPin* peer, const CMediaType& connected,
                                      const std::vector<CMediaType>& offered)
{
    for (const CMediaType& mt : offered) {
        if (mt == connected) {
            return &mt;
        }
    }
    for (const CMediaType& mt : offered) {
        if (peer->QueryAccept(&mt) == S_OK) {
            return &mt;
        }
    }
    return nullptr;
}

HRESULT ReturnToState(IMediaControl* pControl, FILTER_STATE state)
{
    switch (state) {
    case State_Paused:
        return pControl->Pause();
    case State_Running:
        return pControl->Run();
    default:
        return S_OK;
    }
}

// Whether pin a is connected, and to b.
bool IsConnectedTo(IPin* a, IPin* b)
{
    CInterfacePtr<IPin> now;
    return SUCCEEDED(a->ConnectedTo(now.Receive())) && now.Get() == b;
}

// Disconnects both ends of whatever pin is connected to, through the graph.
HRESULT DisconnectBothEnds(IFilterGraph* pGraph, IPin* pin)
{
    CInterfacePtr<IPin> now;
    if (FAILED(pin->ConnectedTo(now.Receive())) || !now) {
        return S_OK;
    }
    const HRESULT hr = pGraph->Disconnect(now.Get());
    return SUCCEEDED(hr) ? pGraph->Disconnect(pin) : hr;
}

// What the reconnect takes away downstream of the pin, so that it can be put
// back when the new stream cannot be rendered: the audio decoder behind the
// pin with its name and its other connections, or the pin's connection.
class CTakenDownstream {
public:
    // An audio decoder suits one codec only: it leaves the graph, so that
    // rendering chooses anew. Other types keep their downstream filter.
    HRESULT TakeAway(IFilterGraph* pGraph, IPin* pin, IPin* peer, bool bRemoveFilter)
    {
        PIN_INFO info{};
        CInterfacePtr<IBaseFilter> pFilter;
        if (bRemoveFilter && SUCCEEDED(peer->QueryPinInfo(&info))) {
            pFilter.Attach(info.pFilter);
        }
        if (!pFilter) {
            const HRESULT hr = pGraph->Disconnect(peer);
            return SUCCEEDED(hr) ? pGraph->Disconnect(pin) : hr;
        }
        FILTER_INFO filterInfo{};
        if (SUCCEEDED(pFilter->QueryFilterInfo(&filterInfo))) {
            filterInfo.achName[MAX_FILTER_NAME - 1] = 0;
            m_name = filterInfo.achName;
            CInterfacePtr<IFilterGraph> graphRef;
            graphRef.Attach(filterInfo.pGraph); // the reference QueryFilterInfo added
        }
        RecordLinks(pFilter.Get(), peer);
        const HRESULT hr = pGraph->RemoveFilter(pFilter.Get());
        if (SUCCEEDED(hr)) {
            m_pRemoved = pFilter;
        }
        return hr;
    }

    // Whatever a failed render or a half-done take-away left goes first;
    // then the filter comes back under its name, the pin is connected to its
    // peer with the type it had, and the filter's other connections follow,
    // inputs before outputs: a transform filter refuses to connect its
    // output while its input is unconnected.
    HRESULT PutBack(IFilterGraph* pGraph, IPin* pin, IPin* peer, const CMediaType& mt)
    {
        HRESULT hr = S_OK;
        if (!IsConnectedTo(pin, peer) || !IsConnectedTo(peer, pin)) {
            hr = DisconnectBothEnds(pGraph, pin);
            if (SUCCEEDED(hr)) {
                hr = DisconnectBothEnds(pGraph, peer);
            }
        }
        if (SUCCEEDED(hr) && m_pRemoved) {
            hr = pGraph->AddFilter(m_pRemoved.Get(), m_name.empty() ? nullptr : m_name.c_str());
        }
        if (SUCCEEDED(hr) && !IsConnectedTo(pin, peer)) {
            hr = pGraph->ConnectDirect(pin, peer, &mt);
        }
        for (const bool bInputs : {true, false}) {
            for (CLink& link : m_links) {
                if (SUCCEEDED(hr) && link.bInput == bInputs && !IsConnectedTo(link.pOut.Get(), link.pIn.Get())) {
                    hr = pGraph->ConnectDirect(link.pOut.Get(), link.pIn.Get(), &link.mt);
                }
            }
        }
        return hr;
    }

private:
    // One connection of the decoder's other pins, as it was.
    struct CLink {
        CInterfacePtr<IPin> pOut;
        CInterfacePtr<IPin> pIn;
        CMediaType mt;
        bool bInput = false;  // the filter's own pin of the link is an input
    };

    void RecordLinks(IBaseFilter* pFilter, IPin* peer)
    {
        CInterfacePtr<IEnumPins> pEnum;
        if (FAILED(pFilter->EnumPins(pEnum.Receive())) || !pEnum) {
            return;
        }
        IPin* pNext = nullptr;
        while (pEnum->Next(1, &pNext, nullptr) == S_OK) {
            CInterfacePtr<IPin> own;
            own.Attach(pNext);
            CInterfacePtr<IPin> other;
            PIN_DIRECTION dir = PINDIR_INPUT;
            if (own.Get() == peer || FAILED(own->ConnectedTo(other.Receive())) || !other ||
                FAILED(own->QueryDirection(&dir))) {
                continue;
            }
            CLink link;
            if (FAILED(own->ConnectionMediaType(&link.mt))) {
                continue;
            }
            link.pOut = dir == PINDIR_OUTPUT ? own : other;
            link.pIn = dir == PINDIR_OUTPUT ? other : own;
            link.bInput = dir == PINDIR_INPUT;
            m_links.push_back(std::move(link));
        }
    }

    CInterfacePtr<IBaseFilter> m_pRemoved;
    std::basic_string<WCHAR> m_name;
    std::vector<CLink> m_links;
};

} // namespace

HRESULT CStreamSelection::SwitchStream(int oldStreamIndex, int newStreamIndex,
                                    const std::vector<CMediaType>& mediaTypes)
{
    CAutoLock switchLock(&m_csSwitch);
    CORVAOutputPin* pin = nullptr;
    CInterfacePtr<IPin> peer;
    CInterfacePtr<IFilterGraph> pGraph;
    CMediaType connected;
    FILTER_STATE before = State_Stopped;
    {
        CAutoLock lock(m_pHost->FilterLock());
        pin = m_pHost->PinForStream(oldStreamIndex);
        if (!pin || !pin->IsConnected()) {
            return E_FAIL;
        }
        IFilterGraph* pFilterGraph = m_pHost->FilterGraph();
        if (!pFilterGraph) {
            return E_UNEXPECTED;
        }
        if (oldStreamIndex == newStreamIndex) {
            return S_OK; // the pin carries it already
        }
        peer = CInterfacePtr<IPin>(pin->ConnectedPin());
        pGraph = CInterfacePtr<IFilterGraph>(pFilterGraph);
        const HRESULT hr = pin->ConnectionMediaType(&connected);
        if (FAILED(hr)) {
            return hr;
        }
        before = m_pHost->FilterState();
    }
    // Downstream is asked without the filter lock: it may take locks of its own.
    if (const CMediaType* pType = TypeDownstreamTakes(peer.Get(), connected, mediaTypes)) {
        return SwitchKeepingConnection(pin, peer.Get(), oldStreamIndex, newStreamIndex, mediaTypes, *pType);
    }
    return SwitchByReconnecting(pin, peer.Get(), pGraph.Get(), before, oldStreamIndex, newStreamIndex, mediaTypes,
                                connected);
}

HRESULT CStreamSelection::SwitchKeepingConnection(CORVAOutputPin* pin, IPin* peer, int oldStreamIndex,
                                               int newStreamIndex, const std::vector<CMediaType>& mediaTypes,
                                               const CMediaType& type)
{
    CAutoLock lock(m_pHost->FilterLock());
    if (m_pHost->PinForStream(oldStreamIndex) != pin || pin->ConnectedPin() != peer) {
        return VFW_E_WRONG_STATE; // the pin moved or was reconnected meanwhile
    }
    if (!m_pHost->IsReading()) {
        // Nothing flows: the next start reads the new stream.
        m_pHost->MovePin(pin, newStreamIndex, mediaTypes);
        pin->ChangeConnectionType(type);
        return S_OK;
    }
    // The queues hold packets of the old stream read ahead of the position:
    // the pins flush (one read position feeds them all), and the new segment
    // keeps the start of the one under way, so that the samples go on with
    // the time line that the graph's clock follows. A pin whose stream has
    // ended keeps what it has, its end included. A flush that downstream
    // refuses leaves the old stream, read on from the same place.
    for (CORVAOutputPin* other : m_pHost->OutputPins()) {
        if (other != pin && other->IsConnected() && other->HasEnded()) {
            other->LeaveEnded();
        }
    }
    const HRESULT hrBegin = m_pHost->BeginFlushPins(pin, true);
    if (SUCCEEDED(hrBegin)) {
        m_pHost->MovePin(pin, newStreamIndex, mediaTypes);
        pin->ChangeConnectionType(type);
    }
    // Paused, the renderer holds the sample it shows, and the filter cannot
    // tell which: reading goes on where it has got to.
    REFERENCE_TIME rtStream = 0;
    const bool bPlaying = m_pHost->FilterState() == State_Running && SUCCEEDED(m_pHost->RunningStreamTime(&rtStream));
    m_pSeeking->ReadOnFrom(SwitchReadPosition(m_pSeeking->SegmentStart(), m_pSeeking->Current(),
                                            bPlaying ? &rtStream : nullptr, m_pSeeking->SegmentRate()));
    const HRESULT hrEnd = m_pHost->RequestSeekAndEndFlush(pin);
    // A seek after this one is a request of its own, even with the same arguments.
    m_pSeeking->ForgetLastSeek();
    return FAILED(hrBegin) ? hrBegin : hrEnd;
}

HRESULT CStreamSelection::SwitchByReconnecting(CORVAOutputPin* pin, IPin* peer, IFilterGraph* pGraph,
                                            FILTER_STATE before, int oldStreamIndex, int newStreamIndex,
                                            const std::vector<CMediaType>& mediaTypes, const CMediaType& oldType)
{
    CInterfacePtr<IMediaControl> pControl;
    HRESULT hr = pGraph->QueryInterface(IID_IMediaControl, pControl.ReceiveVoid());
    if (SUCCEEDED(hr) && !pControl) {
        hr = E_NOINTERFACE;
    }
    CInterfacePtr<IGraphBuilder> pBuilder;
    if (SUCCEEDED(hr)) {
        hr = pGraph->QueryInterface(IID_IGraphBuilder, pBuilder.ReceiveVoid());
    }
    if (SUCCEEDED(hr) && !pBuilder) {
        hr = E_NOINTERFACE;
    }
    if (FAILED(hr)) {
        return hr;
    }

    // On each way back below, the failure returned is the one that ended the
    // switch; what the way back meets cannot be helped further.
    hr = pControl->Stop();
    if (FAILED(hr)) {
        ReturnToState(pControl.Get(), before);
        return hr;
    }
    std::vector<CMediaType> oldTypes;
    bool bAudio = false;
    {
        CAutoLock lock(m_pHost->FilterLock());
        if (m_pHost->FilterState() != State_Stopped) {
            return VFW_E_NOT_STOPPED; // another thread started the graph again: its state stays
        }
        if (m_pHost->PinForStream(oldStreamIndex) != pin || pin->ConnectedPin() != peer) {
            hr = VFW_E_WRONG_STATE;
        } else {
            oldTypes = pin->OfferedTypes();
            bAudio = pin->m_streamType == kStreamAudio;
            m_pHost->MovePin(pin, newStreamIndex, mediaTypes);
        }
    }
    if (FAILED(hr)) {
        ReturnToState(pControl.Get(), before);
        return hr;
    }

    CTakenDownstream taken;
    hr = taken.TakeAway(pGraph, pin, peer, bAudio);
    if (SUCCEEDED(hr)) {
        hr = pBuilder->Render(pin);
    }
    if (SUCCEEDED(hr)) {
        return ReturnToState(pControl.Get(), before);
    }

    // The old stream and its connection come back, and so does the state
    // (when the connection cannot be put back, the pin stays unconnected on
    // its old stream, and the other pins play on).
    {
        CAutoLock lock(m_pHost->FilterLock());
        if (m_pHost->PinForStream(newStreamIndex) == pin) {
            m_pHost->MovePin(pin, oldStreamIndex, oldTypes);
        }
    }
    taken.PutBack(pGraph, pin, peer, oldType);
    ReturnToState(pControl.Get(), before);
    return hr;
}
