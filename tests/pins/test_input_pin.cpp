// The splitter's pull-mode input pin between the layer's async file source
// and a small owner of the test's that opens the container over the reader
// the pin hands it: connected through the test graph, refused with the
// owner's failure and with nothing left held, refused for a peer without a
// reader and for a type that is no byte stream, and disconnected.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "fixtures/fixture_path.h"
#include "graph/toy_source.h"
#include "pins/input_pin.h"
#include "pins/reader_support.h"
#include "platform/base/basefilter.h"
#include "platform/graph/filter_graph.h"
#include "platform/graph/graph_pins.h"

namespace {

ORVA_DEFINE_GUID(CLSID_ReaderOwnerTest, 0x5B1E7C42, 0x0D9A, 0x4E63, 0x9F, 0x21, 0x6A, 0x38, 0xC0, 0x5D, 0x17, 0xB4);

constexpr size_t kFirstPackets = 20;

// A filter whose only pin is the input pin and which opens libavformat over
// the reader it is handed, as the splitter does.
class CReaderOwner : public CBaseFilter, public CInputPinOwner
{
public:
    // The pin gets this object twice, as its filter and as the owner whose ConnectReader and
    // DisconnectReader it calls.
    CReaderOwner() : CBaseFilter(nullptr, nullptr, &m_csFilter, CLSID_ReaderOwnerTest)
    {
        HRESULT hr = S_OK;
        m_pPin = std::make_unique<CORVAInputPin>(this, &m_csFilter, this, &hr);
    }
    ~CReaderOwner() override
    {
        m_pFormat.reset();
        m_pIO.reset();
    }

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? m_pPin.get() : nullptr; }

    // Everything is built in locals and moved into the members only once the container is open. A
    // failure on the way destroys them, format before io, so a refused connection leaves nothing
    // held. The attempt is counted first, so refused ones count too.
    HRESULT ConnectReader(IAsyncReader* pReader) override
    {
        m_cConnects++;
        std::unique_ptr<CAsyncReaderIO> pIO;
        const HRESULT hr = CAsyncReaderIO::Create(pReader, &pIO);
        if (FAILED(hr))
            return hr;
        FormatPtr pFormat;
        // Whatever the library's error was, the pin sees this one code; the refusal test expects
        // to get it back from ConnectDirect.
        if (OpenOverIO(pIO.get(), &pFormat) < 0)
            return VFW_E_UNSUPPORTED_STREAM;
        m_pIO = std::move(pIO);
        m_pFormat = std::move(pFormat);
        return S_OK;
    }
    void DisconnectReader() override
    {
        m_cDisconnects++;
        // The format reads through the io's context, so it is closed while the io still exists.
        m_pFormat.reset();
        m_pIO.reset();
    }

    // This pointer and the one from Format are borrowed: no reference is added, and Format is null
    // whenever no container is open.
    IPin* InputPin() const { return m_pPin.get(); }
    AVFormatContext* Format() const { return m_pFormat.get(); }
    bool HoldsReader() const { return m_pIO != nullptr; }
    int Connects() const { return m_cConnects; }
    int Disconnects() const { return m_cDisconnects; }

private:
    CCritSec m_csFilter;
    std::unique_ptr<CAsyncReaderIO> m_pIO;
    FormatPtr m_pFormat;  // after the io: closed first
    int m_cConnects = 0;
    int m_cDisconnects = 0;
    // Declared last, so destroyed first: the lock and the owner's other members still exist while
    // the pin goes away.
    std::unique_ptr<CORVAInputPin> m_pPin;
};

// The object's reference count as it stands, without changing it.
ULONG References(IUnknown* pObject)
{
    // Release returns the count that is left: with 3 references, AddRef makes 4 and Release gives
    // back 3. The figure is steady only while no other thread takes or drops one.
    pObject->AddRef();
    return pObject->Release();
}

bool IsConnected(IPin* pPin)
{
    CInterfacePtr<IPin> pPeer;
    // ConnectedTo hands out a reference on the peer, which pPeer drops on return, so the check
    // leaves the counts as they were.
    return pPin->ConnectedTo(pPeer.Receive()) == S_OK && pPeer;
}

