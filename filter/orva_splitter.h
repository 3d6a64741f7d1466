// The splitter filter: a DirectShow source filter that opens a file with
// libavformat and offers its video, audio and subtitle streams on output pins.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "filter/orva_ids.h"
#include "filter/stream_list.h"
#include "pins/pin_set.h"
#include "platform/common/wide_string.h"
#include "platform/base/amthread.h"
#include "platform/base/basefilter.h"
#include "platform/base/critsec.h"
#include "platform/dshow.h"

extern "C" {
#include <libavformat/avformat.h>
}

class CORVAOutputPin;
struct Packet;

// Worker request codes of the demux thread.
enum DemuxRequest : DWORD {
    kRequestExit = 0,
    kRequestSeek = 1,
};


// The filter lock (the CCritSec base, also the pins' lock): taken by the
// graph's threads for state changes, Load, seeking and stream selection, and
// held while they flush the pins and wait for the demux thread's reply. The
// demux and delivery threads never take it; m_csSource and m_csPins are taken
// after it.
class CORVASplitter : public CBaseFilter,
                      public CCritSec,
                      public CAMThread,
                      public IFileSourceFilter,
                      public IMediaSeeking,
                      public IAMStreamSelect,
                      public IAMExtendedSeeking,
                      public IKeyFrameInfo {
public:
    // The factory's creation function.
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
    // A filter of the process's own, not aggregated and outside COM's class
    // table (the tools and tests make theirs so): *ppFilter with one
    // reference, or null and E_OUTOFMEMORY.
    static HRESULT CreateFilter(IBaseFilter** ppFilter);

    CORVASplitter(LPUNKNOWN pUnk, HRESULT* phr);
    ~CORVASplitter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // CBaseFilter
    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP QueryVendorInfo(LPWSTR* pVendorInfo) override;

    // IFileSourceFilter
    STDMETHODIMP Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;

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

    // The pin that carries a container stream now, or null; no reference added.
    CORVAOutputPin* GetPinForStream(int streamIndex);

    // Read by the pins and by tests.
    const CStreamList& Streams(int type) const { return m_streams[type]; }
    AVFormatContext* FormatContext() const { return m_avFormat; }
    const std::vector<CORVAOutputPin*>& Pins() const { return m_pins.Pins(); }

private:
    friend struct CORVASplitterTestAccess;

    // Source opening
    HRESULT OpenInputFile();
    HRESULT CloseInputFile();
    bool IsFileOpen();
    HRESULT OpenFormatContext(AVFormatContext** ppContext) const;
    bool ReopenSource();
    void AddStream(int streamIndex);
    void ChooseProgramAndAddStreams();
    HRESULT CreateOutputPins();
    void DeleteOutputPins();
    // Tells the library to skip the streams that no pin carries.
    void UpdateStreamDiscard();

    // Flushes every pin around a request to the demux thread.
    void FlushAndRequest(DWORD request);
    // Its two halves, for a caller that changes the pins while they are
    // flushed. Each gives the first failure of pWatched's flush call (and
    // the second, of the request); null watches no pin. With bLeaveEnded,
    // the pins left ended (CORVAOutputPin::LeaveEnded) other than pWatched
    // are not flushed; the second half passes them by in any case (a flush
    // clears the mark).
    HRESULT BeginFlushPins(CORVAOutputPin* pWatched, bool bLeaveEnded);
    HRESULT RequestAndEndFlush(DWORD request, CORVAOutputPin* pWatched);

    // Demux thread
    DWORD ThreadProc() override;
    HRESULT DemuxNextPacket();
    HRESULT RoutePacket(CORVAOutputPin* pin, Packet* p);
    // The pin that each stream's packets go to in this run, or null.
    void BuildRoutes();
    HRESULT DemuxSeek(REFERENCE_TIME rt);
    int GetSeekStream();
    // The stop of the segment: which streams hold the reading up until they
    // pass it, whether one has, and its end at the stop (E_FAIL once every
    // stream that holds the reading up has passed it, else S_FALSE).
    void StartStopWatch();
    bool StreamEndedAtStop(int streamIndex) const;
    HRESULT EndStreamAtStop(CORVAOutputPin* pin, int streamIndex);
    // Time 0 of the filter in the container's time line (ExactStartOffset).
    REFERENCE_TIME StartOffset() const;
    REFERENCE_TIME ConvertTimestampToRT(int64_t t, int num, int den, bool bSubtractStart) const;
    int64_t ConvertRTToTimestamp(REFERENCE_TIME rt, int num, int den) const;

    // Stream selection: the switch, and its two ways (stream_switch.cpp).
    HRESULT SwitchStream(int oldStreamIndex, int newStreamIndex, const std::vector<CMediaType>& mediaTypes);
    HRESULT SwitchKeepingConnection(CORVAOutputPin* pin, IPin* peer, int oldStreamIndex, int newStreamIndex,
                                    const std::vector<CMediaType>& mediaTypes, const CMediaType& type);
    HRESULT SwitchByReconnecting(CORVAOutputPin* pin, IPin* peer, IFilterGraph* pGraph, FILTER_STATE before,
                                 int oldStreamIndex, int newStreamIndex, const std::vector<CMediaType>& mediaTypes,
                                 const CMediaType& oldType);
    // Under the filter lock: the pin carries the stream from now on.
    void MovePin(CORVAOutputPin* pin, int streamIndex, const std::vector<CMediaType>& mediaTypes);

    CStreamList m_streams[kStreamTypeCount];
    // Guards the pin lookup and the deletion of the pins; taken after the
    // filter lock or m_csSource, with nothing taken after it.
    CCritSec m_csPins;
    // The pins, and what they share: back-pressure, the flush state and the
    // packet objects. The pins are owned here and deleted by the filter.
    CPinSet m_pins;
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
    WString m_fileName;
    AVFormatContext* m_avFormat = nullptr;
    // Held by the demux thread while it reads or repositions the container,
    // and by graph threads that read the container's live data (index,
    // chapters, stream parameters), which reading may reallocate.
    CCritSec m_csSource;
    // The start offset and the container start time it was worked out for;
    // under m_csSource.
    mutable REFERENCE_TIME m_rtStartOffset = 0;
    mutable int64_t m_startOffsetFor = AV_NOPTS_VALUE;
    // The demux thread's packet record, and whether it has read since the open.
    AVPacket* m_pkt = nullptr;
    bool m_bReadSinceOpen = false;
    int m_program = 0;
    bool m_bMatroska = false;
    bool m_bAVI = false;
    // Written by the demux thread and read by graph threads without a lock.
    REFERENCE_TIME m_rtDuration = 0;
    std::atomic<REFERENCE_TIME> m_rtStart{0};
    std::atomic<REFERENCE_TIME> m_rtStop{0};
    std::atomic<REFERENCE_TIME> m_rtCurrent{0};
    std::atomic<REFERENCE_TIME> m_rtNewStart{0};
    std::atomic<REFERENCE_TIME> m_rtNewStop{0};
    // Whether a caller has set the stop: until then it is the duration, which
    // ends nothing (a container's duration may fall short of its last packet,
    // or be unknown, 0). The demux thread's copy for the segment it reads.
    std::atomic<bool> m_bNewStopSet{false};
    bool m_bStopSet = false;
    std::atomic<double> m_dRate{1.0};
    CAMEvent m_evFlushDone;
    // Where a stream switch has the demux thread read on from within the
    // segment under way (the segment keeps its start, so that the samples
    // keep the time line that the graph's clock follows); no time: the
    // segment's start. Set under the filter lock, taken by the demux thread.
    std::atomic<REFERENCE_TIME> m_rtReadFrom{kNoTime};
    // Serialises the stream switches, which give the filter lock up while
    // they call into the graph (the graph takes its own lock and then calls
    // the filter). Taken by Enable only, before the filter lock; nothing
    // that the graph calls takes it.
    CCritSec m_csSwitch;

    // One graph seek reaches SetPositions once through each renderer
    // upstream of the filter, that is, through each pin: the calls after the
    // first are the same request again (see SetPositions). The request last
    // carried out and the ends of stream that the pins had delivered when
    // its flush ended, under the filter lock; none after a change of state.
    struct CSeekRequest {
        bool bValid = false;
        DWORD currentBits = 0;
        LONGLONG current = 0;
        DWORD stopBits = 0;
        LONGLONG stop = 0;
        bool SameAs(const CSeekRequest& o) const
        {
            return bValid && o.bValid && currentBits == o.currentBits && current == o.current &&
                   stopBits == o.stopBits && stop == o.stop;
        }
    };
    CSeekRequest m_lastSeek;
    unsigned m_cEndsAtLastSeek = 0;
    // What FlushAndRequest found: the ends of stream delivered before any of
    // the new segment's could be; under the filter lock.
    unsigned m_cEndsAtFlushEnd = 0;
};
