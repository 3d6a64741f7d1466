/*
 * Connects a pin to its peer, then carries samples and stream events between the two. A connection
 * starts in an output pin's Connect: AgreeMediaType and TryMediaTypes choose candidate types, and
 * AttemptConnection tries one, recording the peer, calling its ReceiveConnection and ending in
 * CompleteConnect, where the output pin settles the allocator. A failed attempt is undone through
 * BreakConnect so that the next candidate finds the pin unconnected. m_Connected holds a counted
 * reference and doubles as the connected flag. Once connected, Active has to commit the allocator
 * before buffers can be fetched, and Inactive decommits it again.
 */
#include "platform/base/basepin.h"

#include <new>

#include "platform/base/enummediatypes.h"
#include "platform/base/memallocator.h"

namespace {

// A peer's enumerator that never ends must not hold a connection forever.
constexpr int kMaxTypesTried = 1024;
constexpr LONG kInitialTypeVersion = 1;
constexpr double kNormalRate = 1.0;

// Failures that mean only "not this type": a later, more telling failure is
// reported instead.
bool IsPlainRefusal(HRESULT hr)
{
    // If one candidate fails with VFW_E_NO_ALLOCATOR and the next with VFW_E_TYPE_NOT_ACCEPTED,
    // the callers report VFW_E_NO_ALLOCATOR, because the second code is filtered out here.
    return hr == E_FAIL || hr == E_INVALIDARG || hr == VFW_E_TYPE_NOT_ACCEPTED ||
        hr == VFW_E_NO_ACCEPTABLE_TYPES;
}

HRESULT CreateMemoryAllocator(IMemAllocator** ppAlloc)
{
#ifndef _WIN32
    // The class has to be registered before CoCreateInstance looks it up. Repeated calls are
    // cheap, since the registration result is kept in a static.
    KitRegisterBuiltinAllocator();
#endif
    return CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                            reinterpret_cast<void**>(ppAlloc));
}

}  // namespace

// ---- CBasePin ---------------------------------------------------------------

CBasePin::CBasePin(LPCWSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName,
                   PIN_DIRECTION dir)
    : CUnknown(pObjectName, nullptr, phr), m_strName(pName != nullptr ? pName : OLESTR("")),
      m_Connected(nullptr), m_dir(dir), m_pLock(pLock), m_bRunTimeError(FALSE),
      m_bCanReconnectWhenActive(FALSE), m_bTryMyTypesFirst(FALSE), m_pFilter(pFilter), m_pQSink(nullptr),
      m_TypeVersion(kInitialTypeVersion), m_tStart(0), m_tStop(0), m_dRate(kNormalRate)
{
}

CBasePin::~CBasePin()
{
    // A BreakConnect call here would reach only this class's version, as derived parts are already
    // destroyed; each class therefore drops its own references in its destructor.
    if (m_Connected != nullptr)
        m_Connected->Release();
}

