// A stream switch through the test graph while the file plays: the audio
// decoder stand-in is removed, the pin rendered anew, and the new stream's
// packets reach the new sink.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "access.h"
#include "pins/output_pin.h"
#include "platform/graph/filter_graph.h"
#include "platform/graph/sample_crc.h"

namespace {

constexpr DWORD kWaitMs = 10000;
constexpr LONG kGraphWaitMs = 10000;

// Sizes of the samples a sink has taken, the payload bytes' CRCs.
std::multiset<DWORD> SampleCrcs(CRecordingSink* pSink)
{
    std::multiset<DWORD> crcs;
    for (const CSinkEvent& e : pSink->Events()) {
        if (e.m_kind == SinkEventKind::kSample) {
            crcs.insert(e.m_dwCrc);
        }
    }
    return crcs;
}

class StreamSwitchGraph : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        m_graph = CInterfacePtr<CTestGraph>(new CTestGraph);
        ASSERT_EQ(m_filter.Load("multi.mkv"), S_OK);
        IBaseFilter* pFilter = m_filter.get();
        ASSERT_TRUE(SUCCEEDED(m_graph->AddFilter(pFilter, OLESTR("source"))));
        for (int i = 0; i < m_filter->GetPinCount(); ++i) {
            ASSERT_EQ(m_graph->Render(m_filter->GetPin(i)), S_OK);
        }
    }
    void TearDown() override
    {
        m_graph->Stop();
        m_graph.Reset();
        CoUninitialize();
    }

    CInterfacePtr<CRecordingSink> AudioSink()
    {
        CInterfacePtr<CRecordingSink> sink;
        EXPECT_EQ(m_graph->GetSinkForPin(m_filter->GetPin(kStreamAudio), &sink), S_OK);
        return sink;
    }

    DWORD Flags(LONG index)
    {
        DWORD flags = 0;
        EXPECT_EQ(m_filter->Info(index, nullptr, &flags, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
        return flags;
    }

    CLoadedFilter m_filter;
    CInterfacePtr<CTestGraph> m_graph;
};

TEST_F(StreamSwitchGraph, EnableTheSecondAudioStreamWhileRunning)
{
    CInterfacePtr<CRecordingSink> first = AudioSink();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Kind(), SinkKind::kDecoderStandIn);
    ASSERT_EQ(m_graph->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(m_graph->WaitForCompletion(kGraphWaitMs, &code), S_OK);
    const std::multiset<DWORD> firstStream = SampleCrcs(first.Get());
    ASSERT_FALSE(firstStream.empty());

    // Index 2 is the second audio stream of the file.
    ASSERT_EQ(m_filter->Enable(2, AMSTREAMSELECTENABLE_ENABLE), S_OK);
    EXPECT_EQ(m_graph->State(), State_Running);
    EXPECT_EQ(Flags(1), 0u);
    EXPECT_EQ(Flags(2), DWORD(AMSTREAMSELECTINFO_ENABLED | AMSTREAMSELECTINFO_EXCLUSIVE));

    // The old decoder is gone from the graph; a new one carries the new type.
    CInterfacePtr<CRecordingSink> second = AudioSink();
    ASSERT_TRUE(second);
    EXPECT_NE(second.Get(), first.Get());
    EXPECT_FALSE(first->IsInputConnected());
    CMediaType connected;
    ASSERT_EQ(second->GetConnectionType(&connected), S_OK);
    EXPECT_TRUE(connected == m_filter->Streams(kStreamAudio).At(1).pStreamInfo->mtype);

    ASSERT_TRUE(second->WaitForEndOfStream(kWaitMs));
    const std::multiset<DWORD> secondStream = SampleCrcs(second.Get());
    ASSERT_FALSE(secondStream.empty());
    // None of the first stream's packets reach the new decoder.
    for (DWORD crc : secondStream) {
        EXPECT_EQ(firstStream.count(crc), 0u);
    }
    EXPECT_EQ(SampleCrcs(first.Get()), firstStream);
}

TEST_F(StreamSwitchGraph, EnableASubtitleStreamReconnectsThePin)
{
    CInterfacePtr<CRecordingSink> before;
    ASSERT_EQ(m_graph->GetSinkForPin(m_filter->GetPin(kStreamSubtitle), &before), S_OK);
    // Index 4: the first real subtitle stream, after the no-subtitles entry.
    ASSERT_EQ(m_filter->Enable(4, AMSTREAMSELECTENABLE_ENABLE), S_OK);
    CInterfacePtr<CRecordingSink> after;
    ASSERT_EQ(m_graph->GetSinkForPin(m_filter->GetPin(kStreamSubtitle), &after), S_OK);
    ASSERT_EQ(m_graph->Run(), S_OK);
    ASSERT_TRUE(after->WaitForEndOfStream(kWaitMs));
    EXPECT_GT(after->Counters().m_cSamples, 0u);
    EXPECT_EQ(Flags(3), 0u);
    EXPECT_EQ(Flags(4), DWORD(AMSTREAMSELECTINFO_ENABLED | AMSTREAMSELECTINFO_EXCLUSIVE));
}

// A mov_text stream chosen in place of no subtitles: the new pin offers the
// stream's types, and its samples are the cues' text without the 2-byte
// length (subs_movtext.mp4 was made from "Hello" and "World"; its empty
// samples between the cues give no sample at all).
TEST(StreamSwitchToMovText, SamplesAreTheCuesText)
{
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    {
        CInterfacePtr<CTestGraph> graph(new CTestGraph);
        CLoadedFilter filter;
        ASSERT_EQ(filter.Load("subs_movtext.mp4"), S_OK);
        ASSERT_TRUE(SUCCEEDED(graph->AddFilter(filter.get(), OLESTR("source"))));
        for (int i = 0; i < filter->GetPinCount(); ++i) {
            ASSERT_EQ(graph->Render(filter->GetPin(i)), S_OK);
        }
        // 0 video, 1 no subtitles, 2 the mov_text stream.
        ASSERT_EQ(filter->Enable(2, AMSTREAMSELECTENABLE_ENABLE), S_OK);
        CORVAOutputPin* pin = filter->GetPinForStream(filter->Streams(kStreamSubtitle).At(1).streamIndex);
        ASSERT_NE(pin, nullptr);
        const std::vector<CMediaType> types = filter->Streams(kStreamSubtitle).At(1).pStreamInfo->OfferedTypes();
        CMediaType offered;
        for (size_t i = 0; i < types.size(); ++i) {
            ASSERT_EQ(pin->GetMediaType(int(i), &offered), S_OK);
            EXPECT_TRUE(offered == types[i]);
        }
        EXPECT_EQ(pin->GetMediaType(int(types.size()), &offered), VFW_S_NO_MORE_ITEMS);

        CInterfacePtr<CRecordingSink> sink;
        ASSERT_EQ(graph->GetSinkForPin(pin, &sink), S_OK);
        ASSERT_EQ(graph->Run(), S_OK);
        ASSERT_TRUE(sink->WaitForEndOfStream(kWaitMs));
        std::multiset<DWORD> texts;
        for (const char* text : {"Hello", "World"}) {
            texts.insert(SampleCrc32(reinterpret_cast<const BYTE*>(text), std::strlen(text)));
        }
        EXPECT_EQ(SampleCrcs(sink.Get()), texts);
        graph->Stop();
    }
    CoUninitialize();
}

} // namespace