// A filter graph that already holds the reader owner, but no source yet: a test adds one itself.
// The fixture keeps its own references, so the objects can still be examined whatever the graph
// does with them.
class InputPin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        // Comes before the CoCreateInstance that asks for CLSID_FilterGraph.
        ASSERT_EQ(OrvaRegisterBuiltinFilterGraph(), S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   m_pGraph.ReceiveVoid()),
                  S_OK);
        m_pOwner = CInterfacePtr<CReaderOwner>(new CReaderOwner());
        ASSERT_EQ(m_pGraph->AddFilter(m_pOwner.Get(), OLESTR("Splitter")), S_OK);
    }
    void TearDown() override
    {
        // Every interface pointer is let go before CoUninitialize, the graph's first, as it holds
        // references on the filters too.
        m_pGraph.Reset();
        m_source = LoadedSource();
        m_pOwner.Reset();
        CoUninitialize();
    }

    void AddSource(const std::string& name)
    {
        m_path = FixturePath(name);
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(LoadAsyncSource(m_path, &m_source), S_OK);
        ASSERT_EQ(m_pGraph->AddFilter(m_source.m_pFilter.Get(), OLESTR("File Source (Async)")), S_OK);
    }
    // Valid only after m_source is loaded, since m_pSource is null until then.
    IPin* SourcePin() const { return m_source.m_pSource->OutputPin(); }

    CInterfacePtr<IGraphBuilder> m_pGraph;
    CInterfacePtr<CReaderOwner> m_pOwner;
    LoadedSource m_source;
    std::string m_path;
};

TEST_F(InputPin, IsAPullModeStreamPin)
{
    IPin* pIn = m_pOwner->InputPin();
    PIN_INFO info = {};
    ASSERT_EQ(pIn->QueryPinInfo(&info), S_OK);
    // QueryPinInfo returns the filter with a reference added, which the caller has to release.
    info.pFilter->Release();
    EXPECT_EQ(WString(info.achName), WString(OLESTR("Input")));
    EXPECT_EQ(info.dir, PINDIR_INPUT);
    CInterfacePtr<IMemInputPin> pMemInput;
    // Without IMemInputPin no upstream filter can push samples into the pin; data comes only
    // through the peer's reader.
    EXPECT_EQ(pIn->QueryInterface(IID_IMemInputPin, pMemInput.ReceiveVoid()), E_NOINTERFACE);
    ULONG cPins = 0;
    // By the DirectShow convention, E_NOTIMPL says that every input pin connects to every output
    // pin inside the filter.
    EXPECT_EQ(pIn->QueryInternalConnections(nullptr, &cPins), E_NOTIMPL);
    CMediaType stream(&MEDIATYPE_Stream);
    stream.SetSubtype(&MEDIASUBTYPE_MPEG2_TRANSPORT);
    EXPECT_EQ(pIn->QueryAccept(&stream), S_OK) << "any subtype of a byte stream";
    const CMediaType video(&MEDIATYPE_Video);
    // A type that is turned down is S_FALSE, which is a success code, so FAILED would not notice
    // it.
    EXPECT_EQ(pIn->QueryAccept(&video), S_FALSE);
}

TEST_F(InputPin, ConnectsThroughTheGraphOpensOverTheReaderAndDisconnects)
{
    AddSource("h264_aac.mkv");
    IPin* pIn = m_pOwner->InputPin();
    const FormatPtr pByName = OpenByName(m_path);
    ASSERT_TRUE(pByName);
    // Read once and used in both rounds: each connection opens the container anew, so its first 20
    // packets must come out the same again.
    const std::vector<PacketRecord> expected = ReadPackets(pByName.get(), kFirstPackets);

    // Both ways a player connects: directly, and through the builder.
    const std::function<HRESULT()> connects[] = {
        [&] { return m_pGraph->ConnectDirect(SourcePin(), pIn, nullptr); },
        [&] { return m_pGraph->Connect(SourcePin(), pIn); },
    };
    int cRound = 0;
    for (const auto& connect : connects) {
        // Counts the rounds from 1, to match the owner's totals: after the second round both its
        // connects and its disconnects must be 2.
        cRound++;
        ASSERT_EQ(connect(), S_OK);
        CInterfacePtr<IPin> pPeer;
        ASSERT_EQ(pIn->ConnectedTo(pPeer.Receive()), S_OK);
        EXPECT_EQ(ObjectIdentity(pPeer.Get()), ObjectIdentity(SourcePin()));
        CMediaType mt;
        ASSERT_EQ(pIn->ConnectionMediaType(&mt), S_OK);
        EXPECT_TRUE(IsEqualGUID(mt.majortype, MEDIATYPE_Stream));
        ASSERT_NE(m_pOwner->Format(), nullptr);
        EXPECT_EQ(m_pOwner->Format()->nb_streams, pByName->nb_streams);
        EXPECT_EQ(ReadPackets(m_pOwner->Format(), kFirstPackets), expected);
        // The graph takes the pair through its states as any other filters.
        CInterfacePtr<IMediaControl> pControl;
        ASSERT_EQ(m_pGraph->QueryInterface(IID_IMediaControl, pControl.ReceiveVoid()), S_OK);
        EXPECT_EQ(pControl->Pause(), S_OK);
        // A paused filter keeps its connection, so Stop has to come before the two disconnects
        // below.
        EXPECT_EQ(m_pGraph->Disconnect(pIn), VFW_E_NOT_STOPPED);
        EXPECT_EQ(pControl->Stop(), S_OK);


        // The graph's Disconnect breaks only the end it is given, so the source's pin needs its
        // own call. The owner still sees one DisconnectReader a round, from its own pin's end.
        EXPECT_EQ(m_pGraph->Disconnect(pIn), S_OK);
        EXPECT_EQ(m_pGraph->Disconnect(SourcePin()), S_OK);
        EXPECT_FALSE(IsConnected(pIn));
        EXPECT_FALSE(IsConnected(SourcePin()));
        EXPECT_EQ(m_pOwner->Format(), nullptr);
        EXPECT_EQ(m_pOwner->Connects(), cRound);
        EXPECT_EQ(m_pOwner->Disconnects(), cRound);
    }
}