STDMETHODIMP CBasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (IsEqualIID(riid, IID_IPin))
        return GetInterface(static_cast<IPin*>(this), ppv);
    if (IsEqualIID(riid, IID_IQualityControl))
        return GetInterface(static_cast<IQualityControl*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CBasePin::NonDelegatingAddRef()
{
    // Holding a pin interface keeps the whole filter alive, and releasing the last one can end the
    // filter. The pin is not deleted through its own count.
    return m_pFilter->AddRef();
}

STDMETHODIMP_(ULONG) CBasePin::NonDelegatingRelease()
{
    return m_pFilter->Release();
}

LONG CBasePin::GetMediaTypeVersion()
{
    return m_TypeVersion;
}

void CBasePin::IncrementTypeVersion()
{
    InterlockedIncrement(&m_TypeVersion);
}

HRESULT CBasePin::Active()
{
    return S_OK;
}

HRESULT CBasePin::Inactive()
{
    // The error lasts until the stream stops. If it stayed set, CheckStreaming would go on
    // refusing samples after the next start.
    m_bRunTimeError = FALSE;
    return S_OK;
}

HRESULT CBasePin::Run(REFERENCE_TIME)
{
    return S_OK;
}

HRESULT CBasePin::SetMediaType(const CMediaType* pmt)
{
    return m_mt.Set(*pmt);
}

HRESULT CBasePin::CheckConnect(IPin* pPin)
{
    PIN_DIRECTION dir = PINDIR_INPUT;
    const HRESULT hr = pPin->QueryDirection(&dir);
    if (FAILED(hr))
        return hr;
    return dir == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::BreakConnect()
{
    return S_OK;
}

HRESULT CBasePin::CompleteConnect(IPin*)
{
    return S_OK;
}

HRESULT CBasePin::GetMediaType(int, CMediaType*)
{
    return E_UNEXPECTED;
}

// Tries one type with m_pLock already held by Connect. The peer and the type are recorded before
// ReceiveConnection, so the peer finds them in place if it queries this pin during that call.
HRESULT CBasePin::AttemptConnection(IPin* pReceivePin, const CMediaType* pmt)
{
    HRESULT hr = CheckConnect(pReceivePin);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    hr = CheckMediaType(pmt);
    if (hr == S_OK) {
        m_Connected = pReceivePin;
        m_Connected->AddRef();
        hr = SetMediaType(pmt);
        if (SUCCEEDED(hr)) {
            hr = pReceivePin->ReceiveConnection(static_cast<IPin*>(this), pmt);
            if (SUCCEEDED(hr)) {
                hr = CompleteConnect(pReceivePin);
                if (SUCCEEDED(hr))
                    return hr;
                // The peer has already recorded the connection. Without this call it would answer
                // the next candidate with VFW_E_ALREADY_CONNECTED.
                pReceivePin->Disconnect();
            }
        }
    } else if (SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG) {
        // Only S_OK accepts a type. An S_FALSE passed on unchanged would look like a finished
        // connection to callers that test SUCCEEDED.
        hr = VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Needed even when only the type was refused: the output pin's CheckConnect took a reference
    // in m_pInputPin, which the next attempt would overwrite. It runs before m_Connected is
    // released, so an override can still reach the peer.
    BreakConnect();
    if (m_Connected != nullptr) {
        m_Connected->Release();
        m_Connected = nullptr;
    }
    return hr;
}

// Offers the enumerator's types one by one until an attempt succeeds. Otherwise it returns the
// last telling failure, or VFW_E_NO_ACCEPTABLE_TYPES if there was none or the list was empty.
HRESULT CBasePin::TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum)
{
    HRESULT hr = pEnum->Reset();
    if (FAILED(hr))
        return hr;
    HRESULT hrFailure = VFW_E_NO_ACCEPTABLE_TYPES;
    for (int i = 0; i < kMaxTypesTried; i++) {
        AM_MEDIA_TYPE* pMediaType = nullptr;
        ULONG cFetched = 0;
        hr = pEnum->Next(1, &pMediaType, &cFetched);
        if (hr != S_OK || cFetched != 1) {
            DeleteMediaType(pMediaType);
            break;
        }
        if (pMediaType == nullptr)
            continue;
        // Take over the enumerator's copy rather than copying it again.
        CMediaType candidate;
        static_cast<AM_MEDIA_TYPE&>(candidate) = *pMediaType;
        // Only the outer structure is freed. The format block now belongs to candidate, and
        // DeleteMediaType would free it while candidate still points to it.
        CoTaskMemFree(pMediaType);
        // A partial type works as a filter: with only the major type set to video, video
        // candidates of each subtype pass and audio ones are skipped.
        if (pmt != nullptr && !candidate.MatchesPartial(pmt))
            continue;
        hr = AttemptConnection(pReceivePin, &candidate);
        if (SUCCEEDED(hr))
            return hr;
        if (!IsPlainRefusal(hr))
            hrFailure = hr;
    }
    return hrFailure;
}

HRESULT CBasePin::AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt)
{
    // A complete type leaves nothing to negotiate, so it gets a single attempt and neither pin's
    // list is read.
    if (pmt != nullptr && !pmt->IsPartiallySpecified())
        return AttemptConnection(pReceivePin, pmt);

    HRESULT hrFailure = VFW_E_NO_ACCEPTABLE_TYPES;
    // With m_bTryMyTypesFirst FALSE, pass 0 compares true with false and takes the peer's list;
    // pass 1 compares false with false and takes this pin's own. With TRUE the order is swapped.
    for (int pass = 0; pass < 2; pass++) {
        // The peer's types first unless this pin prefers its own.
        const bool bOwnTypes = (pass == 0) == (m_bTryMyTypesFirst != FALSE);
        IEnumMediaTypes* pEnum = nullptr;
        HRESULT hr = bOwnTypes ? EnumMediaTypes(&pEnum) : pReceivePin->EnumMediaTypes(&pEnum);
        // A side that gives no enumerator does not end the negotiation; the other side's list
        // still gets its turn.
        if (FAILED(hr) || pEnum == nullptr)
            continue;
        hr = TryMediaTypes(pReceivePin, pmt, pEnum);
        pEnum->Release();
        if (SUCCEEDED(hr))
            return hr;
        if (!IsPlainRefusal(hr))
            hrFailure = hr;
    }
    return hrFailure;
}

STDMETHODIMP CBasePin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt)
{
    CheckPointer(pReceivePin, E_POINTER);
    // The lock stays held through the whole negotiation, so another thread cannot connect this pin
    // between the tests below and the moment m_Connected is set.
    CAutoLock lock(m_pLock);
    if (m_Connected != nullptr)
        return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped() && !m_bCanReconnectWhenActive)
        return VFW_E_NOT_STOPPED;
    if (pmt == nullptr)
        return AgreeMediaType(pReceivePin, nullptr);
    HRESULT hr = S_OK;
    const CMediaType wanted(*pmt, &hr);
    if (FAILED(hr))
        return hr;
    return AgreeMediaType(pReceivePin, &wanted);
}

