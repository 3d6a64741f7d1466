// What every front door of the demuxer shares: a DirectShow filter whose
// output pins carry the streams of one container that the core reads, with
// seeking, stream selection, chapters, key frames, media content, the state
// changes and the demux thread. A front door (the file source, a splitter
// behind an IAsyncReader) derives from it, says how the bytes arrive
// (OpenSource/CloseSource) and may put pins of its own ahead of the outputs.
#pragma once

#include <memory>
#include <vector>

#include "control/chapters.h"
#include "control/media_content.h"
#include "control/seeking_state.h"
#include "control/stream_select.h"
#include "filter/demuxer.h"
#include "pins/pin_set.h"
#include "platform/base/amthread.h"
#include "platform/base/basefilter.h"
#include "platform/base/critsec.h"
#include "platform/dshow.h"

class CORVAOutputPin;

// Worker request codes of the demux thread.
enum DemuxRequest : DWORD {
    kRequestExit = 0,
    kRequestSeek = 1,
};

// The filter lock (the CCritSec base, also the pins' lock): taken by the
// graph's threads for state changes, opening and closing, seeking and stream
// selection, and held while they flush the pins and wait for the demux
// thread's reply. The demux and delivery threads never take it; the core's
// source lock (CDemuxer::SourceLock) and m_csPins are taken after it.
class CDemuxFilter : public CBaseFilter,
                     public CCritSec,
                     public CAMThread,
                     public IMediaSeeking,
                     public IAMStreamSelect,
                     public IAMExtendedSeeking,
                     public IKeyFrameInfo,
                     public IAMMediaContent,
                     public CSeekingTarget,
                     protected CSeekingHost,
                     protected CStreamSwitchHost {
public:
    ~CDemuxFilter() override;

    DECLARE_IUNKNOWN
    // The interfaces above; a front door adds its own before calling this.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // CBaseFilter: the front door's own pins (FrontPinCount) come first.
    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP QueryVendorInfo(LPWSTR* pVendorInfo) override;

    // IMediaSeeking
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
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                              DWORD dwStopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    STDMETHODIMP SetRate(double dRate) override;
    STDMETHODIMP GetRate(double* pdRate) override;
    STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

    // CSeekingTarget: the pins' IMediaSeeking
    IMediaSeeking* FilterSeeking() override { return this; }
    HRESULT SetPositionsThrough(const void* pThrough, LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                DWORD dwStopFlags) override;

    // IAMStreamSelect
    STDMETHODIMP Count(DWORD* pcStreams) override;
    STDMETHODIMP Info(LONG lIndex, AM_MEDIA_TYPE** ppmt, DWORD* pdwFlags, LCID* plcid, DWORD* pdwGroup,
                      WCHAR** ppszName, IUnknown** ppObject, IUnknown** ppUnk) override;
    STDMETHODIMP Enable(LONG lIndex, DWORD dwFlags) override;

    // IAMExtendedSeeking
    STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
    STDMETHODIMP GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                               DISPID* rgDispId) override;
    STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                        VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
    STDMETHODIMP get_ExSeekCapabilities(LONG* pExCapabilities) override;
    STDMETHODIMP get_MarkerCount(LONG* pMarkerCount) override;
    STDMETHODIMP get_CurrentMarker(LONG* pCurrentMarker) override;
    STDMETHODIMP GetMarkerTime(LONG MarkerNum, double* pMarkerTime) override;
    STDMETHODIMP GetMarkerName(LONG MarkerNum, BSTR* pbstrMarkerName) override;
    STDMETHODIMP put_PlaybackSpeed(double Speed) override;
    STDMETHODIMP get_PlaybackSpeed(double* pSpeed) override;

    // IKeyFrameInfo
    STDMETHODIMP GetKeyFrameCount(UINT& nKFs) override;
    STDMETHODIMP GetKeyFrames(const GUID* pFormat, REFERENCE_TIME* pKFs, UINT& nKFs) override;

    // IAMMediaContent (its IDispatch part is IAMExtendedSeeking's)
    STDMETHODIMP get_AuthorName(BSTR* pbstrAuthorName) override;
    STDMETHODIMP get_Title(BSTR* pbstrTitle) override;
    STDMETHODIMP get_Rating(BSTR* pbstrRating) override;
    STDMETHODIMP get_Description(BSTR* pbstrDescription) override;
    STDMETHODIMP get_Copyright(BSTR* pbstrCopyright) override;
    STDMETHODIMP get_BaseURL(BSTR* pbstrBaseURL) override;
    STDMETHODIMP get_LogoURL(BSTR* pbstrLogoURL) override;
    STDMETHODIMP get_LogoIconURL(BSTR* pbstrLogoURL) override;
    STDMETHODIMP get_WatermarkURL(BSTR* pbstrWatermarkURL) override;
    STDMETHODIMP get_MoreInfoURL(BSTR* pbstrMoreInfoURL) override;
    STDMETHODIMP get_MoreInfoBannerImage(BSTR* pbstrMoreInfoBannerImage) override;
    STDMETHODIMP get_MoreInfoBannerURL(BSTR* pbstrMoreInfoBannerURL) override;
    STDMETHODIMP get_MoreInfoText(BSTR* pbstrMoreInfoText) override;

    // The output pin that carries a container stream now, or null; no
    // reference added.
    CORVAOutputPin* GetPinForStream(int streamIndex);

    // Read by the pins and by tests.
    const CDemuxer& Demuxer() const { return m_demuxer; }
    const CStreamList& Streams(int type) const { return m_demuxer.Streams(type); }
    const std::vector<CORVAOutputPin*>& Pins() const { return m_pins.Pins(); }
    // The container's live data: read it under Demuxer().SourceLock().
    AVFormatContext* FormatContext() const { return m_demuxer.FormatContext(); }
    // The positions and rate; the open resets them (CSeekingState::Reset).
    CSeekingState& Seeking() { return m_seeking; }
    const CSeekingState& Seeking() const { return m_seeking; }

