// CTestGraph: the small filter graph of our layer, standing in for the
// system's filter graph manager (built-in class CLSID_FilterGraph).
//
// - IFilterGraph / IGraphBuilder: the graph holds a reference on every filter
//   it was given and hands each JoinFilterGraph(graph, name); RemoveFilter
//   disconnects the filter's pins first. Connect is a direct connection;
//   Render connects an unconnected output pin to a new recording sink (a
//   decoder stand-in for an audio pin); AddSourceFilter and RenderFile find
//   the source filter through the registry (source_lookup.h) and create it
//   with CoCreateInstance.
// - IMediaControl: each state change goes over every filter, the filters
//   downstream first (renderers first), as the system's graph does. By
//   default there is no clock: filters run with start time 0 and sinks take
//   samples as fast as they come. Told to (UseSystemClock), the graph has a
//   reference clock on the steady time, as a system graph always has one:
//   every filter gets it (SetSyncSource), Run starts the filters at the
//   clock's time (a run resumed after a pause at that start plus the pause),
//   and a seek while running starts the stream time over, as there. The
//   sinks still take samples as they come.
// - IMediaSeeking: handed through to the source, the first filter added that
//   has IMediaSeeking and is no sink.
// - IMediaEventEx: EC_COMPLETE once every connected sink has had end of
//   stream since the graph left the stopped state or was last seeked (a flush
//   reaching a sink takes its end of stream back). WaitForCompletion waits for
//   that on a condition, without polling.
//
// The graph has no threads. Its lock guards only its own lists and is never
// held while it calls a filter, so that filters may call back into the graph
// (a stream switch stops, re-renders and restarts the graph from inside the
// filter). Building and state changes are made by one application thread at
// a time, as with a player; sinks report from any thread. Told to
// (SetSerialisedCalls), the graph serialises its calls as the system's graph
// manager does: one lock held across each state change, seek and building
// call into the filters, so that a filter that calls the graph while it
// holds a lock that those calls take deadlocks as it would there.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/base/critsec.h"
#include "platform/base/unknown.h"
#include "platform/common/interface_ptr.h"
#include "platform/graph/recording_sink.h"

// Makes CTestGraph reachable through CoCreateInstance(CLSID_FilterGraph);
// idempotent. A program gets it from start-up on once anything refers to
// this function or to CTestGraph.
HRESULT OrvaRegisterBuiltinFilterGraph();