// The peer's half of AttemptConnection: it judges the one type offered and never searches for
// another. A refusal sends the connecting pin on to its next candidate.
STDMETHODIMP CBasePin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt)
{
    CheckPointer(pConnector, E_POINTER);
    CheckPointer(pmt, E_POINTER);
    CAutoLock lock(m_pLock);
    if (m_Connected != nullptr)
        return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped() && !m_bCanReconnectWhenActive)
        return VFW_E_NOT_STOPPED;

    HRESULT hr = CheckConnect(pConnector);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    const CMediaType offered(*pmt, &hr);
    if (SUCCEEDED(hr))
        hr = CheckMediaType(&offered);
    if (hr != S_OK) {
        BreakConnect();
        return SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG ? VFW_E_TYPE_NOT_ACCEPTED : hr;
    }
    m_Connected = pConnector;
    m_Connected->AddRef();
    hr = SetMediaType(&offered);
    if (SUCCEEDED(hr))
        hr = CompleteConnect(pConnector);
    if (SUCCEEDED(hr))
        return S_OK;
    m_Connected->Release();
    m_Connected = nullptr;
    // An override of BreakConnect must cope with a null m_Connected: it is already cleared here,
    // and not yet set on the refusals above.
    BreakConnect();
    return hr;
}

STDMETHODIMP CBasePin::Disconnect()
{
    CAutoLock lock(m_pLock);
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    // DisconnectInternal takes m_pLock a second time, so the lock has to allow re-entry by the
    // same thread.
    return DisconnectInternal();
}

// Undoes this end only. The peer is not told and keeps its side until its own Disconnect is
// called.
HRESULT CBasePin::DisconnectInternal()
{
    CAutoLock lock(m_pLock);
    if (m_Connected == nullptr)
        return S_FALSE;
    const HRESULT hr = BreakConnect();
    // When BreakConnect fails the pin still counts as connected, so the call can be repeated.
    if (FAILED(hr))
        return hr;
    m_Connected->Release();
    m_Connected = nullptr;
    return S_OK;
}

STDMETHODIMP CBasePin::ConnectedTo(IPin** pPin)
{
    CheckPointer(pPin, E_POINTER);
    CAutoLock lock(m_pLock);
    *pPin = m_Connected;
    if (m_Connected == nullptr)
        return VFW_E_NOT_CONNECTED;
    m_Connected->AddRef();
    return S_OK;
}