TEST_F(InputPin, AContainerTheOwnerCannotOpenIsRefusedWithNothingHeld)
{
    AddSource("text.txt");
    IPin* pIn = m_pOwner->InputPin();
    // Taken after AddFilter, so the graph's own references are in both counts and a difference can
    // only come from the connection attempt.
    const ULONG cSourceReferences = References(m_source.m_pFilter.Get());

    // The file itself loads, as the source takes any bytes; it is the owner's open that fails, and
    // the pin passes its code on unchanged.
    EXPECT_EQ(m_pGraph->ConnectDirect(SourcePin(), pIn, nullptr), VFW_E_UNSUPPORTED_STREAM);
    EXPECT_EQ(m_pOwner->Connects(), 1);
    EXPECT_EQ(m_pOwner->Disconnects(), 0) << "a connection never made is not undone";
    EXPECT_FALSE(m_pOwner->HoldsReader());
    EXPECT_FALSE(IsConnected(pIn));
    EXPECT_FALSE(IsConnected(SourcePin()));
    EXPECT_EQ(References(m_source.m_pFilter.Get()), cSourceReferences) << "no reference on the source is left";
    CMediaType mt;
    EXPECT_EQ(pIn->ConnectionMediaType(&mt), VFW_E_NOT_CONNECTED);
}

TEST_F(InputPin, RefusesAPeerWithoutAReaderAndATypeThatIsNoByteStream)
{
    IPin* pIn = m_pOwner->InputPin();
    // An output pin of the base classes that offers a byte stream but pushes
    // samples instead of offering a reader.
    const CInterfacePtr<CToySource> pToy(
        new CToySource({CToyStreamSpec{MEDIATYPE_Stream, MEDIASUBTYPE_NULL, OLESTR("Output"), 1}}));
    ASSERT_EQ(m_pGraph->AddFilter(pToy.Get(), OLESTR("Push source")), S_OK);
    // The layer's reader, loaded as video.
    m_path = FixturePath("h264_aac.mkv");
    ASSERT_EQ(LoadAsyncSource(m_path, &m_source), S_OK);
    LoadedSource video;
    // Not done by LoadAsyncSource, which passes Load a null type; here the source has to be told
    // that its bytes are video.
    ASSERT_EQ(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               video.m_pFilter.ReceiveVoid()),
              S_OK);
    video.m_pSource = CAsyncFileSource::FromFilter(video.m_pFilter.Get());
    const CMediaType videoType(&MEDIATYPE_Video);
    ASSERT_EQ(video.m_pSource->Load(WideAscii(m_path).c_str(), &videoType), S_OK);
    ASSERT_EQ(m_pGraph->AddFilter(video.m_pFilter.Get(), OLESTR("Video reader")), S_OK);

    // The same major type and subtype as the toy source's stream, so the type is acceptable and
    // only the missing reader can be the reason to refuse.
    CMediaType streamType(&MEDIATYPE_Stream);
    streamType.SetSubtype(&MEDIASUBTYPE_NULL);
    struct Case {
        const char* pszWhat;
        IPin* pConnector;
        const CMediaType* pmt;
        HRESULT hr;
    };
    const Case cases[] = {
        {"a peer without IAsyncReader", pToy->Pin(0), &streamType, VFW_E_NO_TRANSPORT},
        {"a reader offering video", video.m_pSource->OutputPin(), &videoType, VFW_E_TYPE_NOT_ACCEPTED},
    };
    for (const Case& c : cases) {
        // Called on the input pin directly, without the graph or the connector taking part, so the
        // code compared is the pin's own.
        EXPECT_EQ(pIn->ReceiveConnection(c.pConnector, c.pmt), c.hr) << c.pszWhat;
        EXPECT_FALSE(IsConnected(pIn)) << c.pszWhat;
    }
    // Through the graph, the video reader finds no type the pin takes.
    EXPECT_EQ(m_pGraph->ConnectDirect(video.m_pSource->OutputPin(), pIn, nullptr), VFW_E_NO_ACCEPTABLE_TYPES);
    EXPECT_FALSE(IsConnected(video.m_pSource->OutputPin()));
    // All three attempts were turned down before the owner was asked, unlike the text file, whose
    // refusal counts one connect.
    EXPECT_EQ(m_pOwner->Connects(), 0);
}

}  // namespace
