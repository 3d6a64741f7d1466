// The DirectShow interfaces, with the methods in the order of the Windows SDK
// headers of mingw-w64: objects built on either side call each other through
// the same virtual tables.
#pragma once

#include "platform/linux/wintypes.h"
#include "platform/linux/com.h"
#include "platform/linux/dsstructs.h"

// Declares the abstract interfaces through which filters, pins, allocators, clocks and the filter
// graph call each other. The graph adds filters, walks their pins and connects them; connected
// pins then agree on an allocator, and media samples flow through IMemInputPin or are pulled
// through IAsyncReader. Slot positions follow from base class and declaration order, so inserting,
// removing or reordering a method breaks objects built against the other layout. The destructors
// are protected, so callers cannot delete through these pointers and give up a reference with
// Release instead. The forward declarations come first because the signatures refer to one another
// in circles.
interface IPersist;
interface IMediaFilter;
interface IBaseFilter;
interface IReferenceClock;
interface IEnumPins;
interface IPin;
interface IEnumMediaTypes;
interface IMemInputPin;
interface IMemAllocator;
interface IMediaSample;
interface IEnumFilters;
interface IFilterGraph;
interface IGraphBuilder;
interface IMediaControl;
interface IMediaEvent;
interface IMediaEventEx;
interface IMediaSeeking;
interface IFileSourceFilter;
interface IAMStreamSelect;
interface IAMMediaContent;
interface IAMOpenProgress;
interface IQualityControl;
interface IAMovieSetup;
interface IFilterMapper2;
interface IAsyncReader;
interface IMediaEventSink;
// Only named in IFilterMapper2's signatures.
interface IMoniker;
// Stays an incomplete type in this header: a pointer to it can be passed along, but calling a
// method on it, even Release, needs a full definition.
interface IEnumMoniker;

// GetClassID takes the slot right after IUnknown's three (index 3). Filters inherit it through
// IMediaFilter, so a method added here would shift the whole filter table.
interface IPersist : public IUnknown {
    STDMETHOD(GetClassID)(CLSID* pClassID) PURE;

protected:
    ~IPersist() = default;
};

// The reference time passed to Run is the moment stream time zero falls on: with tStart 50,000,000
// and the clock at 70,000,000, stream time is 20,000,000, or 2 seconds in 100 ns units. State
// changes may finish after the call returns, which is why GetState takes a timeout. A null clock
// in SetSyncSource means running without one.
interface IMediaFilter : public IPersist {
    STDMETHOD(Stop)() PURE;
    STDMETHOD(Pause)() PURE;
    STDMETHOD(Run)(REFERENCE_TIME tStart) PURE;
    STDMETHOD(GetState)(DWORD dwMilliSecsTimeout, FILTER_STATE* State) PURE;
    STDMETHOD(SetSyncSource)(IReferenceClock* pClock) PURE;
    STDMETHOD(GetSyncSource)(IReferenceClock** pClock) PURE;

protected:
    ~IMediaFilter() = default;
};

// Its own methods start at index 10, after three from IUnknown, one from IPersist and six from
// IMediaFilter. JoinFilterGraph receives a null graph when the filter is removed. A filter keeps
// the graph pointer without a reference, since the graph already holds the filter and a cycle
// would keep both alive. The graph pointer that QueryFilterInfo hands out does carry a reference,
// which the caller releases.
interface IBaseFilter : public IMediaFilter {
    STDMETHOD(EnumPins)(IEnumPins** ppEnum) PURE;
    STDMETHOD(FindPin)(LPCWSTR Id, IPin** ppPin) PURE;
    STDMETHOD(QueryFilterInfo)(FILTER_INFO* pInfo) PURE;
    STDMETHOD(JoinFilterGraph)(IFilterGraph* pGraph, LPCWSTR pName) PURE;
    STDMETHOD(QueryVendorInfo)(LPWSTR* pVendorInfo) PURE;

protected:
    ~IBaseFilter() = default;
};

