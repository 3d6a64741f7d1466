// The splitter behind the layer's File Source (Async), where the bytes can
// fail it: a connection refused for bytes that are not media leaves both
// sides as they were; reads that fail half-way end the stream with
// EC_ERRORABORT and an end of stream on every pin, never a hang, and Stop
// works after it; a file still arriving plays what has arrived and ends.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "expected_samples.h"
#include "filter/stream_splitter.h"
#include "fixtures/fixture_path.h"
#include "playback_graph.h"
#include "platform/common/interface_ptr.h"
#include "platform/graph/async_file_source.h"
#include "platform/graph/filter_graph.h"
#include "platform/graph/graph_pins.h"
#include "platform/graph/recording_sink.h"

namespace {

LONGLONG FileSize(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? LONGLONG(st.st_size) : -1;
}

PinList PinsOf(IBaseFilter* pFilter, PIN_DIRECTION want)
{
    PinList pins;
    for (const CInterfacePtr<IPin>& pin : FilterPins(pFilter)) {
        if (IsPinDirection(pin.Get(), want)) {
            pins.push_back(pin);
        }
    }
    return pins;
}

bool IsConnected(IPin* pPin)
{
    CInterfacePtr<IPin> pPeer;
    return pPin->ConnectedTo(pPeer.Receive()) == S_OK && pPeer;
}

class SplitterGraph : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        ASSERT_TRUE(SUCCEEDED(OrvaRegisterBuiltinAsyncReader()));
        m_pGraph.Attach(new CTestGraph());
        m_pGraph->AddRef();
        ASSERT_EQ(CORVAStreamSplitter::CreateFilter(m_pSplitter.Receive()), S_OK);
        ASSERT_EQ(m_pGraph->AddFilter(m_pSplitter.Get(), OLESTR("splitter")), S_OK);
    }
    void TearDown() override
    {
        if (m_pGraph) {
            m_pGraph->Stop();
        }
        m_sinks.clear();
        m_pReader.Reset();
        m_pSplitter.Reset();
        m_pGraph.Reset();
        CoUninitialize();
    }

    // The file source with the fixture, in the graph; its output pin.
    CInterfacePtr<IPin> AddReader(const std::string& fixture)
    {
        CInterfacePtr<IPin> pOut;
        EXPECT_EQ(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   m_pReader.ReceiveVoid()),
                  S_OK);
        if (!m_pReader) {
            return pOut;
        }
        EXPECT_EQ(m_pGraph->AddFilter(m_pReader.Get(), OLESTR("file source")), S_OK);
        CInterfacePtr<IFileSourceFilter> pFile;
        EXPECT_EQ(m_pReader->QueryInterface(IID_IFileSourceFilter, pFile.ReceiveVoid()), S_OK);
        const std::string path = FixturePath(fixture);
        const WString name(path.begin(), path.end());
        EXPECT_EQ(pFile->Load(name.c_str(), nullptr), S_OK);
        const PinList pins = PinsOf(m_pReader.Get(), PINDIR_OUTPUT);
        if (pins.size() == 1) {
            pOut = pins[0];
        }
        return pOut;
    }
    CAsyncFileSource* Reader() const { return CAsyncFileSource::FromFilter(m_pReader.Get()); }
    IPin* Input() const { return PinsOf(m_pSplitter.Get(), PINDIR_INPUT).at(0).Get(); }

    HRESULT Connect(IPin* pOut) { return m_pGraph->ConnectDirect(pOut, Input(), nullptr); }

    // A sink on each output pin of the splitter.
    void RenderOutputs()
    {
        for (const CInterfacePtr<IPin>& pin : PinsOf(m_pSplitter.Get(), PINDIR_OUTPUT)) {
            ASSERT_EQ(m_pGraph->Render(pin.Get()), S_OK);
            CInterfacePtr<IPin> pPeer;
            ASSERT_EQ(pin->ConnectedTo(pPeer.Receive()), S_OK);
            PIN_INFO info{};
            ASSERT_EQ(pPeer->QueryPinInfo(&info), S_OK);
            CInterfacePtr<IBaseFilter> pFilter;
            pFilter.Attach(info.pFilter);
            CInterfacePtr<CRecordingSink> pSink(CRecordingSink::FromFilter(pFilter.Get()));
            ASSERT_TRUE(pSink);
            m_sinks.push_back(pSink);
        }
        ASSERT_FALSE(m_sinks.empty());
    }

    // The samples that the sinks took, and the file's packets of the streams
    // that the pins carry.
    size_t SamplesTaken() const
    {
        size_t n = 0;
        for (const CInterfacePtr<CRecordingSink>& pSink : m_sinks) {
            n += RecordedSamples(pSink->Events()).size();
        }
        return n;
    }
    size_t SamplesInFile(const std::string& fixture) const
    {
        std::set<int> carried;
        const auto* pSplitter = dynamic_cast<const CDemuxFilter*>(m_pSplitter.Get());
        for (const CORVAOutputPin* pin : pSplitter->Pins()) {
            carried.insert(pin->m_streamIndex);
        }
        CExpectedPlay play;
        EXPECT_TRUE(ReadExpectedPlay(FixturePath(fixture), carried, &play));
        size_t n = 0;
        for (const auto& stream : play.m_samples) {
            n += stream.second.size();
        }
        return n;
    }

    CInterfacePtr<CTestGraph> m_pGraph;
    CInterfacePtr<IBaseFilter> m_pSplitter;
    CInterfacePtr<IBaseFilter> m_pReader;
    std::vector<CInterfacePtr<CRecordingSink>> m_sinks;
};

