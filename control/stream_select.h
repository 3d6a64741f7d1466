// IAMStreamSelect: every stream of the file in one numbering (video, audio,
// then subtitle streams, each list in its order), and the switch of the pin
// of a type to another of its streams (stream_switch.cpp).
#pragma once

#include <vector>

#include "control/container_view.h"
#include "control/seeking_state.h"
#include "platform/base/critsec.h"
#include "platform/base/mediatype.h"
#include "platform/dshow.h"

class CORVAOutputPin;

// What a stream switch asks of the filter that it belongs to.
class CStreamSwitchHost {
public:
    // The filter lock: each step of a switch that looks at or changes the
    // pins takes it; no call into the graph is made while it is held.
    virtual CCritSec* FilterLock() = 0;
    // The output pin that carries a stream, or null; no reference added.
    virtual CORVAOutputPin* PinForStream(int streamIndex) = 0;
    // Under the filter lock: the graph (no reference added, null outside
    // one), the filter's state, whether the demux thread runs, the pins.
    virtual IFilterGraph* FilterGraph() = 0;
    virtual FILTER_STATE FilterState() = 0;
    virtual bool IsReading() = 0;
    virtual const std::vector<CORVAOutputPin*>& OutputPins() = 0;
    // Under the filter lock, running: the time since the run started.
    virtual HRESULT RunningStreamTime(REFERENCE_TIME* pStreamTime) = 0;
    // The pins' flush around a seek request to the demux thread, in two
    // halves (CDemuxFilter::BeginFlushPins and RequestAndEndFlush).
    virtual HRESULT BeginFlushPins(CORVAOutputPin* pWatched, bool bLeaveEnded) = 0;
    virtual HRESULT RequestSeekAndEndFlush(CORVAOutputPin* pWatched) = 0;
    // Under the filter lock: the pin carries the stream, offering these
    // types, from now on.
    virtual void MovePin(CORVAOutputPin* pin, int streamIndex, const std::vector<CMediaType>& mediaTypes) = 0;

protected:
    ~CStreamSwitchHost() = default;
};

class CStreamSelection {
public:
    // Each outlives the object.
    CStreamSelection(const CContainerView* pView, CSeekingState* pSeeking, CStreamSwitchHost* pHost)
        : m_pView(pView), m_pSeeking(pSeeking), m_pHost(pHost)
    {
    }
    CStreamSelection(const CStreamSelection&) = delete;
    CStreamSelection& operator=(const CStreamSelection&) = delete;

    // IAMStreamSelect's calls.
    HRESULT Count(DWORD* pcStreams) const;
    HRESULT Info(LONG lIndex, AM_MEDIA_TYPE** ppmt, DWORD* pdwFlags, LCID* plcid, DWORD* pdwGroup, WCHAR** ppszName,
                 IUnknown** ppObject, IUnknown** ppUnk) const;
    HRESULT Enable(LONG lIndex, DWORD dwFlags);

private:
    // The switch, and its two ways.
    HRESULT SwitchStream(int oldStreamIndex, int newStreamIndex, const std::vector<CMediaType>& mediaTypes);
    HRESULT SwitchKeepingConnection(CORVAOutputPin* pin, IPin* peer, int oldStreamIndex, int newStreamIndex,
                                    const std::vector<CMediaType>& mediaTypes, const CMediaType& type);
    HRESULT SwitchByReconnecting(CORVAOutputPin* pin, IPin* peer, IFilterGraph* pGraph, FILTER_STATE before,
                                 int oldStreamIndex, int newStreamIndex, const std::vector<CMediaType>& mediaTypes,
                                 const CMediaType& oldType);

    const CContainerView* const m_pView;
    CSeekingState* const m_pSeeking;
    CStreamSwitchHost* const m_pHost;
    // Serialises the stream switches, which give the filter lock up while
    // they call into the graph (the graph takes its own lock and then calls
    // the filter). Taken by Enable only, before the filter lock; nothing
    // that the graph calls takes it.
    CCritSec m_csSwitch;
};