STDMETHODIMP CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt)
{
    CheckPointer(pmt, E_POINTER);
    CAutoLock lock(m_pLock);
    // Disconnecting does not clear m_mt here, so the connection is tested first; otherwise the
    // type of an earlier connection would be reported.
    if (m_Connected == nullptr) {
        *pmt = AM_MEDIA_TYPE{};
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(pmt, &m_mt);
}

STDMETHODIMP CBasePin::QueryPinInfo(PIN_INFO* pInfo)
{
    CheckPointer(pInfo, E_POINTER);
    // The caller receives a counted reference and must release pFilter.
    pInfo->pFilter = m_pFilter;
    if (m_pFilter != nullptr)
        m_pFilter->AddRef();
    // One place is kept for the terminator, which copy does not write. With the 128-character
    // achName, a name of 200 characters is cut to 127.
    const size_t cchMax = sizeof(pInfo->achName) / sizeof(pInfo->achName[0]) - 1;
    const size_t cch = m_strName.size() < cchMax ? m_strName.size() : cchMax;
    m_strName.copy(pInfo->achName, cch);
    pInfo->achName[cch] = 0;
    pInfo->dir = m_dir;
    return S_OK;
}

STDMETHODIMP CBasePin::QueryDirection(PIN_DIRECTION* pPinDir)
{
    CheckPointer(pPinDir, E_POINTER);
    *pPinDir = m_dir;
    return S_OK;
}

STDMETHODIMP CBasePin::QueryId(LPWSTR* Id)
{
    CheckPointer(Id, E_POINTER);
    // The id is the full pin name, not cut as in QueryPinInfo. With two-byte characters "In" takes
    // (2 + 1) * 2 = 6 bytes. The caller frees the block with CoTaskMemFree.
    const size_t cb = (m_strName.size() + 1) * sizeof(WCHAR);
    *Id = static_cast<LPWSTR>(CoTaskMemAlloc(cb));
    if (*Id == nullptr)
        return E_OUTOFMEMORY;
    m_strName.copy(*Id, m_strName.size());
    (*Id)[m_strName.size()] = 0;
    return S_OK;
}

STDMETHODIMP CBasePin::QueryAccept(const AM_MEDIA_TYPE* pmt)
{
    CheckPointer(pmt, E_POINTER);
    HRESULT hr = S_OK;
    const CMediaType proposed(*pmt, &hr);
    if (SUCCEEDED(hr))
        hr = CheckMediaType(&proposed);
    // A failure to copy the type also ends up as S_FALSE, so callers see "not accepted" rather
    // than an error code.
    return FAILED(hr) ? S_FALSE : hr;
}

STDMETHODIMP CBasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum)
{
    CheckPointer(ppEnum, E_POINTER);
    auto* pEnum = new (std::nothrow) CEnumMediaTypes(this, nullptr);
    *ppEnum = pEnum;
    if (pEnum == nullptr)
        return E_OUTOFMEMORY;
    pEnum->AddRef();
    return S_OK;
}

STDMETHODIMP CBasePin::QueryInternalConnections(IPin**, ULONG*)
{
    // By the IPin convention this answer means that each input pin of the filter feeds each output
    // pin.
    return E_NOTIMPL;
}

STDMETHODIMP CBasePin::EndOfStream()
{
    return S_OK;
}

STDMETHODIMP CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    // The segment is only recorded. A filter with outputs has to pass it on itself through
    // DeliverNewSegment.
    m_tStart = tStart;
    m_tStop = tStop;
    m_dRate = dRate;
    return S_OK;
}

STDMETHODIMP CBasePin::Notify(IBaseFilter*, Quality)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBasePin::SetSink(IQualityControl* piqc)
{
    CAutoLock lock(m_pLock);
    // No reference is added, so the sink's lifetime is left to the caller.
    m_pQSink = piqc;
    return S_OK;
}

// ---- CBaseOutputPin ---------------------------------------------------------

CBaseOutputPin::CBaseOutputPin(LPCWSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                               LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_OUTPUT), m_pAllocator(nullptr),
      m_pInputPin(nullptr)
{
}

CBaseOutputPin::~CBaseOutputPin()
{
    if (m_pAllocator != nullptr) {
        m_pAllocator->Decommit();
        m_pAllocator->Release();
    }
    if (m_pInputPin != nullptr)
        m_pInputPin->Release();
}