protected:
    CDemuxFilter(LPUNKNOWN pUnk, REFCLSID clsid);

    // A front door's CreateFilter: Filter::CreateInstance's object, not
    // aggregated, as *ppFilter with one reference; null and the failure
    // (E_OUTOFMEMORY) otherwise.
    template <class Filter>
    static HRESULT CreateOwnFilter(IBaseFilter** ppFilter)
    {
        if (!ppFilter) {
            return E_POINTER;
        }
        *ppFilter = nullptr;
        HRESULT hr = S_OK;
        CUnknown* pUnk = Filter::CreateInstance(nullptr, &hr);
        if (!pUnk) {
            return FAILED(hr) ? hr : E_OUTOFMEMORY;
        }
        pUnk->NonDelegatingAddRef();
        hr = pUnk->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(ppFilter));
        pUnk->NonDelegatingRelease();
        return hr;
    }

    // Under the filter lock, stopped: opens the core from a file name or
    // from the caller's I/O (which must outlive CloseSource, as must
    // pSecond, the second reads of the same bytes for the seek index; see
    // CDemuxer::OpenCustomIO), and makes the output pins. Fails, with nothing open, when the container cannot be
    // read (E_FAIL) or a pin cannot be made; VFW_E_NOT_STOPPED when running,
    // E_UNEXPECTED when a source is open already.
    HRESULT OpenSource(const WCHAR* pszFileName);
    HRESULT OpenSource(AVIOContext* pb, CSecondReader* pSecond = nullptr);
    // Stopped: disconnects and deletes the output pins and closes the core
    // (which then reads no more of the caller's I/O). VFW_E_NOT_STOPPED
    // while paused or running.
    HRESULT CloseSource();
    bool IsSourceOpen() const { return m_demuxer.IsOpen(); }
    // What ends the library's blocked calls on a network source; its calls
    // take no lock (CSourceInterrupt).
    CSourceInterrupt& SourceInterrupt() { return m_demuxer.Interrupt(); }

    // The front door's own pins, ahead of the outputs in the enumeration
    // (a splitter's input pin); called under the filter lock.
    virtual int FrontPinCount() { return 0; }
    virtual CBasePin* GetFrontPin(int /*n*/) { return nullptr; }
    // On the demux thread, when the container's reading has ended before the
    // segment's stop: libraryResult is the library's AVERROR_EOF at the end
    // of the file, another AVERROR on a read failure. A front door whose
    // byte source can fail reports that here (EC_ERRORABORT through
    // NotifyEvent); the pins end their streams right after, in any case.
    virtual void OnReadingEnded(int /*libraryResult*/) {}