TEST_F(SplitterGraph, BytesThatAreNotMediaAreRefusedWithNothingLeft)
{
    for (const char* fixture : {"text.txt", "empty.bin"}) {
        SCOPED_TRACE(fixture);
        const CInterfacePtr<IPin> pOut = AddReader(fixture);
        ASSERT_TRUE(pOut);
        EXPECT_EQ(Connect(pOut.Get()), VFW_E_UNSUPPORTED_STREAM);
        EXPECT_FALSE(IsConnected(pOut.Get()));
        EXPECT_FALSE(IsConnected(Input()));
        EXPECT_TRUE(PinsOf(m_pSplitter.Get(), PINDIR_OUTPUT).empty());
        ASSERT_EQ(m_pGraph->RemoveFilter(m_pReader.Get()), S_OK);
        m_pReader.Reset();
    }
    // And a file after them connects.
    const CInterfacePtr<IPin> pOut = AddReader("h264_aac.mkv");
    ASSERT_TRUE(pOut);
    EXPECT_EQ(Connect(pOut.Get()), S_OK);
    EXPECT_EQ(PinsOf(m_pSplitter.Get(), PINDIR_OUTPUT).size(), 2u);
}

// Files larger than what the open reads ahead (its stream information),
// or the whole file would be read before the middle comes.
struct CByteCase {
    const char* fixture;
    bool bFail;  // reads fail from the middle on; otherwise only half has arrived
};

class SplitterBytes : public SplitterGraph, public ::testing::WithParamInterface<CByteCase> {};

TEST_P(SplitterBytes, EndAtTheMiddleOfTheFile)
{
    const CByteCase& c = GetParam();
    const CInterfacePtr<IPin> pOut = AddReader(c.fixture);
    ASSERT_TRUE(pOut);
    ASSERT_EQ(Connect(pOut.Get()), S_OK);
    RenderOutputs();
    const size_t cInFile = SamplesInFile(c.fixture);
    const LONGLONG middle = FileSize(FixturePath(c.fixture)) / 2;
    if (c.bFail) {
        Reader()->FailReadsFrom(middle);
    } else {
        Reader()->SetAvailable(middle);
    }
    ASSERT_EQ(m_pGraph->Run(), S_OK);
    LONG lEvCode = 0;
    ASSERT_EQ(m_pGraph->WaitForCompletion(kGraphWaitMs, &lEvCode), S_OK);
    EXPECT_EQ(lEvCode, c.bFail ? EC_ERRORABORT : EC_COMPLETE);
    for (const CInterfacePtr<CRecordingSink>& pSink : m_sinks) {
        EXPECT_TRUE(pSink->WaitForEndOfStream(kWaitMs));
    }
    const size_t cTaken = SamplesTaken();
    EXPECT_GT(cTaken, 0u);
    EXPECT_LT(cTaken, cInFile);
    // The abort names the reader's failure.
    bool bAbortSeen = false;
    LONG lCode = 0;
    LONG_PTR lParam1 = 0;
    LONG_PTR lParam2 = 0;
    while (m_pGraph->GetEvent(&lCode, &lParam1, &lParam2, 0) == S_OK) {
        if (lCode == EC_ERRORABORT) {
            bAbortSeen = true;
            EXPECT_EQ(HRESULT(lParam1), HRESULT_FROM_WIN32(ERROR_READ_FAULT));
        }
    }
    EXPECT_EQ(bAbortSeen, c.bFail);
    EXPECT_EQ(m_pGraph->Stop(), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Splitter, SplitterBytes,
                         ::testing::Values(CByteCase{"raw_1024x768.mkv", true}, CByteCase{"mpeg2_ac3.ts", true},
                                           CByteCase{"dv_pcm.avi", true}, CByteCase{"mpeg4_mp3.avi", true},
                                           CByteCase{"raw_1024x768.mkv", false}, CByteCase{"mpeg2_ac3.ts", false}),
                         [](const auto& info) {
                             return CaseName(info.param.fixture) + (info.param.bFail ? "_ReadsFail" : "_Arriving");
                         });

} // namespace
