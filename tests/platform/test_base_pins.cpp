// The filter and pin bases: a toy source with an output pin connected
// directly (IPin::Connect) to a toy sink with an input pin, media-type and
// allocator negotiation, the state changes, delivery and the pin lookups.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/base/basefilter.h"
#include "platform/base/basepin.h"

namespace {

typedef std::basic_string<WCHAR> WideString;

ORVA_DEFINE_GUID(kSourceClsid, 0x3B0E5D10, 0x7A41, 0x4C2B, 0x8E, 0x61, 0x0A, 0x2B, 0x3C, 0x4D, 0x5E, 0x10);
ORVA_DEFINE_GUID(kSinkClsid, 0x3B0E5D11, 0x7A41, 0x4C2B, 0x8E, 0x61, 0x0A, 0x2B, 0x3C, 0x4D, 0x5E, 0x11);
ORVA_DEFINE_GUID(kSubtypeS, 0x53535353, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
ORVA_DEFINE_GUID(kSubtypeT1, 0x54315431, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
ORVA_DEFINE_GUID(kSubtypeT2, 0x54325432, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);

constexpr LONG kBufferSize = 64;

// The first format byte is the low byte of the subtype's Data1: 0x53 for kSubtypeS, 0x31 for
// kSubtypeT1 and 0x32 for kSubtypeT2. Types for different subtypes therefore differ in their
// format blocks as well.
CMediaType VideoType(const GUID& subtype)
{
    CMediaType mt(&MEDIATYPE_Video);
    mt.SetSubtype(&subtype);
    mt.SetFormatType(&FORMAT_VideoInfo);
    const BYTE format[] = {static_cast<BYTE>(subtype.Data1 & 0xFF), 7};
    mt.SetFormat(format, sizeof(format));
    return mt;
}

typedef std::vector<CMediaType> TypeList;

// Uses CMediaType equality, so subtype and format bytes must both match. An empty list contains
// nothing, so a pin whose m_accepted was not filled refuses every type.
bool Contains(const TypeList& types, const CMediaType& mt)
{
    for (const CMediaType& entry : types) {
        if (entry == mt)
            return true;
    }
    return false;
}

HRESULT TypeAt(const TypeList& types, int iPosition, CMediaType* pmt)
{
    if (iPosition < 0)
        return E_INVALIDARG;
    // The end of the list is a success code, so a caller has to compare with S_OK; a FAILED test
    // would carry on with an unset type.
    if (static_cast<size_t>(iPosition) >= types.size())
        return VFW_S_NO_MORE_ITEMS;
    *pmt = types[static_cast<size_t>(iPosition)];
    return S_OK;
}

class CToyFilter : public CBaseFilter
{
public:
    // The base receives the address of a member that is constructed only after it, as C++ builds
    // bases first.
    explicit CToyFilter(REFCLSID clsid) : CBaseFilter(nullptr, nullptr, &m_csFilter, clsid) {}
    ~CToyFilter() override
    {
        // The filter owns its pins. A pin's AddRef and Release go to the filter's count, so a pin
        // is not freed on its own and has to be deleted here.
        for (CBasePin* pPin : m_pins)
            delete pPin;
    }
    int GetPinCount() override
    {
        CAutoLock lock(&m_csFilter);
        return static_cast<int>(m_pins.size());
    }
    CBasePin* GetPin(int n) override
    {
        CAutoLock lock(&m_csFilter);
        // GetPinCount takes the same lock again while it is held here, so this relies on CCritSec
        // being reentrant. An index out of range gives null.
        return n >= 0 && n < GetPinCount() ? m_pins[static_cast<size_t>(n)] : nullptr;
    }

    // One lock for the filter and its pins: the pin constructors pass its address on to their
    // bases.
    CCritSec m_csFilter;
    std::vector<CBasePin*> m_pins;
};

class CToyOutputPin : public CBaseOutputPin
{
public:
    CToyOutputPin(CToyFilter* pFilter, LPCWSTR pName, HRESULT* phr)
        : CBaseOutputPin(nullptr, pFilter, &pFilter->m_csFilter, phr, pName)
    {
    }
    // A refusal is S_FALSE, which is also a success code, so only S_OK means accepted.
    HRESULT CheckMediaType(const CMediaType* pmt) override { return Contains(m_accepted, *pmt) ? S_OK : S_FALSE; }
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override { return TypeAt(m_offered, iPosition, pmt); }
    // Asks the chosen allocator, whether the sink's or the pin's own, for two buffers of 64 bytes
    // each.
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override
    {
        pRequest->cBuffers = 2;
        pRequest->cbBuffer = kBufferSize;
        ALLOCATOR_PROPERTIES actual = {};
        const HRESULT hr = pAlloc->SetProperties(pRequest, &actual);
        if (FAILED(hr))
            return hr;
        // The allocator may grant something other than what was asked. Larger buffers are fine,
        // smaller ones fail the connection.
        return actual.cbBuffer < kBufferSize ? E_FAIL : S_OK;
    }
    // A failure set by the test is returned before the base is reached, so the allocator is not
    // committed and the filter cannot leave the stopped state.
    HRESULT Active() override { return FAILED(m_hrActive) ? m_hrActive : CBaseOutputPin::Active(); }

    IMemAllocator* Allocator() const { return m_pAllocator; }

    TypeList m_offered;
    TypeList m_accepted;
    HRESULT m_hrActive = S_OK;
};

class CToyInputPin : public CBaseInputPin
{
public:
    CToyInputPin(CToyFilter* pFilter, HRESULT* phr)
        : CBaseInputPin(nullptr, pFilter, &pFilter->m_csFilter, phr, OLESTR("In"))
    {
    }
    HRESULT CheckMediaType(const CMediaType* pmt) override { return Contains(m_accepted, *pmt) ? S_OK : S_FALSE; }
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override { return TypeAt(m_offered, iPosition, pmt); }
    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override
    {
        // Refusing here makes the output pin fall back on an allocator of its own, which is how
        // the "own allocator" case is produced.
        if (!m_bOffersAllocator) {
            *ppAllocator = nullptr;
            return VFW_E_NO_ALLOCATOR;
        }
        return CBaseInputPin::GetAllocator(ppAllocator);
    }
    STDMETHODIMP Receive(IMediaSample* pSample) override
    {
        // The base decides first whether the sample may be taken. While flushing it answers
        // S_FALSE, and returning at that point keeps the recorded data and the counter unchanged.
        const HRESULT hr = CBaseInputPin::Receive(pSample);
        if (hr != S_OK)
            return hr;
        BYTE* pData = nullptr;
        pSample->GetPointer(&pData);
        // The bytes are copied, because the buffer goes back to the allocator for reuse once the
        // sample is released.
        m_data.assign(pData, pData + pSample->GetActualDataLength());
        m_hrTime = pSample->GetTime(&m_rtStart, &m_rtStop);
        m_bSyncPoint = pSample->IsSyncPoint() == S_OK;
        m_cReceived++;
        return S_OK;
    }
    STDMETHODIMP EndOfStream() override
    {
        m_cEndOfStream++;
        return S_OK;
    }

    IMemAllocator* Allocator() const { return m_pAllocator; }

    TypeList m_offered;
    TypeList m_accepted;
    bool m_bOffersAllocator = true;
    std::vector<BYTE> m_data;
    // Starts as a failure, so S_OK later proves that a sample with times has arrived.
    HRESULT m_hrTime = E_FAIL;
    REFERENCE_TIME m_rtStart = 0;
    REFERENCE_TIME m_rtStop = 0;
    bool m_bSyncPoint = false;
    int m_cReceived = 0;
    int m_cEndOfStream = 0;
};

// A source with output pins named as given and a sink with one input pin.
class BasePins : public ::testing::Test
{
protected:
    // S_OK is demanded rather than mere success: S_FALSE would mean that COM was already
    // initialised on this thread.
    void SetUp() override { ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK); }
    void TearDown() override
    {
        ReleaseFilters();
        CoUninitialize();
    }

    // The order matters: a connected pin refuses to disconnect while its filter is active, and
    // both ends must let go of each other before the filters are released.
    void ReleaseFilters()
    {
        // Makes a second call harmless, so TearDown can run after a test that has already released
        // its filters.
        if (m_pSource == nullptr)
            return;
        m_pSource->Stop();
        m_pSink->Stop();
        // Disconnecting one end does not disconnect the other, so the sink's pin gets its own call
        // below.
        for (CBasePin* pPin : m_pSource->m_pins)
            pPin->Disconnect();
        m_pIn->Disconnect();
        m_pSource->Release();
        m_pSink->Release();
        m_pSource = m_pSink = nullptr;
        // The pins went away with their filters, so these pointers must not be kept.
        m_pOut = nullptr;
        m_pIn = nullptr;
    }

    // Needs at least one name, because the first output pin becomes m_pOut. The pins start with
    // empty type lists, so a test has to fill them before connecting.
    void MakeFilters(std::vector<LPCWSTR> outputNames = {OLESTR("Out")})
    {
        HRESULT hr = S_OK;
        m_pSource = new CToyFilter(kSourceClsid);
        // This is the reference that ReleaseFilters gives back.
        m_pSource->AddRef();
        for (LPCWSTR pName : outputNames)
            m_pSource->m_pins.push_back(new CToyOutputPin(m_pSource, pName, &hr));
        m_pOut = static_cast<CToyOutputPin*>(m_pSource->m_pins[0]);
        m_pSink = new CToyFilter(kSinkClsid);
        m_pSink->AddRef();
        m_pIn = new CToyInputPin(m_pSink, &hr);
        m_pSink->m_pins.push_back(m_pIn);
        ASSERT_EQ(hr, S_OK);
    }

    // The pin must be connected. The result is a copy, so it stays usable after a disconnect.
    CMediaType ConnectionType(IPin* pPin)
    {
        CMediaType mt;
        EXPECT_EQ(pPin->ConnectionMediaType(&mt), S_OK);
        return mt;
    }

    CToyFilter* m_pSource = nullptr;
    CToyFilter* m_pSink = nullptr;
    CToyOutputPin* m_pOut = nullptr;
    CToyInputPin* m_pIn = nullptr;
};

TEST_F(BasePins, NegotiationTriesTheDownstreamTypesThenItsOwn)
{
    const CMediaType s = VideoType(kSubtypeS), t1 = VideoType(kSubtypeT1), t2 = VideoType(kSubtypeT2);
    struct Case {
        const char* name;
        TypeList sinkOffers, sinkAccepts, sourceOffers, sourceAccepts;
        const CMediaType* pRequested;
        bool bSinkAllocator;
        HRESULT expected;
        // Null marks a case in which the connection has to fail.
        const CMediaType* pAgreed;
    };
    // In "downstream type first" the source refuses t1, and t2 is taken although s would also suit
    // both ends, so the sink's offers are tried before the source's. A requested type shuts out
    // the alternatives: s wins over the offered t2, and when the sink refuses s the attempt fails
    // instead of falling back to t2.
    const Case cases[] = {
        {"own type when downstream offers none", {}, {s}, {s}, {s}, nullptr, true, S_OK, &s},
        {"downstream type first", {t1, t2}, {s, t2}, {s}, {s, t2}, nullptr, true, S_OK, &t2},
        {"no type both accept", {t1}, {t1}, {s}, {s}, nullptr, true, VFW_E_NO_ACCEPTABLE_TYPES, nullptr},
        {"requested type only", {t2}, {s, t2}, {s}, {s, t2}, &s, true, S_OK, &s},
        {"requested type refused", {t2}, {t2}, {s}, {s, t2}, &s, true, VFW_E_TYPE_NOT_ACCEPTED, nullptr},
        {"own allocator", {}, {s}, {s}, {s}, nullptr, false, S_OK, &s},
    };
    for (const Case& c : cases) {
        // New filters for each case, so no connection or allocator carries over from the one
        // before.
        MakeFilters();
        m_pIn->m_offered = c.sinkOffers;
        m_pIn->m_accepted = c.sinkAccepts;
        m_pIn->m_bOffersAllocator = c.bSinkAllocator;
        m_pOut->m_offered = c.sourceOffers;
        m_pOut->m_accepted = c.sourceAccepts;

        EXPECT_EQ(m_pOut->Connect(m_pIn, c.pRequested), c.expected) << c.name;
        if (c.pAgreed != nullptr) {
            EXPECT_TRUE(ConnectionType(m_pOut) == *c.pAgreed) << c.name;
            EXPECT_TRUE(ConnectionType(m_pIn) == *c.pAgreed) << c.name;
            // One allocator for both ends, sized by the output pin.
            ASSERT_NE(m_pOut->Allocator(), nullptr) << c.name;
            // The same object, not merely equal settings: the sink must be told which allocator
            // was chosen, even when it is the source's own.
            EXPECT_EQ(m_pOut->Allocator(), m_pIn->Allocator()) << c.name;
            ALLOCATOR_PROPERTIES props = {};
            EXPECT_EQ(m_pOut->Allocator()->GetProperties(&props), S_OK);
            EXPECT_EQ(props.cBuffers, 2) << c.name;
            EXPECT_EQ(props.cbBuffer, kBufferSize) << c.name;
            // A second attempt is refused while the first connection stands.
            EXPECT_EQ(m_pOut->Connect(m_pIn, nullptr), VFW_E_ALREADY_CONNECTED) << c.name;
        } else {
            EXPECT_FALSE(m_pOut->IsConnected()) << c.name;
            EXPECT_FALSE(m_pIn->IsConnected()) << c.name;
            // A failed attempt must leave neither a half-made connection nor an allocator behind.
            EXPECT_EQ(m_pOut->Allocator(), nullptr) << c.name;
        }
        ReleaseFilters();
    }
}

TEST_F(BasePins, ConnectedPinsDeliverWhileActive)
{
    MakeFilters();
    const CMediaType s = VideoType(kSubtypeS);
    m_pOut->m_offered = {s};
    m_pOut->m_accepted = {s};
    m_pIn->m_accepted = {s};
    ASSERT_EQ(m_pOut->Connect(m_pIn, nullptr), S_OK);

    IMediaSample* pSample = nullptr;
    // Connecting has chosen an allocator, but it hands out no buffers until the filter becomes
    // active.
    EXPECT_EQ(m_pOut->GetDeliveryBuffer(&pSample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    // The downstream filter is made active first, so that it is ready when the source begins to
    // deliver.
    ASSERT_EQ(m_pSink->Pause(), S_OK);
    ASSERT_EQ(m_pSource->Run(0), S_OK);  // through Pause, which commits
    FILTER_STATE state = State_Stopped;
    EXPECT_EQ(m_pSource->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Running);
    EXPECT_EQ(m_pOut->Disconnect(), VFW_E_NOT_STOPPED);

    ASSERT_EQ(m_pOut->GetDeliveryBuffer(&pSample, nullptr, nullptr, 0), S_OK);
    BYTE* pData = nullptr;
    ASSERT_EQ(pSample->GetPointer(&pData), S_OK);
    const BYTE payload[] = {'a', 'b', 'c'};
    std::copy(payload, payload + sizeof(payload), pData);
    // Only three of the buffer's 64 bytes are in use; the sink copies exactly this length.
    pSample->SetActualDataLength(sizeof(payload));
    REFERENCE_TIME start = 10, stop = 20;
    pSample->SetTime(&start, &stop);
    pSample->SetSyncPoint(TRUE);
    EXPECT_EQ(m_pOut->Deliver(pSample), S_OK);
    EXPECT_EQ(m_pIn->m_cReceived, 1);
    EXPECT_EQ(m_pIn->m_data, std::vector<BYTE>(payload, payload + sizeof(payload)));
    EXPECT_EQ(m_pIn->m_hrTime, S_OK);
    EXPECT_EQ(m_pIn->m_rtStart, 10);
    EXPECT_EQ(m_pIn->m_rtStop, 20);
    EXPECT_TRUE(m_pIn->m_bSyncPoint);

    // Notifications pass straight to the connected pin.
    EXPECT_EQ(m_pOut->DeliverNewSegment(5, 1000, 1.5), S_OK);
    // The input pin's base keeps the segment values, so the toy sink needs no code for them.
    EXPECT_EQ(m_pIn->CurrentStartTime(), 5);
    EXPECT_EQ(m_pIn->CurrentStopTime(), 1000);
    EXPECT_EQ(m_pIn->CurrentRate(), 1.5);
    EXPECT_EQ(m_pOut->DeliverBeginFlush(), S_OK);
    EXPECT_EQ(m_pOut->Deliver(pSample), S_FALSE);  // refused while flushing
    EXPECT_EQ(m_pOut->DeliverEndFlush(), S_OK);
    // The same sample can be sent again, since delivering does not use up the caller's reference.
    // The count becomes 2 and not 3, because the flushed delivery was never recorded.
    EXPECT_EQ(m_pOut->Deliver(pSample), S_OK);
    EXPECT_EQ(m_pIn->m_cReceived, 2);
    EXPECT_EQ(m_pOut->DeliverEndOfStream(), S_OK);
    EXPECT_EQ(m_pIn->m_cEndOfStream, 1);
    // Hands the buffer back to the allocator by giving up the test's reference.
    pSample->Release();

    // Stopping decommits: no more samples.
    ASSERT_EQ(m_pSource->Stop(), S_OK);
    EXPECT_EQ(m_pOut->GetDeliveryBuffer(&pSample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    ASSERT_EQ(m_pSink->Stop(), S_OK);
    EXPECT_EQ(m_pOut->Disconnect(), S_OK);
    // S_FALSE says there was nothing to disconnect. The input pin below still returns S_OK,
    // because its end had remained connected.
    EXPECT_EQ(m_pOut->Disconnect(), S_FALSE);
    EXPECT_EQ(m_pIn->Disconnect(), S_OK);
    // The null sample does no harm here: the missing connection is noticed before the sample is
    // used.
    EXPECT_EQ(m_pOut->Deliver(nullptr), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(m_pOut->DeliverEndOfStream(), VFW_E_NOT_CONNECTED);
    // A different code from the one after Stop: there the allocator was only decommitted, here the
    // pin has none left.
    EXPECT_EQ(m_pOut->GetDeliveryBuffer(&pSample, nullptr, nullptr, 0), E_NOINTERFACE);
}

TEST_F(BasePins, StateChangesActivateConnectedPinsUnderAReentrantLock)
{
    MakeFilters();
    const CMediaType s = VideoType(kSubtypeS);
    m_pOut->m_offered = {s};
    m_pOut->m_accepted = {s};
    m_pIn->m_accepted = {s};
    ASSERT_EQ(m_pOut->Connect(m_pIn, nullptr), S_OK);

    // A pin that cannot become active keeps the filter stopped.
    m_pOut->m_hrActive = E_OUTOFMEMORY;
    EXPECT_EQ(m_pSource->Pause(), E_OUTOFMEMORY);
    EXPECT_TRUE(m_pSource->IsStopped());
    // Run on a stopped filter goes through Pause, so it meets the same failure, and the filter
    // must not be left half started.
    EXPECT_EQ(m_pSource->Run(0), E_OUTOFMEMORY);
    EXPECT_TRUE(m_pSource->IsStopped());
    m_pOut->m_hrActive = S_OK;

    // The lock holder may call the state changes itself.
    CAutoLock lock(&m_pSource->m_csFilter);
    // The filter's lock is held by this thread until the test body ends, so a lock that is not
    // reentrant would hang here. It is released before TearDown destroys the filter that contains
    // it.
    EXPECT_EQ(m_pSource->Pause(), S_OK);
    EXPECT_TRUE(m_pSource->IsActive());
    EXPECT_EQ(m_pSource->Run(0), S_OK);
    EXPECT_EQ(m_pSource->Stop(), S_OK);
    EXPECT_TRUE(m_pSource->IsStopped());
    // Stopping a filter that is already stopped is no error.
    EXPECT_EQ(m_pSource->Stop(), S_OK);
}

TEST_F(BasePins, FilterAndPinLookupsAndOutputPinRefusals)
{
    MakeFilters({OLESTR("Video"), OLESTR("Audio")});
    IBaseFilter* pFilter = m_pSource;

    IEnumPins* pEnum = nullptr;
    ASSERT_EQ(pFilter->EnumPins(&pEnum), S_OK);
    IPin* pins[3] = {};
    ULONG cFetched = 0;
    // Three pins are asked for and two exist: S_FALSE reports the shortfall, and cFetched tells
    // how many entries are valid and need releasing.
    EXPECT_EQ(pEnum->Next(3, pins, &cFetched), S_FALSE);
    ASSERT_EQ(cFetched, 2u);
    EXPECT_EQ(pins[0], static_cast<IPin*>(m_pSource->m_pins[0]));
    EXPECT_EQ(pins[1], static_cast<IPin*>(m_pSource->m_pins[1]));
    pins[0]->Release();
    pins[1]->Release();
    m_pSource->IncrementPinVersion();
    // The enumerator compares its version with the filter's and refuses to continue after a
    // change. Reset takes on the new version and returns to the first pin, so Skip(1) leads to the
    // second.
    EXPECT_EQ(pEnum->Next(1, pins, nullptr), VFW_E_ENUM_OUT_OF_SYNC);
    EXPECT_EQ(pEnum->Reset(), S_OK);
    EXPECT_EQ(pEnum->Skip(1), S_OK);
    ASSERT_EQ(pEnum->Next(1, pins, nullptr), S_OK);
    EXPECT_EQ(pins[0], static_cast<IPin*>(m_pSource->m_pins[1]));
    pins[0]->Release();
    pEnum->Release();

    IPin* pPin = nullptr;
    ASSERT_EQ(pFilter->FindPin(OLESTR("Audio"), &pPin), S_OK);
    EXPECT_EQ(pPin, static_cast<IPin*>(m_pSource->m_pins[1]));
    pPin->Release();
    // Names are matched case-sensitively, and a failed search clears the output, which still held
    // the earlier pin.
    EXPECT_EQ(pFilter->FindPin(OLESTR("audio"), &pPin), VFW_E_NOT_FOUND);
    EXPECT_EQ(pPin, nullptr);

    // The filter's interfaces, and a pin counted as its filter.
    IUnknown* pMediaFilter = nullptr;
    ASSERT_EQ(pFilter->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&pMediaFilter)), S_OK);
    EXPECT_EQ(pMediaFilter, static_cast<IUnknown*>(pFilter));
    IAMovieSetup* pSetup = nullptr;
    ASSERT_EQ(pFilter->QueryInterface(IID_IAMovieSetup, reinterpret_cast<void**>(&pSetup)), S_OK);
    EXPECT_EQ(pSetup->Register(), S_FALSE);  // no setup data
    pSetup->Release();
    // AddRef is called for the count it returns. If the pin's AddRef then gives exactly one more,
    // both are working on the same counter.
    const ULONG cFilterRefs = pMediaFilter->AddRef();
    EXPECT_EQ(m_pOut->AddRef(), cFilterRefs + 1);
    m_pOut->Release();
    pMediaFilter->Release();
    // Two releases, one for the AddRef above and one for the QueryInterface.
    pMediaFilter->Release();

    PIN_INFO info = {};
    ASSERT_EQ(m_pOut->QueryPinInfo(&info), S_OK);
    EXPECT_EQ(info.pFilter, pFilter);
    EXPECT_EQ(info.dir, PINDIR_OUTPUT);
    EXPECT_EQ(WideString(info.achName), WideString(OLESTR("Video")));
    // QueryPinInfo adds a reference to the filter it returns, and without this call the filter
    // would never be destroyed.
    info.pFilter->Release();
    LPWSTR pId = nullptr;
    ASSERT_EQ(m_pOut->QueryId(&pId), S_OK);
    EXPECT_EQ(WideString(pId), WideString(OLESTR("Video")));
    // The identifier is a copy in task memory that belongs to the caller.
    CoTaskMemFree(pId);

    // The offered types through the enumerator, in task memory.
    m_pOut->m_offered = {VideoType(kSubtypeS), VideoType(kSubtypeT1)};
    IEnumMediaTypes* pTypes = nullptr;
    ASSERT_EQ(m_pOut->EnumMediaTypes(&pTypes), S_OK);
    AM_MEDIA_TYPE* types[3] = {};
    EXPECT_EQ(pTypes->Next(3, types, &cFetched), S_FALSE);
    ASSERT_EQ(cFetched, 2u);
    // The copy is made only to have the equality operator; the enumerated type stays the test's
    // and is deleted below.
    EXPECT_TRUE(CMediaType(*types[1]) == m_pOut->m_offered[1]);
    DeleteMediaType(types[0]);
    DeleteMediaType(types[1]);
    pTypes->Release();

    struct Refusal {
        const char* call;
        HRESULT hr;
        HRESULT expected;
    };
    void* pv = nullptr;
    IPin* apPins[1] = {};
    ULONG cPins = 1;
    Quality quality = {};
    // The calls run while this array is being initialised; the loop only compares their results.
    const Refusal refusals[] = {
        {"EndOfStream", m_pOut->EndOfStream(), E_UNEXPECTED},
        {"BeginFlush", m_pOut->BeginFlush(), E_UNEXPECTED},
        {"EndFlush", m_pOut->EndFlush(), E_UNEXPECTED},
        {"QueryInternalConnections", m_pOut->QueryInternalConnections(apPins, &cPins), E_NOTIMPL},
        {"Notify", m_pOut->Notify(pFilter, quality), E_NOTIMPL},
        {"QueryInterface IMemInputPin", m_pOut->QueryInterface(IID_IMemInputPin, &pv), E_NOINTERFACE},
        {"input pin Connect", m_pIn->Connect(m_pOut, nullptr), E_UNEXPECTED},
        {"output to output", m_pOut->Connect(m_pSource->m_pins[1], nullptr), VFW_E_INVALID_DIRECTION},
    };
    for (const Refusal& r : refusals)
        EXPECT_EQ(r.hr, r.expected) << r.call;
}

}  // namespace