// AdviseTime signals an event once, at baseTime plus streamTime: 50,000,000 plus 20,000,000 fires
// when the clock reads 70,000,000. AdvisePeriodic releases a semaphore at each period, so ticks
// are counted even if the waiter is slow, and goes on until Unadvise gets its cookie. The two
// handle kinds are not interchangeable.
interface IReferenceClock : public IUnknown {
    STDMETHOD(GetTime)(REFERENCE_TIME* pTime) PURE;
    STDMETHOD(AdviseTime)(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                          DWORD_PTR* pdwAdviseCookie) PURE;
    STDMETHOD(AdvisePeriodic)(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE hSemaphore,
                              DWORD_PTR* pdwAdviseCookie) PURE;
    STDMETHOD(Unadvise)(DWORD_PTR dwAdviseCookie) PURE;

protected:
    ~IReferenceClock() = default;
};

// Next reports S_FALSE when it delivers fewer pins than asked for, so a loop must test for S_OK
// and not merely for success. The pins delivered carry references that the caller releases.
interface IEnumPins : public IUnknown {
    STDMETHOD(Next)(ULONG cPins, IPin** ppPins, ULONG* pcFetched) PURE;
    STDMETHOD(Skip)(ULONG cPins) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumPins** ppEnum) PURE;

protected:
    ~IEnumPins() = default;
};

// Connect is called on the output pin, which in turn offers itself and a media type to the other
// pin through ReceiveConnection. QueryAccept answers a refusal with S_FALSE, which SUCCEEDED would
// take for a yes. EndOfStream, BeginFlush, EndFlush and NewSegment travel downstream, so they are
// called on input pins. The filter pointer returned in PIN_INFO carries a reference to release.
interface IPin : public IUnknown {
    STDMETHOD(Connect)(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) PURE;
    STDMETHOD(ReceiveConnection)(IPin* pConnector, const AM_MEDIA_TYPE* pmt) PURE;
    STDMETHOD(Disconnect)() PURE;
    STDMETHOD(ConnectedTo)(IPin** pPin) PURE;
    STDMETHOD(ConnectionMediaType)(AM_MEDIA_TYPE* pmt) PURE;
    STDMETHOD(QueryPinInfo)(PIN_INFO* pInfo) PURE;
    STDMETHOD(QueryDirection)(PIN_DIRECTION* pPinDir) PURE;
    STDMETHOD(QueryId)(LPWSTR* Id) PURE;
    STDMETHOD(QueryAccept)(const AM_MEDIA_TYPE* pmt) PURE;
    STDMETHOD(EnumMediaTypes)(IEnumMediaTypes** ppEnum) PURE;
    STDMETHOD(QueryInternalConnections)(IPin** apPin, ULONG* nPin) PURE;
    STDMETHOD(EndOfStream)() PURE;
    STDMETHOD(BeginFlush)() PURE;
    STDMETHOD(EndFlush)() PURE;
    STDMETHOD(NewSegment)(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) PURE;

protected:
    ~IPin() = default;
};

// Unlike the other enumerators here, Next hands out allocated structures and not interface
// pointers. The caller must free each structure and also the format block it points to.
interface IEnumMediaTypes : public IUnknown {
    STDMETHOD(Next)(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) PURE;
    STDMETHOD(Skip)(ULONG cMediaTypes) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumMediaTypes** ppEnum) PURE;

protected:
    ~IEnumMediaTypes() = default;
};

// The allocator is settled while the pins connect, before the first Receive. The output pin may
// use the one from GetAllocator or its own, and NotifyAllocator tells the input pin which was
// chosen. ReceiveCanBlock answers through S_OK and S_FALSE, so both answers pass SUCCEEDED.
interface IMemInputPin : public IUnknown {
    STDMETHOD(GetAllocator)(IMemAllocator** ppAllocator) PURE;
    STDMETHOD(NotifyAllocator)(IMemAllocator* pAllocator, BOOL bReadOnly) PURE;
    STDMETHOD(GetAllocatorRequirements)(ALLOCATOR_PROPERTIES* pProps) PURE;
    STDMETHOD(Receive)(IMediaSample* pSample) PURE;
    STDMETHOD(ReceiveMultiple)(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) PURE;
    STDMETHOD(ReceiveCanBlock)() PURE;

protected:
    ~IMemInputPin() = default;
};

