// The shared filter object: its interfaces, its pins, opening and closing the
// core, and the state changes that start and end the demux and delivery
// threads.
#include "filter/demux_filter.h"

#include "filter/ffmpeg_log.h"
#include "pins/output_pin.h"

CDemuxFilter::CDemuxFilter(LPUNKNOWN pUnk, REFCLSID clsid)
    : CBaseFilter(nullptr, pUnk, this, clsid),
      m_demuxer(&m_pins.Pool()),
      m_seeking(this, this),
      m_chapters(&m_demuxer),
      m_content(&m_demuxer),
      m_streamSelection(&m_demuxer, &m_seeking, this)
{
    // Formats register themselves in today's libavformat: nothing to call.
    m_pins.SetSeekingTarget(this);
    RouteFFmpegLogToDebugOutput();
}

CDemuxFilter::~CDemuxFilter()
{
    CAutoLock lock(this);
    if (m_State != State_Stopped) {
        // Released while paused or running: shut the threads down as Stop does.
        Stop();
    }
    CallWorker(kRequestExit);
    Close();
    m_State = State_Stopped;
    CloseSource();
    m_retiredPins.clear();
}

STDMETHODIMP CDemuxFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv) {
        return E_POINTER;
    }
    *ppv = nullptr;
    if (riid == IID_IMediaSeeking) {
        return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    }
    if (riid == IID_IAMStreamSelect) {
        return GetInterface(static_cast<IAMStreamSelect*>(this), ppv);
    }
    if (riid == IID_IAMExtendedSeeking) {
        return GetInterface(static_cast<IAMExtendedSeeking*>(this), ppv);
    }
    if (riid == IID_IKeyFrameInfo) {
        return GetInterface(static_cast<IKeyFrameInfo*>(this), ppv);
    }
    if (riid == IID_IAMMediaContent) {
        return GetInterface(static_cast<IAMMediaContent*>(this), ppv);
    }
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int CDemuxFilter::GetPinCount()
{
    CAutoLock lock(this);
    return FrontPinCount() + int(Pins().size());
}

CBasePin* CDemuxFilter::GetPin(int n)
{
    CAutoLock lock(this);
    const int cFront = FrontPinCount();
    if (n >= 0 && n < cFront) {
        return GetFrontPin(n);
    }
    if (n >= cFront && n < GetPinCount()) {
        return Pins()[size_t(n - cFront)];
    }
    return nullptr;
}

STDMETHODIMP CDemuxFilter::QueryVendorInfo(LPWSTR* /*pVendorInfo*/)
{
    return E_NOTIMPL;
}

HRESULT CDemuxFilter::OpenSource(const WCHAR* pszFileName)
{
    CAutoLock lock(this);
    if (m_State != State_Stopped) {
        return VFW_E_NOT_STOPPED;
    }
    if (IsSourceOpen()) {
        return E_UNEXPECTED;
    }
    const HRESULT hr = m_demuxer.OpenFile(pszFileName);
    return FAILED(hr) ? hr : OpenCore();
}

HRESULT CDemuxFilter::OpenSource(AVIOContext* pb, CSecondReader* pSecond)
{
    CAutoLock lock(this);
    if (m_State != State_Stopped) {
        return VFW_E_NOT_STOPPED;
    }
    if (IsSourceOpen()) {
        return E_UNEXPECTED;
    }
    const HRESULT hr = m_demuxer.OpenCustomIO(pb, pSecond);
    return FAILED(hr) ? hr : OpenCore();
}

HRESULT CDemuxFilter::OpenCore()
{
    m_seeking.Reset(m_demuxer.ContainerDuration(), m_demuxer.IsLive());
    const HRESULT hr = CreateOutputPins();
    if (FAILED(hr)) {
        // No file rather than one with a pin missing. The pins were made
        // under the filter lock, which the open holds: nobody has seen them.
        DeleteOutputPins(false);
        m_demuxer.Close();
        return hr;
    }
    return S_OK;
}

