// A filter graph holding the filter with a recording sink on each of its
// pins: the system's filter graph on Windows (quartz), the test graph on
// Linux. The graph runs without a clock, so sinks take samples as they come.
#pragma once

#include <string>
#include <vector>

#include "platform/dshow.h"
#include "platform/common/interface_ptr.h"
#include "platform/graph/recording_sink.h"

// A generous bound for what another thread does.
constexpr DWORD kStreamWaitMs = 30000;

class CPlayGraph
{
public:
    CPlayGraph() = default;
    ~CPlayGraph();
    CPlayGraph(const CPlayGraph&) = delete;
    CPlayGraph& operator=(const CPlayGraph&) = delete;

    // The graph, the source in it and a sink connected to each of its pins.
    HRESULT Build(IBaseFilter* pSource);

    IGraphBuilder* Graph() const { return m_pGraph.Get(); }
    IMediaControl* Control() const { return m_pControl.Get(); }
    const std::vector<CInterfacePtr<IPin>>& Pins() const { return m_pins; }
    // The sink on pin i.
    CRecordingSink* Sink(size_t i) const { return m_sinks[i]; }
    size_t PinCount() const { return m_pins.size(); }

    // Sinks keep every sample until a flush, so that a pin cannot end first.
    void HoldSamples(bool bHold);
    void ClearRecords();
    // Every sink has taken cSamples samples / cEnds ends of stream.
    bool WaitForSamples(ULONG cSamples) const;
    bool WaitForEndOfStreams(ULONG cEnds) const;

private:
    CInterfacePtr<IGraphBuilder> m_pGraph;
    CInterfacePtr<IMediaControl> m_pControl;
    std::vector<CInterfacePtr<IPin>> m_pins;
    std::vector<CInterfacePtr<IBaseFilter>> m_sinkFilters;
    std::vector<CRecordingSink*> m_sinks;
};

// What one sink saw, by kind, in order.
struct CSinkSummary {
    ULONG cNewSegments = 0;
    ULONG cSamples = 0;
    ULONG cEndOfStreams = 0;
    // Flushes that a new segment follows (a seek's, a restart's), those that a
    // sample follows (the pin growing its buffers for it), and any other.
    ULONG cFlushesBeforeSegment = 0;
    ULONG cFlushesBeforeSample = 0;
    ULONG cOtherFlushes = 0;
    // Samples after the last end of stream, and ends of stream before the
    // last new segment.
    ULONG cSamplesAfterEnd = 0;
    ULONG cEndsBeforeLastSegment = 0;
    REFERENCE_TIME rtLastSegmentStart = 0;
    std::string text; // the events as letters: S N F E (sample, new segment, flush, end)
};

CSinkSummary Summarise(const std::vector<CSinkEvent>& events);
// The letters with runs counted: "NS12FNS40E".
std::string Compact(const std::string& text);