// Tries the downstream allocator first, then one from InitAllocator. On success the caller owns
// the reference in ppAlloc; on failure the pointer is null.
HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc)
{
    CheckPointer(ppAlloc, E_POINTER);
    *ppAlloc = nullptr;
    CheckPointer(pPin, E_POINTER);
    ALLOCATOR_PROPERTIES request = {};
    // The result may be ignored: CBaseInputPin answers E_NOTIMPL, which leaves the request zeroed.
    pPin->GetAllocatorRequirements(&request);
    // An alignment of 0 is not a valid allocator property; 1 means no special alignment.
    if (request.cbAlign == 0)
        request.cbAlign = 1;

    HRESULT hr = pPin->GetAllocator(ppAlloc);
    if (SUCCEEDED(hr) && *ppAlloc != nullptr) {
        // Each try starts from a fresh copy, so sizes changed by DecideBufferSize for the first
        // allocator do not reach the second.
        ALLOCATOR_PROPERTIES props = request;
        hr = DecideBufferSize(*ppAlloc, &props);
        if (SUCCEEDED(hr))
            hr = pPin->NotifyAllocator(*ppAlloc, FALSE);
        if (SUCCEEDED(hr))
            return S_OK;
    }
    if (*ppAlloc != nullptr) {
        (*ppAlloc)->Release();
        *ppAlloc = nullptr;
    }

    hr = InitAllocator(ppAlloc);
    if (SUCCEEDED(hr) && *ppAlloc != nullptr) {
        ALLOCATOR_PROPERTIES props = request;
        hr = DecideBufferSize(*ppAlloc, &props);
        if (SUCCEEDED(hr))
            hr = pPin->NotifyAllocator(*ppAlloc, FALSE);
        if (SUCCEEDED(hr))
            return S_OK;
    } else if (SUCCEEDED(hr)) {
        // Success without an allocator must become a failure, or CompleteConnect would report a
        // connection that has no buffers.
        hr = VFW_E_NO_ALLOCATOR;
    }
    if (*ppAlloc != nullptr) {
        (*ppAlloc)->Release();
        *ppAlloc = nullptr;
    }
    return hr;
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                          REFERENCE_TIME* pEndTime, DWORD dwFlags)
{
    CheckPointer(ppSample, E_POINTER);
    if (m_pAllocator == nullptr) {
        *ppSample = nullptr;
        return E_NOINTERFACE;
    }
    return m_pAllocator->GetBuffer(ppSample, pStartTime, pEndTime, dwFlags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* pSample)
{
    if (m_pInputPin == nullptr)
        return VFW_E_NOT_CONNECTED;
    return m_pInputPin->Receive(pSample);
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** ppAlloc)
{
    return CreateMemoryAllocator(ppAlloc);
}

// Stream events travel through the peer's IPin in m_Connected, while samples go through its
// IMemInputPin in m_pInputPin.
HRESULT CBaseOutputPin::DeliverEndOfStream()
{
    if (m_Connected == nullptr)
        return VFW_E_NOT_CONNECTED;
    return m_Connected->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush()
{
    if (m_Connected == nullptr)
        return VFW_E_NOT_CONNECTED;
    return m_Connected->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush()
{
    if (m_Connected == nullptr)
        return VFW_E_NOT_CONNECTED;
    return m_Connected->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    if (m_Connected == nullptr)
        return VFW_E_NOT_CONNECTED;
    return m_Connected->NewSegment(tStart, tStop, dRate);
}

HRESULT CBaseOutputPin::CheckConnect(IPin* pPin)
{
    HRESULT hr = CBasePin::CheckConnect(pPin);
    if (FAILED(hr))
        return hr;
    // The reference is kept until BreakConnect. CompleteConnect relies on it, so CheckConnect has
    // to run first.
    hr = pPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&m_pInputPin));
    if (FAILED(hr)) {
        m_pInputPin = nullptr;
        return hr;
    }
    return S_OK;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin*)
{
    return DecideAllocator(m_pInputPin, &m_pAllocator);
}

HRESULT CBaseOutputPin::BreakConnect()
{
    if (m_pAllocator != nullptr) {
        // Decommitting first wakes a thread waiting in GetBuffer. If it fails, nothing has been
        // released yet.
        const HRESULT hr = m_pAllocator->Decommit();
        if (FAILED(hr))
            return hr;
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    if (m_pInputPin != nullptr) {
        m_pInputPin->Release();
        m_pInputPin = nullptr;
    }
    return S_OK;
}

HRESULT CBaseOutputPin::Active()
{
    if (m_pAllocator == nullptr)
        return VFW_E_NO_ALLOCATOR;
    // GetBuffer fails on an allocator that is not committed, so this must precede the first
    // GetDeliveryBuffer.
    return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive()
{
    m_bRunTimeError = FALSE;
    if (m_pAllocator == nullptr)
        return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Decommit();
}

STDMETHODIMP CBaseOutputPin::EndOfStream()
{
    return E_UNEXPECTED;
}

STDMETHODIMP CBaseOutputPin::BeginFlush()
{
    return E_UNEXPECTED;
}

STDMETHODIMP CBaseOutputPin::EndFlush()
{
    return E_UNEXPECTED;
}

// ---- CBaseInputPin ----------------------------------------------------------

CBaseInputPin::CBaseInputPin(LPCWSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                             LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_INPUT), m_pAllocator(nullptr),
      m_bReadOnly(FALSE), m_bFlushing(FALSE)
{
}

CBaseInputPin::~CBaseInputPin()
{
    if (m_pAllocator != nullptr)
        m_pAllocator->Release();
}

STDMETHODIMP CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (IsEqualIID(riid, IID_IMemInputPin))
        return GetInterface(static_cast<IMemInputPin*>(this), ppv);
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseInputPin::Connect(IPin*, const AM_MEDIA_TYPE*)
{
    return E_UNEXPECTED;
}

STDMETHODIMP CBaseInputPin::BeginFlush()
{
    CAutoLock lock(m_pLock);
    m_bFlushing = TRUE;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::EndFlush()
{
    CAutoLock lock(m_pLock);
    m_bFlushing = FALSE;
    // Clearing the error too lets the stream resume after a flush without a stop in between.
    m_bRunTimeError = FALSE;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::GetAllocator(IMemAllocator** ppAllocator)
{
    CheckPointer(ppAllocator, E_POINTER);
    *ppAllocator = nullptr;
    CAutoLock lock(m_pLock);
    // Created on first request and then kept. The pin holds one reference and the caller gets
    // another; NotifyAllocator may later replace it.
    if (m_pAllocator == nullptr) {
        const HRESULT hr = CreateMemoryAllocator(&m_pAllocator);
        if (FAILED(hr)) {
            m_pAllocator = nullptr;
            return hr;
        }
    }
    m_pAllocator->AddRef();
    *ppAllocator = m_pAllocator;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly)
{
    CheckPointer(pAllocator, E_POINTER);
    CAutoLock lock(m_pLock);
    // The new reference comes before the old release because both may be the same allocator. With
    // one reference each for pin and caller, the count goes from 2 to 3 and back to 2.
    pAllocator->AddRef();
    if (m_pAllocator != nullptr)
        m_pAllocator->Release();
    m_pAllocator = pAllocator;
    m_bReadOnly = bReadOnly;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBaseInputPin::Receive(IMediaSample* pSample)
{
    CheckPointer(pSample, E_POINTER);
    return CheckStreaming();
}

STDMETHODIMP CBaseInputPin::ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed)
{
    CheckPointer(pSamples, E_POINTER);
    CheckPointer(nSamplesProcessed, E_POINTER);
    HRESULT hr = S_OK;
    *nSamplesProcessed = 0;
    // Only samples answered with S_OK are counted. If the second of three returns S_FALSE, the
    // count is 1 and S_FALSE is returned.
    while (*nSamplesProcessed < nSamples) {
        hr = Receive(pSamples[*nSamplesProcessed]);
        if (hr != S_OK)
            break;
        (*nSamplesProcessed)++;
    }
    return hr;
}

STDMETHODIMP CBaseInputPin::ReceiveCanBlock()
{
    // S_OK says that Receive may block; S_FALSE would promise that it does not.
    return S_OK;
}

HRESULT CBaseInputPin::BreakConnect()
{
    if (m_pAllocator != nullptr) {
        const HRESULT hr = m_pAllocator->Decommit();
        if (FAILED(hr))
            return hr;
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    return S_OK;
}

HRESULT CBaseInputPin::Inactive()
{
    m_bRunTimeError = FALSE;
    // A flush cut short by a stop must not leave the pin refusing samples in the next run.
    m_bFlushing = FALSE;
    if (m_pAllocator == nullptr)
        return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Decommit();
}

HRESULT CBaseInputPin::CheckStreaming()
{
    // The order decides the answer: a pin that is flushing while its filter is stopped returns
    // S_FALSE, not VFW_E_WRONG_STATE.
    if (!IsConnected())
        return VFW_E_NOT_CONNECTED;
    if (m_bFlushing)
        return S_FALSE;
    if (IsStopped())
        return VFW_E_WRONG_STATE;
    if (m_bRunTimeError)
        return VFW_E_RUNTIME_ERROR;
    return S_OK;
}