// Properties are set while decommitted, and the values in pActual may differ from those requested,
// so callers must read them. GetBuffer can block until a sample is free; Decommit wakes such
// waiters with a failure, which lets a streaming thread stop. ReleaseBuffer is for the sample's
// final Release to call, not for ordinary users of the sample.
interface IMemAllocator : public IUnknown {
    STDMETHOD(SetProperties)(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) PURE;
    STDMETHOD(GetProperties)(ALLOCATOR_PROPERTIES* pProps) PURE;
    STDMETHOD(Commit)() PURE;
    STDMETHOD(Decommit)() PURE;
    STDMETHOD(GetBuffer)(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                         DWORD dwFlags) PURE;
    STDMETHOD(ReleaseBuffer)(IMediaSample* pBuffer) PURE;

protected:
    ~IMemAllocator() = default;
};

// GetSize and GetActualDataLength return the byte count itself and not an HRESULT: capacity and
// valid data respectively. The Is methods answer with S_OK or S_FALSE, so compare with S_OK.
// GetMediaType gives S_FALSE and a null type when the format has not changed since the previous
// sample. Setting a time through null pointers clears it.
interface IMediaSample : public IUnknown {
    STDMETHOD(GetPointer)(BYTE** ppBuffer) PURE;
    STDMETHOD_(LONG, GetSize)() PURE;
    STDMETHOD(GetTime)(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) PURE;
    STDMETHOD(SetTime)(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) PURE;
    STDMETHOD(IsSyncPoint)() PURE;
    STDMETHOD(SetSyncPoint)(BOOL bIsSyncPoint) PURE;
    STDMETHOD(IsPreroll)() PURE;
    STDMETHOD(SetPreroll)(BOOL bIsPreroll) PURE;
    STDMETHOD_(LONG, GetActualDataLength)() PURE;
    STDMETHOD(SetActualDataLength)(LONG lLen) PURE;
    STDMETHOD(GetMediaType)(AM_MEDIA_TYPE** ppMediaType) PURE;
    STDMETHOD(SetMediaType)(AM_MEDIA_TYPE* pMediaType) PURE;
    STDMETHOD(IsDiscontinuity)() PURE;
    STDMETHOD(SetDiscontinuity)(BOOL bDiscontinuity) PURE;
    STDMETHOD(GetMediaTime)(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) PURE;
    STDMETHOD(SetMediaTime)(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) PURE;

protected:
    ~IMediaSample() = default;
};

// Same calling pattern as IEnumPins, with references on the filters it delivers. Adding or
// removing filters can put an open enumerator out of step with the graph, after which it needs
// Reset.
interface IEnumFilters : public IUnknown {
    STDMETHOD(Next)(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) PURE;
    STDMETHOD(Skip)(ULONG cFilters) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumFilters** ppEnum) PURE;

protected:
    ~IEnumFilters() = default;
};

// ConnectDirect joins exactly the two pins given, with no filter placed between them. Disconnect
// acts on one pin only, so breaking a connection takes a call for each end.
interface IFilterGraph : public IUnknown {
    STDMETHOD(AddFilter)(IBaseFilter* pFilter, LPCWSTR pName) PURE;
    STDMETHOD(RemoveFilter)(IBaseFilter* pFilter) PURE;
    STDMETHOD(EnumFilters)(IEnumFilters** ppEnum) PURE;
    STDMETHOD(FindFilterByName)(LPCWSTR pName, IBaseFilter** ppFilter) PURE;
    STDMETHOD(ConnectDirect)(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) PURE;
    STDMETHOD(Reconnect)(IPin* ppin) PURE;
    STDMETHOD(Disconnect)(IPin* ppin) PURE;
    STDMETHOD(SetDefaultSyncSource)() PURE;

protected:
    ~IFilterGraph() = default;
};