class CTestGraph : public CUnknown,
                   public IGraphBuilder,
                   public IMediaControl,
                   public IMediaEventEx,
                   public IMediaSeeking,
                   public IMediaEventSink,
                   private CSinkObserver
{
public:
    explicit CTestGraph(LPUNKNOWN pUnkOuter = nullptr);
    ~CTestGraph() override;

    // The class's creation function, as a factory template names it.
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnkOuter, HRESULT* phr);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IFilterGraph
    STDMETHODIMP AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override;
    STDMETHODIMP RemoveFilter(IBaseFilter* pFilter) override;
    STDMETHODIMP EnumFilters(IEnumFilters** ppEnum) override;
    STDMETHODIMP FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) override;
    STDMETHODIMP ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP Reconnect(IPin* ppin) override;
    STDMETHODIMP Disconnect(IPin* ppin) override;
    STDMETHODIMP SetDefaultSyncSource() override;

    // IGraphBuilder
    STDMETHODIMP Connect(IPin* ppinOut, IPin* ppinIn) override;
    STDMETHODIMP Render(IPin* ppinOut) override;
    STDMETHODIMP RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) override;
    STDMETHODIMP AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName,
                                 IBaseFilter** ppFilter) override;
    STDMETHODIMP SetLogFile(DWORD_PTR hFile) override;
    STDMETHODIMP Abort() override;
    STDMETHODIMP ShouldOperationContinue() override;

    // IDispatch, of IMediaControl and IMediaEventEx: not supported.
    STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
    STDMETHODIMP GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
    STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                        VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

    // IMediaControl. A failing filter stops the whole graph again.
    STDMETHODIMP Run() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP GetState(LONG msTimeout, OAFilterState* pfs) override;
    STDMETHODIMP RenderFile(BSTR strFilename) override;
    STDMETHODIMP AddSourceFilter(BSTR strFilename, IDispatch** ppUnk) override;
    STDMETHODIMP get_FilterCollection(IDispatch** ppUnk) override;
    STDMETHODIMP get_RegFilterCollection(IDispatch** ppUnk) override;
    STDMETHODIMP StopWhenReady() override;

    // IMediaEventSink: a filter's event, for GetEvent; EC_ERRORABORT and
    // EC_USERABORT also end WaitForCompletion with their code, until the next
    // run, stop or seek.
    STDMETHODIMP Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) override;

    // IMediaEvent. WaitForCompletion: S_OK with EC_COMPLETE, E_ABORT when the
    // time-out (milliseconds, INFINITE or negative: none) passes first,
    // VFW_E_WRONG_STATE while or once the graph is stopped.
    STDMETHODIMP GetEventHandle(OAEVENT* hEvent) override;
    STDMETHODIMP GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout) override;
    STDMETHODIMP WaitForCompletion(LONG msTimeout, LONG* pEvCode) override;
    STDMETHODIMP CancelDefaultHandling(LONG lEvCode) override;
    STDMETHODIMP RestoreDefaultHandling(LONG lEvCode) override;
    STDMETHODIMP FreeEventParams(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) override;
    // IMediaEventEx
    STDMETHODIMP SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) override;
    STDMETHODIMP SetNotifyFlags(LONG lNoNotifyFlags) override;
    STDMETHODIMP GetNotifyFlags(LONG* lplNoNotifyFlags) override;

    // IMediaSeeking, handed through to the source (E_NOTIMPL without one).
    STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
    STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
    STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
    STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
    STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
    STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                   const GUID* pSourceFormat) override;
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    STDMETHODIMP SetRate(double dRate) override;
    STDMETHODIMP GetRate(double* pdRate) override;
    STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

    // ---- for tests and tools ----
    // See the top of the file; off by default.
    void SetSerialisedCalls(bool bSerialised);
    // Called with every sink that Render makes, before it is connected, so
    // that its behaviour can be set.
    void SetRenderSinkSetup(std::function<void(CRecordingSink*)> setup);
    // The sinks in the graph, in the order they were added.
    std::vector<CInterfacePtr<CRecordingSink>> GetSinks();
    // The sink whose input pin the output pin is connected to:
    // VFW_E_NOT_CONNECTED, or VFW_E_NOT_FOUND when the peer is no sink.
    HRESULT GetSinkForPin(IPin* pOut, CInterfacePtr<CRecordingSink>* ppSink);
    FILTER_STATE State() const;
    // Gives the graph its clock (see the top of the file), from now on, to
    // every filter in it and every filter added later; once on, it stays.
    HRESULT UseSystemClock();