HRESULT CDemuxFilter::CloseSource()
{
    CAutoLock lock(this);
    if (m_State != State_Stopped) {
        return VFW_E_NOT_STOPPED;
    }
    // Stopped, no demux thread reads: the core closes first, as it always has.
    m_demuxer.Close();
    DeleteOutputPins(true);
    return S_OK;
}

void CDemuxFilter::FlushAndRequest(DWORD request)
{
    BeginFlushPins(nullptr, false);
    RequestAndEndFlush(request, nullptr);
}

unsigned CDemuxFilter::FlushAndSeek()
{
    FlushAndRequest(kRequestSeek);
    return m_cEndsAtFlushEnd;
}

HRESULT CDemuxFilter::BeginFlushPins(CORVAOutputPin* pWatched, bool bLeaveEnded)
{
    // The begin-flush frees a demux thread that waits for queue space and keeps
    // the pins from taking stale packets; the end of flush waits for the reply.
    m_pins.BeginFlush();
    HRESULT hrWatched = S_OK;
    for (CORVAOutputPin* pin : Pins()) {
        if (bLeaveEnded && pin != pWatched && pin->IsLeftEnded()) {
            continue;
        }
        const HRESULT hr = pin->DeliverBeginFlush();
        if (pin == pWatched) {
            hrWatched = hr;
        }
    }
    return hrWatched;
}

HRESULT CDemuxFilter::RequestAndEndFlush(DWORD request, CORVAOutputPin* pWatched)
{
    // E_FAIL without a demux thread, which is fine for a caller that does
    // not watch.
    HRESULT hrFirst = HRESULT(CallWorker(request));
    if (request == kRequestExit) {
        JoinEndedThread();
    }
    for (CORVAOutputPin* pin : Pins()) {
        if (pin->IsLeftEnded()) {
            continue;
        }
        const HRESULT hr = pin->DeliverEndFlush();
        if (pin == pWatched && SUCCEEDED(hrFirst) && FAILED(hr)) {
            hrFirst = hr;
        }
    }
    // Every end of stream of the segment flushed has gone downstream or been
    // dropped; those of the next segment come once the demux thread goes on.
    m_cEndsAtFlushEnd = m_pins.EndsDelivered();
    m_pins.EndFlush();
    m_evFlushDone.Set();
    return hrFirst;
}

STDMETHODIMP CDemuxFilter::Stop()
{
    CAutoLock lock(this);
    m_seeking.ForgetLastSeek(); // a seek after a change of state is a seek of its own
    if (m_demuxer.IsNetwork()) {
        // A network read may wait for data that never comes: the flush has
        // begun, so the demux thread takes the ended read for the stop it is.
        BeginFlushPins(nullptr, false);
        m_demuxer.Interrupt().StopReads();
        RequestAndEndFlush(kRequestExit, nullptr);
        m_demuxer.Interrupt().ResumeReads();
    } else {
        FlushAndRequest(kRequestExit);
    }
    HRESULT hr = CBaseFilter::Stop();
    return FAILED(hr) ? hr : S_OK;
}

STDMETHODIMP CDemuxFilter::Pause()
{
    CAutoLock lock(this);
    m_seeking.ForgetLastSeek();
    const FILTER_STATE before = m_State;
    HRESULT hr = CBaseFilter::Pause();
    // Without a file there is nothing to read, and no demux thread: it would
    // read a container that is not there.
    if (SUCCEEDED(hr) && before == State_Stopped && IsSourceOpen() && !Create()) {
        hr = E_OUTOFMEMORY; // no demux thread: nothing would be read
    }
    if (FAILED(hr)) {
        if (before == State_Stopped) {
            // The pins that became active before the failure end their
            // delivery threads again; the filter stays stopped.
            for (CORVAOutputPin* pin : Pins()) {
                if (pin->IsConnected()) {
                    pin->Inactive();
                }
            }
            m_State = State_Stopped;
        }
        return hr;
    }
    return S_OK;
}

STDMETHODIMP CDemuxFilter::Run(REFERENCE_TIME tStart)
{
    CAutoLock lock(this);
    m_seeking.ForgetLastSeek();
    HRESULT hr = CBaseFilter::Run(tStart);
    return FAILED(hr) ? hr : S_OK;
}
