// Shared pieces of the graph's tests: COM on the test thread, a graph, toy
// streams and a reference-count probe.
#pragma once

#include <gtest/gtest.h>

#include "platform/graph/filter_graph.h"
#include "platform/graph/graph_pins.h"
#include "toy_source.h"

// Generous bound for every wait on another thread.
constexpr DWORD kWaitMs = 10000;
constexpr LONG kGraphWaitMs = 10000;

inline CToyStreamSpec VideoStream(ULONG cSamples)
{
    return {MEDIATYPE_Video, MEDIASUBTYPE_H264, OLESTR("Video"), cSamples};
}

inline CToyStreamSpec AudioStream(ULONG cSamples)
{
    return {MEDIATYPE_Audio, MEDIASUBTYPE_PCM, OLESTR("Audio"), cSamples};
}

// The reference count of a COM object (the caller's references included).
template <class T>
ULONG RefCount(T* pObject)
{
    pObject->AddRef();
    return pObject->Release();
}

class GraphTestBase : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        m_pGraph = CInterfacePtr<CTestGraph>(new CTestGraph);
    }
    void TearDown() override
    {
        m_pGraph.Reset();
        CoUninitialize();
    }

    // A toy source with the given streams, in the graph as "Source" (or
    // under a unique name made from it).
    CInterfacePtr<CToySource> AddSource(const std::vector<CToyStreamSpec>& streams)
    {
        CInterfacePtr<CToySource> pSource(new CToySource(streams));
        EXPECT_TRUE(SUCCEEDED(m_pGraph->AddFilter(pSource.Get(), OLESTR("Source"))));
        return pSource;
    }

    // Renders the pin and returns the sink made for it.
    CInterfacePtr<CRecordingSink> RenderPin(IPin* pPin)
    {
        CInterfacePtr<CRecordingSink> pSink;
        EXPECT_EQ(m_pGraph->Render(pPin), S_OK);
        EXPECT_EQ(m_pGraph->GetSinkForPin(pPin, &pSink), S_OK);
        return pSink;
    }

    CInterfacePtr<CTestGraph> m_pGraph;
};
