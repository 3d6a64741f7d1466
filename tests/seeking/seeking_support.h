// Shared pieces of the seeking tests: the splitter playing a fixture in the
// test graph, one recording sink per pin, times in milliseconds, and probes
// of what the sinks were given.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter/orva_splitter.h"
#include "fixtures/fixture_path.h"
#include "platform/graph/filter_graph.h"

// Generous bound for every wait on another thread.
constexpr DWORD kWaitMs = 10000;

constexpr REFERENCE_TIME kUnitsPerMs = 10000;
constexpr REFERENCE_TIME Ms(REFERENCE_TIME ms)
{
    return ms * kUnitsPerMs;
}

// The splitter in a test graph with every pin rendered. COM lives as long as
// the object, on the thread that made it.
class CSplitterGraph
{
public:
    CSplitterGraph();
    ~CSplitterGraph();
    CSplitterGraph(const CSplitterGraph&) = delete;
    CSplitterGraph& operator=(const CSplitterGraph&) = delete;

    // Adds the splitter to the graph and loads the fixture; with bRender,
    // renders every pin.
    HRESULT Open(const std::string& fixture, bool bRender = true);
    // The same for a file anywhere.
    HRESULT OpenPath(const std::string& path, bool bRender = true);

    CTestGraph* Graph() const { return m_pGraph.Get(); }
    CORVASplitter* Filter() const { return m_pSplitter; }
    IMediaSeeking* Seeking() const { return m_pSeeking.Get(); }

    // The sink that the splitter's pin n feeds now, or null.
    CInterfacePtr<CRecordingSink> SinkOfPin(int n) const;
    // The sinks of the connected pins, in pin order.
    std::vector<CInterfacePtr<CRecordingSink>> Sinks() const;
    // Every sink that Render has made, stream switches included.
    std::vector<CInterfacePtr<CRecordingSink>> RenderedSinks() const { return m_rendered; }

    void ClearRecords() const;
    // True once every connected sink has taken cEndOfStreams ends of stream.
    bool WaitForEndOfStreams(ULONG cEndOfStreams) const;
    // True once every connected sink has been told cNewSegments new segments.
    bool WaitForNewSegments(ULONG cNewSegments) const;

private:
    CInterfacePtr<CTestGraph> m_pGraph;
    CInterfacePtr<IBaseFilter> m_pFilter;
    CORVASplitter* m_pSplitter = nullptr;
    CInterfacePtr<IMediaSeeking> m_pSeeking;
    std::vector<CInterfacePtr<CRecordingSink>> m_rendered;
};

// The events of one kind, in order.
std::vector<CSinkEvent> EventsOfKind(const std::vector<CSinkEvent>& events, SinkEventKind kind);
// One word per event (with the time of segments and timed samples), for
// failure messages.
std::string DescribeEvents(const std::vector<CSinkEvent>& events);

// What a decommitted allocator says about its samples: S_OK when none is out,
// VFW_E_BUFFERS_OUTSTANDING while a sample is still held somewhere (it
// refuses new properties then), VFW_E_ALREADY_COMMITTED while committed.
HRESULT ProbeAllocatorSamples(CRecordingSink* pSink);