private:
    // Holds m_csCalls for a call while the graph serialises its calls.
    class CSerialCall
    {
    public:
        explicit CSerialCall(const CTestGraph* pGraph);
        ~CSerialCall();
        CSerialCall(const CSerialCall&) = delete;
        CSerialCall& operator=(const CSerialCall&) = delete;

    private:
        CCritSec* m_pLock;
    };

    struct CEntry {
        CInterfacePtr<IBaseFilter> m_pFilter;
        IUnknown* m_pIdentity;  // the filter's IUnknown, kept alive by m_pFilter
        std::basic_string<WCHAR> m_strName;
        CRecordingSink* m_pSink;  // the filter as a sink, or null
    };

    // Under m_csGraph.
    std::vector<CEntry>::iterator FindEntry(IUnknown* pIdentity);
    bool IsNameTaken(const std::basic_string<WCHAR>& name) const;
    HRESULT UniqueName(LPCWSTR pName, std::basic_string<WCHAR>& name, HRESULT& hrName) const;

    std::vector<CInterfacePtr<IBaseFilter>> Filters() const;
    bool IsInGraph(IBaseFilter* pFilter) const;
    bool IsPinInGraph(IPin* pPin) const;
    // The filters in the order of a state change: each after every filter
    // downstream of it.
    std::vector<CInterfacePtr<IBaseFilter>> StateChangeOrder() const;
    void SetState(FILTER_STATE state);
    // The graph's clock, or null without one.
    CInterfacePtr<IReferenceClock> Clock() const;
    // The start time for the filters' Run: 0 without a clock; with one, the
    // clock's time now, the run's start while it runs, or that start moved on
    // by the pause when a run is resumed. NoteRunStart keeps it, NotePause and NoteStop what follows.
    REFERENCE_TIME RunStartTime() const;
    void NoteRunStart(REFERENCE_TIME tStart);
    void NotePause();
    void NoteStop();
    // After a seek: the stream time starts at 0 again, now when running,
    // else at the next run. Nothing without a clock.
    HRESULT StartStreamTimeOver();
    HRESULT SourceSeeking(CInterfacePtr<IMediaSeeking>* ppSeeking) const;
    // Asks the source's IMediaSeeking: call(pSeeking) gives the answer.
    template <class Call>
    HRESULT HandThrough(Call call) const
    {
        const CSerialCall serial(this);
        CInterfacePtr<IMediaSeeking> pSeeking;
        const HRESULT hr = SourceSeeking(&pSeeking);
        return FAILED(hr) ? hr : call(pSeeking.Get());
    }
    void DetachFilter(const CEntry& entry);

    // Completion and events, under m_mtxEvents.
    void StartCompletionRound(bool bStreaming);
    // A round as it stood, to be put back when what started a new one failed.
    struct CCompletionRound {
        bool m_bStreaming;
        std::set<CRecordingSink*> m_endedSinks;
        bool m_bCompleteSignalled;
    };
    CCompletionRound SaveCompletionRound() const;
    void RestoreCompletionRound(const CCompletionRound& round);
    void AddSinkLocked(CRecordingSink* pSink);
    void RemoveSinkLocked(CRecordingSink* pSink);
    bool IsCompleteLocked() const;
    void UpdateCompletionLocked();
    void PostEventLocked(LONG lEventCode, LONG_PTR lParam1 = 0, LONG_PTR lParam2 = 0);

    // CSinkObserver
    void OnSinkEndOfStream(CRecordingSink* pSink) override;
    void OnSinkFlush(CRecordingSink* pSink) override;

    // Held by the caller's thread across a whole state change, seek or
    // building call, into the filters, while the graph serialises its calls
    // (m_bSerialised); re-entrant, so that a filter may call back on that
    // thread. Taken before m_csGraph and before any lock of a filter.
    mutable CCritSec m_csCalls;
    std::atomic<bool> m_bSerialised;
    // Guards the list of filters, the state and the render setup: taken
    // briefly by the caller's threads, never across a call into a filter, so
    // that a filter may call back into the graph.
    mutable CCritSec m_csGraph;
    std::vector<CEntry> m_filters;
    FILTER_STATE m_state;
    std::function<void(CRecordingSink*)> m_renderSinkSetup;
    // The clock (null: none), the start time of the run under way or paused
    // (m_bRunStarted: since the last stop) and when it was paused (m_bPaused).
    CInterfacePtr<IReferenceClock> m_pClock;
    REFERENCE_TIME m_tRunStart;
    bool m_bRunStarted;
    REFERENCE_TIME m_tPausedAt;
    bool m_bPaused;
    std::atomic<bool> m_bAborted;

    // Guards the completion count and the event queue (the fields below):
    // taken by the caller's threads and by the sinks' streaming threads (the
    // sink's observer lock held then); only m_hEventsWaiting is set or reset
    // while it is held.
    mutable std::mutex m_mtxEvents;
    std::condition_variable m_cvEvents;
    std::vector<CRecordingSink*> m_sinks;  // the sinks of m_filters
    std::set<CRecordingSink*> m_endedSinks;
    bool m_bStreaming;
    bool m_bCompleteSignalled;
    struct CEvent {
        LONG lCode;
        LONG_PTR lParam1;
        LONG_PTR lParam2;
    };
    std::deque<CEvent> m_events;
    // The abort a filter posted in this round (0: none).
    LONG m_lAbortCode = 0;
    LONG m_lNotifyFlags;
    HANDLE m_hEventsWaiting;  // manual reset: set while m_events holds events
};