// Extends the table from index 11, after IUnknown's three and IFilterGraph's eight methods.
// Connect and Render, unlike ConnectDirect, may add intermediate filters to the graph to reach a
// working chain.
interface IGraphBuilder : public IFilterGraph {
    STDMETHOD(Connect)(IPin* ppinOut, IPin* ppinIn) PURE;
    STDMETHOD(Render)(IPin* ppinOut) PURE;
    STDMETHOD(RenderFile)(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) PURE;
    STDMETHOD(AddSourceFilter)(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName, IBaseFilter** ppFilter) PURE;
    STDMETHOD(SetLogFile)(DWORD_PTR hFile) PURE;
    STDMETHOD(Abort)() PURE;
    STDMETHOD(ShouldOperationContinue)() PURE;

protected:
    ~IGraphBuilder() = default;
};

// Derives from IDispatch, so its first method sits at index 7. Run here takes no start time and is
// a different function from IMediaFilter's, whereas Stop and Pause have matching signatures: a
// class deriving from both interfaces overrides both versions with one body.
interface IMediaControl : public IDispatch {
    STDMETHOD(Run)() PURE;
    STDMETHOD(Pause)() PURE;
    STDMETHOD(Stop)() PURE;
    STDMETHOD(GetState)(LONG msTimeout, OAFilterState* pfs) PURE;
    STDMETHOD(RenderFile)(BSTR strFilename) PURE;
    STDMETHOD(AddSourceFilter)(BSTR strFilename, IDispatch** ppUnk) PURE;
    STDMETHOD(get_FilterCollection)(IDispatch** ppUnk) PURE;
    STDMETHOD(get_RegFilterCollection)(IDispatch** ppUnk) PURE;
    STDMETHOD(StopWhenReady)() PURE;

protected:
    ~IMediaControl() = default;
};

// Parameters from a successful GetEvent may hold strings or references, so each event is handed
// back to FreeEventParams with the same code and values. The handle from GetEventHandle belongs to
// the graph, and the caller must not close it.
interface IMediaEvent : public IDispatch {
    STDMETHOD(GetEventHandle)(OAEVENT* hEvent) PURE;
    STDMETHOD(GetEvent)(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout) PURE;
    STDMETHOD(WaitForCompletion)(LONG msTimeout, LONG* pEvCode) PURE;
    STDMETHOD(CancelDefaultHandling)(LONG lEvCode) PURE;
    STDMETHOD(RestoreDefaultHandling)(LONG lEvCode) PURE;
    STDMETHOD(FreeEventParams)(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) PURE;

protected:
    ~IMediaEvent() = default;
};

// Continues IMediaEvent's table at index 13, so a pointer to this interface also serves callers
// that know only the base. The window handle and instance data travel as integers wide enough for
// a pointer.
interface IMediaEventEx : public IMediaEvent {
    STDMETHOD(SetNotifyWindow)(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) PURE;
    STDMETHOD(SetNotifyFlags)(LONG lNoNotifyFlags) PURE;
    STDMETHOD(GetNotifyFlags)(LONG* lplNoNotifyFlags) PURE;

protected:
    ~IMediaEventEx() = default;
};

