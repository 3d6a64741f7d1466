// The filter object: construction, its interfaces, its pins and the state
// changes that start and end the demux and delivery threads.
#include "filter/orva_splitter.h"

#include <new>

#include "filter/ffmpeg_log.h"
#include "pins/output_pin.h"

CUnknown* WINAPI CORVASplitter::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr)
{
    return new (std::nothrow) CORVASplitter(pUnk, phr);
}

HRESULT CORVASplitter::CreateFilter(IBaseFilter** ppFilter)
{
    if (!ppFilter) {
        return E_POINTER;
    }
    *ppFilter = nullptr;
    HRESULT hr = S_OK;
    CUnknown* pUnk = CreateInstance(nullptr, &hr);
    if (!pUnk) {
        return E_OUTOFMEMORY;
    }
    pUnk->NonDelegatingAddRef();
    hr = pUnk->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(ppFilter));
    pUnk->NonDelegatingRelease();
    return hr;
}

CORVASplitter::CORVASplitter(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter(nullptr, pUnk, this, CLSID_ORVASplitter)
{
    // Formats register themselves in today's libavformat: nothing to call.
    m_pins.SetSeekingTarget(this);
    RouteFFmpegLogToDebugOutput();
    if (phr) {
        *phr = S_OK;
    }
}

CORVASplitter::~CORVASplitter()
{
    CAutoLock lock(this);
    if (m_State != State_Stopped) {
        // Released while paused or running: shut the threads down as Stop does.
        Stop();
    }
    CallWorker(kRequestExit);
    Close();
    m_State = State_Stopped;
    CloseInputFile();
}

STDMETHODIMP CORVASplitter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv) {
        return E_POINTER;
    }
    *ppv = nullptr;
    if (riid == IID_IFileSourceFilter) {
        return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    }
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

int CORVASplitter::GetPinCount()
{
    CAutoLock lock(this);
    return int(Pins().size());
}

CBasePin* CORVASplitter::GetPin(int n)
{
    CAutoLock lock(this);
    if (n >= 0 && n < GetPinCount()) {
        return Pins()[size_t(n)];
    }
    return nullptr;
}

STDMETHODIMP CORVASplitter::QueryVendorInfo(LPWSTR* /*pVendorInfo*/)
{
    return E_NOTIMPL;
}

void CORVASplitter::FlushAndRequest(DWORD request)
{
    BeginFlushPins(nullptr, false);
    RequestAndEndFlush(request, nullptr);
}

HRESULT CORVASplitter::BeginFlushPins(CORVAOutputPin* pWatched, bool bLeaveEnded)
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

HRESULT CORVASplitter::RequestAndEndFlush(DWORD request, CORVAOutputPin* pWatched)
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

STDMETHODIMP CORVASplitter::Stop()
{
    CAutoLock lock(this);
    m_lastSeek = CSeekRequest(); // a seek after a change of state is a seek of its own
    FlushAndRequest(kRequestExit);
    HRESULT hr = CBaseFilter::Stop();
    return FAILED(hr) ? hr : S_OK;
}

STDMETHODIMP CORVASplitter::Pause()
{
    CAutoLock lock(this);
    m_lastSeek = CSeekRequest();
    const FILTER_STATE before = m_State;
    HRESULT hr = CBaseFilter::Pause();
    // Without a file there is nothing to read, and no demux thread: it would
    // read a container that is not there.
    if (SUCCEEDED(hr) && before == State_Stopped && IsFileOpen() && !Create()) {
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

STDMETHODIMP CORVASplitter::Run(REFERENCE_TIME tStart)
{
    CAutoLock lock(this);
    m_lastSeek = CSeekRequest();
    HRESULT hr = CBaseFilter::Run(tStart);
    return FAILED(hr) ? hr : S_OK;
}
