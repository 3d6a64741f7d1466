// The splitter filter: a DirectShow source filter that opens a file with
// libavformat and offers its video, audio and subtitle streams on output pins.
#pragma once

#include <atomic>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "filter/key_frame_index.h"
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

// How many packets of the first read after an open a return to the start
// must give back the same.
constexpr size_t kHeadMarks = 16;
// The key frames of streams without times that a file keeps for seeking
// (a day of one key frame a second).
constexpr size_t kMaxTimelessKeys = 86400;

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
                      public IKeyFrameInfo,
                      public IAMMediaContent,
                      public CSeekingTarget {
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
    // The file's container opened without reading its streams; a second
    // open, for what the first cannot tell without repositioning, hands its
    // I/O an interrupt callback.
    HRESULT OpenContainer(AVFormatContext** ppContext, const AVIOInterruptCB* pInterrupt) const;
    bool ReopenSource();
    void AddStream(int streamIndex);
    void ChooseProgramAndAddStreams();
    HRESULT CreateOutputPins();
    void DeleteOutputPins();
    // Tells the library to skip the streams that no pin carries.
    void UpdateStreamDiscard();

    // The first of the container's tags named by keys, as a BSTR;
    // VFW_E_NOT_FOUND when the file has none of them.
    HRESULT ContentText(std::initializer_list<const char*> keys, BSTR* pbstr);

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
    // One packet read from the container (or from those a seek read ahead)
    // and timed, for the pin of its stream: S_OK with *pp, S_FALSE when there
    // is none this time (dropped, or try again), a failure at the end. The
    // decoding time is the dts on the file's time line (the start without
    // one), worked out only when pDecodeTime is given.
    HRESULT ReadPacket(Packet** pp, REFERENCE_TIME* pDecodeTime);
    // The library's next packet into m_pkt: from those a seek read ahead
    // first, else av_read_frame; the library's result.
    int ReadLibraryPacket();
    // Ends the packet's stream at the stop, or routes it.
    HRESULT RouteOrEnd(Packet* p);
    HRESULT RoutePacket(CORVAOutputPin* pin, Packet* p);
    // The pin that each stream's packets go to in this run, or null.
    void BuildRoutes();
    // Positions the container for a segment that starts at rt (file time)
    // and leaves in m_held what must be delivered first; the key frame that
    // playback starts from in *pKeyFrame (rt when none is known). Fails when
    // nothing could position the container.
    HRESULT DemuxSeek(REFERENCE_TIME rt, REFERENCE_TIME* pKeyFrame);
    // The video key frame at or before rt: seeks back in steps until the read
    // from a landing meets it, holding from it what the pins get first.
    HRESULT SeekToKeyFrame(int k, REFERENCE_TIME rt, REFERENCE_TIME* pKeyFrame);
    // One look from where the container is: S_OK with the key frame and the
    // packets from it held; S_FALSE when the landing lies after what is needed.
    // The look reads at most *pcReadsLeft packets and counts them off.
    HRESULT ScanForKeyFrame(int k, REFERENCE_TIME rt, bool bAtStart, size_t* pcReadsLeft, REFERENCE_TIME* pKeyFrame);
    // The library's seek on stream k to the timestamp at or before rt, the
    // landing at or before it; the library's result.
    int LibrarySeek(int k, REFERENCE_TIME rt, int64_t minTs);
    // Back to the head of the file, so that the reads give what the first
    // read after the open gave.
    HRESULT SeekToStart();
    // One way back to the first packet read; the library's result.
    enum class StartMethod;
    int SeekToFirstPacket(StartMethod method);
    bool HeadMatches();
    // The key frames of streams timed by their durations, as the reads met
    // them: where the library cannot seek such a stream, a byte seek to one
    // of them starts the read there instead of at the start of the file.
    void NoteTimelessKeyFrame(int stream, REFERENCE_TIME rtStart, int64_t pos);
    bool SeekToTimelessKeyFrame(int k, REFERENCE_TIME rt);
    void DropHeld();
    void DropReplay();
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
    // Rounded to the nearest unit, or down (a seek target never after rt).
    int64_t ConvertRTToTimestamp(REFERENCE_TIME rt, int num, int den, bool bRoundDown = false) const;

    // Key frames: the seek stream's, in time order, with their times in its
    // time base as its samples are timed where the file tells; the cues of a
    // Matroska file, read once.
    HRESULT SeekStreamKeyFrames(KeyFrameList* pList, int* pStream);
    KeyFrameList CueKeyFrames(int streamIndex);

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
    // The key frames of each stream that a Matroska file's cues list, and
    // whether they have been read; under m_csSource.
    std::vector<KeyFrameList> m_cueKeyFrames;
    bool m_bCuesRead = false;
    // The demux thread's packet record, and whether it has read since the open.
    AVPacket* m_pkt = nullptr;
    bool m_bReadSinceOpen = false;
    // What the first read after the open gave, packet by packet (up to
    // kHeadMarks): a return to the start must give the same.
    struct CPacketMark {
        int stream;
        int64_t pts;
        int64_t dts;
        int64_t duration;
        int size;
        int flags;
        static CPacketMark Of(const AVPacket* pkt)
        {
            return {pkt->stream_index, pkt->pts, pkt->dts, pkt->duration, pkt->size, pkt->flags};
        }
        bool operator==(const CPacketMark& o) const
        {
            return stream == o.stream && pts == o.pts && dts == o.dts && duration == o.duration &&
                   size == o.size && flags == o.flags;
        }
    };
    std::vector<CPacketMark> m_headMarks;
    bool m_bMarkingHead = false;
    // How the container goes back to its start in this file, once found.
    enum class StartMethod { kUnknown, kTimeSeek, kByteSeek, kReopen };
    StartMethod m_startMethod = StartMethod::kUnknown;
    // The demux thread's own (and m_csSource's while it reads): the library's
    // packets that a seek read ahead, to be read again; the packets that a
    // seek found and the pins get first; the next start of each stream whose
    // packets carry no time (the running sum of the durations).
    std::deque<AVPacket*> m_replay;
    std::deque<Packet*> m_held;
    std::vector<REFERENCE_TIME> m_rtNextStart;
    struct CTimelessKey {
        int stream;
        REFERENCE_TIME rtStart;
        int64_t pos;
    };
    // In the order of their times, at most kMaxTimelessKeys; under m_csSource.
    std::vector<CTimelessKey> m_timelessKeys;
    // Set once no way of positioning this file worked: seeks are refused.
    std::atomic<bool> m_bCannotSeek{false};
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
    // The rate of the segment under way (m_dRate when it started); written
    // by the demux thread, read by a stream switch.
    std::atomic<double> m_dSegmentRate{1.0};
    CAMEvent m_evFlushDone;
    // A seek to the key frame (AM_SEEKING_SeekToKeyFrame): the segment starts
    // there. Set with the request; the key frame the demux thread started
    // from, read once it has replied.
    std::atomic<bool> m_bNewSeekToKeyFrame{false};
    std::atomic<REFERENCE_TIME> m_rtKeyFrame{0};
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
    // The pins that the last seek has come through (a repeat comes through
    // another pin; a call through the filter itself is never a repeat).
    std::vector<const void*> m_lastSeekThrough;
    // The position the last seek started from, for AM_SEEKING_ReturnTime.
    REFERENCE_TIME m_rtReturned = 0;
    unsigned m_cEndsAtLastSeek = 0;
    // What FlushAndRequest found: the ends of stream delivered before any of
    // the new segment's could be; under the filter lock.
    unsigned m_cEndsAtFlushEnd = 0;
};