// Positions are in the current time format, 100 ns units by default, so 10,000,000 is one second;
// after SetTimeFormat the same numbers mean something else. In SetPositions the two flag words say
// whether each value is absolute, relative or to be ignored. CheckCapabilities uses its argument
// both ways: the caller's wanted bits go in and the supported ones come back.
interface IMediaSeeking : public IUnknown {
    STDMETHOD(GetCapabilities)(DWORD* pCapabilities) PURE;
    STDMETHOD(CheckCapabilities)(DWORD* pCapabilities) PURE;
    STDMETHOD(IsFormatSupported)(const GUID* pFormat) PURE;
    STDMETHOD(QueryPreferredFormat)(GUID* pFormat) PURE;
    STDMETHOD(GetTimeFormat)(GUID* pFormat) PURE;
    STDMETHOD(IsUsingTimeFormat)(const GUID* pFormat) PURE;
    STDMETHOD(SetTimeFormat)(const GUID* pFormat) PURE;
    STDMETHOD(GetDuration)(LONGLONG* pDuration) PURE;
    STDMETHOD(GetStopPosition)(LONGLONG* pStop) PURE;
    STDMETHOD(GetCurrentPosition)(LONGLONG* pCurrent) PURE;
    STDMETHOD(ConvertTimeFormat)(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                 const GUID* pSourceFormat) PURE;
    STDMETHOD(SetPositions)(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) PURE;
    STDMETHOD(GetPositions)(LONGLONG* pCurrent, LONGLONG* pStop) PURE;
    STDMETHOD(GetAvailable)(LONGLONG* pEarliest, LONGLONG* pLatest) PURE;
    STDMETHOD(SetRate)(double dRate) PURE;
    STDMETHOD(GetRate)(double* pdRate) PURE;
    STDMETHOD(GetPreroll)(LONGLONG* pllPreroll) PURE;

protected:
    ~IMediaSeeking() = default;
};

// GetCurFile returns a task-memory copy of the name that the caller frees with CoTaskMemFree,
// along with any format block placed in the media type.
interface IFileSourceFilter : public IUnknown {
    STDMETHOD(Load)(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) PURE;
    STDMETHOD(GetCurFile)(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) PURE;

protected:
    ~IFileSourceFilter() = default;
};

// A source's open in progress: how far it has got (total -1 when the size
// is not known yet) and a way to end it from another thread.
interface IAMOpenProgress : public IUnknown {
    STDMETHOD(QueryProgress)(LONGLONG* pllTotal, LONGLONG* pllCurrent) PURE;
    STDMETHOD(AbortOperation)() PURE;

protected:
    ~IAMOpenProgress() = default;
};

// Info takes a zero-based index, and its output pointers may be null for details the caller does
// not want. Strings, media types and objects it returns are the caller's to free or release.
interface IAMStreamSelect : public IUnknown {
    STDMETHOD(Count)(DWORD* pcStreams) PURE;
    STDMETHOD(Info)(LONG lIndex, AM_MEDIA_TYPE** ppmt, DWORD* pdwFlags, LCID* plcid, DWORD* pdwGroup,
                    WCHAR** ppszName, IUnknown** ppObject, IUnknown** ppUnk) PURE;
    STDMETHOD(Enable)(LONG lIndex, DWORD dwFlags) PURE;

protected:
    ~IAMStreamSelect() = default;
};

// The content's descriptive text, as Windows' ASF reader offers it; every
// property a BSTR that the caller frees.
interface IAMMediaContent : public IDispatch {
    STDMETHOD(get_AuthorName)(BSTR* pbstrAuthorName) PURE;
    STDMETHOD(get_Title)(BSTR* pbstrTitle) PURE;
    STDMETHOD(get_Rating)(BSTR* pbstrRating) PURE;
    STDMETHOD(get_Description)(BSTR* pbstrDescription) PURE;
    STDMETHOD(get_Copyright)(BSTR* pbstrCopyright) PURE;
    STDMETHOD(get_BaseURL)(BSTR* pbstrBaseURL) PURE;
    STDMETHOD(get_LogoURL)(BSTR* pbstrLogoURL) PURE;
    STDMETHOD(get_LogoIconURL)(BSTR* pbstrLogoURL) PURE;
    STDMETHOD(get_WatermarkURL)(BSTR* pbstrWatermarkURL) PURE;
    STDMETHOD(get_MoreInfoURL)(BSTR* pbstrMoreInfoURL) PURE;
    STDMETHOD(get_MoreInfoBannerImage)(BSTR* pbstrMoreInfoBannerImage) PURE;
    STDMETHOD(get_MoreInfoBannerURL)(BSTR* pbstrMoreInfoBannerURL) PURE;
    STDMETHOD(get_MoreInfoText)(BSTR* pbstrMoreInfoText) PURE;

protected:
    ~IAMMediaContent() = default;
};