private:
    HRESULT OpenCore();
    HRESULT CreateOutputPins();
    // Disconnects the output pins and deletes them: at once when they were
    // never seen outside the filter lock, else with the filter.
    void DeleteOutputPins(bool bPublished);

    // CSeekingHost
    bool SeekingIsLive() override { return ThreadExists(); }
    unsigned FlushAndSeek() override;
    unsigned EndsDelivered() override { return m_pins.EndsDelivered(); }
    bool CannotSeek() override { return m_demuxer.CannotSeek(); }

    // CStreamSwitchHost
    CCritSec* FilterLock() override { return this; }
    CORVAOutputPin* PinForStream(int streamIndex) override { return GetPinForStream(streamIndex); }
    IFilterGraph* FilterGraph() override { return m_pGraph; }
    FILTER_STATE FilterState() override { return m_State; }
    bool IsReading() override { return ThreadExists(); }
    const std::vector<CORVAOutputPin*>& OutputPins() override { return Pins(); }
    HRESULT RunningStreamTime(REFERENCE_TIME* pStreamTime) override { return StreamTime(*pStreamTime); }
    HRESULT RequestSeekAndEndFlush(CORVAOutputPin* pWatched) override
    {
        return RequestAndEndFlush(kRequestSeek, pWatched);
    }
    void MovePin(CORVAOutputPin* pin, int streamIndex, const std::vector<CMediaType>& mediaTypes) override;

    // Flushes every pin around a request to the demux thread.
    void FlushAndRequest(DWORD request);
    // Its two halves, for a caller that changes the pins while they are
    // flushed. Each gives the first failure of pWatched's flush call (and
    // the second, of the request); null watches no pin. With bLeaveEnded,
    // the pins left ended (CORVAOutputPin::LeaveEnded) other than pWatched
    // are not flushed; the second half passes them by in any case (a flush
    // clears the mark).
    HRESULT BeginFlushPins(CORVAOutputPin* pWatched, bool bLeaveEnded) override;
    HRESULT RequestAndEndFlush(DWORD request, CORVAOutputPin* pWatched);

    // Demux thread
    DWORD ThreadProc() override;
    HRESULT DemuxNextPacket();
    // Ends the packet's stream at the stop, or routes it.
    HRESULT RouteOrEnd(Packet* p);
    HRESULT RoutePacket(CORVAOutputPin* pin, Packet* p);
    // The pin that each stream's packets go to in this run, or null.
    void BuildRoutes();
    // The stop of the segment: which streams hold the reading up until they
    // pass it, whether one has, and its end at the stop (E_FAIL once every
    // stream that holds the reading up has passed it, else S_FALSE).
    void StartStopWatch();
    bool StreamEndedAtStop(int streamIndex) const;
    HRESULT EndStreamAtStop(CORVAOutputPin* pin, int streamIndex);

    // Guards the pin lookup and the deletion of the pins; taken after the
    // filter lock or the core's source lock, with nothing taken after it.
    CCritSec m_csPins;
    // The pins, and what they share: back-pressure, the flush state and the
    // packet objects. The pins are owned here and deleted by the filter.
    // Declared before the core, whose packets come from its pool.
    CPinSet m_pins;
    // The output pins of a source that has been closed, disconnected and
    // idle, deleted with the filter; under m_csPins.
    std::vector<std::unique_ptr<CORVAOutputPin>> m_retiredPins;
    CDemuxer m_demuxer;
    CSeekingState m_seeking;
    CChapters m_chapters;
    CMediaContent m_content;
    CStreamSelection m_streamSelection;
    // The demux thread's own: the pin of each stream index for this segment
    // (built at its start; a stream switch moves a pin between segments),
    // and whether a stream has had a packet in this segment.
    std::vector<CORVAOutputPin*> m_routes;
    std::vector<char> m_streamsSeen;
    // Also the demux thread's: the streams that have passed the segment's
    // stop (their pin has its end of stream), and how many of those that
    // hold the reading up have not yet.
    std::vector<char> m_streamsEnded;
    unsigned m_cStreamsBeforeStop = 0;
    bool m_bSubtitlesHoldReading = false;
    CAMEvent m_evFlushDone;
    // What FlushAndRequest found: the ends of stream delivered before any of
    // the new segment's could be; under the filter lock.
    unsigned m_cEndsAtFlushEnd = 0;
};
