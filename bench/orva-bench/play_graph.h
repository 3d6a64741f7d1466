// A filter graph holding the splitter with a file loaded and a null sink of
// ours on each chosen pin: the test graph on Linux, the system's graph (with
// no clock) on Windows.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "filter/orva_splitter.h"
#include "platform/common/interface_ptr.h"
#include "platform/graph/recording_sink.h"

std::vector<WCHAR> Widen(const std::string& text);

class CPlayGraph {
public:
    // Builds the graph; `connect` picks the pins that get a sink (all when
    // empty) and `setup` runs on each sink before its connection. False when
    // the file cannot be loaded.
    bool Build(const std::string& path, const std::vector<bool>& connect = {},
               const std::function<void(CRecordingSink*)>& setup = {});

    CORVASplitter* Splitter() const { return static_cast<CORVASplitter*>(m_source.Get()); }
    const std::vector<CRecordingSink*>& Sinks() const { return m_sinks; }
    IMediaControl* Control() const { return m_control.Get(); }
    IMediaEvent* Events() const { return m_events.Get(); }
    IMediaSeeking* Seeking() const { return m_seeking.Get(); }

    // Samples taken so far, emptying the sinks' records as they go.
    unsigned long long Drain();
    // Runs until every sink has had its end of stream, draining meanwhile.
    bool RunToCompletion();

private:
    CInterfacePtr<IGraphBuilder> m_graph;
    CInterfacePtr<IBaseFilter> m_source;
    CInterfacePtr<IMediaControl> m_control;
    CInterfacePtr<IMediaEvent> m_events;
    CInterfacePtr<IMediaSeeking> m_seeking;
    std::vector<CInterfacePtr<IBaseFilter>> m_sinkFilters;
    std::vector<CRecordingSink*> m_sinks;
};