// Quality is passed by value, so its size and layout are part of the binary contract just as the
// method order is. A renderer reports lateness through Notify, and the message passes upstream
// until a filter acts on it; SetSink redirects it to another receiver.
interface IQualityControl : public IUnknown {
    STDMETHOD(Notify)(IBaseFilter* pSelf, Quality q) PURE;
    STDMETHOD(SetSink)(IQualityControl* piqc) PURE;

protected:
    ~IQualityControl() = default;
};

// Lets a filter object write and remove its own registration, so a caller need not know its pins
// or merit.
interface IAMovieSetup : public IUnknown {
    STDMETHOD(Register)() PURE;
    STDMETHOD(Unregister)() PURE;

protected:
    ~IAMovieSetup() = default;
};

// An entry is found again only by the same category and instance used to register it: one
// registered with a null instance is stored under its CLSID and must be unregistered that way. In
// EnumMatchingFilters the type counts are pairs of major type and subtype, so cInputTypes of 2
// means pInputTypes points to four GUIDs.
interface IFilterMapper2 : public IUnknown {
    STDMETHOD(CreateCategory)(REFCLSID clsidCategory, DWORD dwCategoryMerit, LPCWSTR Description) PURE;
    STDMETHOD(UnregisterFilter)(const CLSID* pclsidCategory, LPCOLESTR szInstance, REFCLSID Filter) PURE;
    STDMETHOD(RegisterFilter)(REFCLSID clsidFilter, LPCWSTR Name, IMoniker** ppMoniker, const CLSID* pclsidCategory,
                              LPCOLESTR szInstance, const REGFILTER2* prf2) PURE;
    STDMETHOD(EnumMatchingFilters)(IEnumMoniker** ppEnum, DWORD dwFlags, BOOL bExactMatch, DWORD dwMerit,
                                   BOOL bInputNeeded, DWORD cInputTypes, const GUID* pInputTypes,
                                   const REGPINMEDIUM* pMedIn, const CLSID* pPinCategoryIn, BOOL bRender,
                                   BOOL bOutputNeeded, DWORD cOutputTypes, const GUID* pOutputTypes,
                                   const REGPINMEDIUM* pMedOut, const CLSID* pPinCategoryOut) PURE;

protected:
    ~IFilterMapper2() = default;
};

// The graph's side of the events: a filter posts what the application is to
// hear (EC_ERRORABORT, and a renderer's EC_COMPLETE) through it.
interface IMediaEventSink : public IUnknown {
    STDMETHOD(Notify)(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) PURE;

protected:
    ~IMediaEventSink() = default;
};

// A pull-mode source's byte reader, offered on its output pin. Positions of
// requested samples are byte offsets times 10,000,000 in the sample times.
interface IAsyncReader : public IUnknown {
    STDMETHOD(RequestAllocator)(IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps,
                                IMemAllocator** ppActual) PURE;
    STDMETHOD(Request)(IMediaSample* pSample, DWORD_PTR dwUser) PURE;
    STDMETHOD(WaitForNext)(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser) PURE;
    STDMETHOD(SyncReadAligned)(IMediaSample* pSample) PURE;
    STDMETHOD(SyncRead)(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) PURE;
    STDMETHOD(Length)(LONGLONG* pTotal, LONGLONG* pAvailable) PURE;
    STDMETHOD(BeginFlush)() PURE;
    STDMETHOD(EndFlush)() PURE;

protected:
    ~IAsyncReader() = default;
};
