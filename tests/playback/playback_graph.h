// The playback tests' fixture: COM on the test thread, a test graph holding
// the splitter with a fixture file loaded, a recording sink on each rendered
// pin, and comparisons of what the sinks recorded with what the file holds.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "expected_samples.h"
#include "filter/orva_splitter.h"
#include "pins/output_pin.h"
#include "platform/graph/filter_graph.h"
#include "platform/common/interface_ptr.h"
#include "platform/graph/recording_sink.h"

// Generous bounds for every wait on another thread.
constexpr DWORD kWaitMs = 10000;
constexpr LONG kGraphWaitMs = 10000;

// The splitter as the factory makes it, held through its IBaseFilter.
CInterfacePtr<IBaseFilter> NewSplitter();
CORVASplitter* AsSplitter(IBaseFilter* pFilter);
HRESULT LoadFixture(IBaseFilter* pFilter, const std::string& fixture);

// Waits until pred() holds, polling it; false when timeoutMs passes first.
// For states that no sink reports (queue lengths, a pin's failed state).
bool WaitFor(const std::function<bool()>& pred, DWORD timeoutMs = kWaitMs);

// A name for parameterised cases made from a fixture's file name.
std::string CaseName(const std::string& text);

// Reports the first difference between two sample lists.
void ExpectSameSamples(const std::vector<CSampleInfo>& expected, const std::vector<CSampleInfo>& actual,
                       const std::string& what);

class PlaybackTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Puts a new splitter into the graph and loads the fixture into it.
    void Load(const std::string& fixture);
    // Renders every pin, or those whose entry in `which` is true; each
    // rendered pin gets a sink of its own.
    void RenderPins(const std::vector<bool>& which = {});

    CORVASplitter* Splitter() const { return AsSplitter(m_pSource.Get()); }
    size_t PinCount() const { return Splitter()->Pins().size(); }
    CORVAOutputPin* Pin(size_t i) const { return Splitter()->Pins()[i]; }
    // The pin of that name ("Video", "Audio", "Subtitle"), or null.
    CORVAOutputPin* PinNamed(const std::string& name) const;
    // The sink on the pin, or null when the pin is not rendered.
    CRecordingSink* SinkOf(const CORVAOutputPin* pin);
    std::string PinName(const CORVAOutputPin* pin) const;
    // The streams that connected pins carry.
    std::set<int> CarriedStreams() const;

    // Runs the graph and waits for every sink's end of stream.
    void RunToCompletion();
    void SeekTo(REFERENCE_TIME rt);
    // The expected play of the loaded file for the pins connected now.
    CExpectedPlay ExpectedPlay() const;
    // Checks that the events of each sink from its `segment`-th (0-based) new
    // segment to the next hold exactly one play of the file from its start:
    // that new segment (0 to the duration, rate 1), the samples of its stream
    // and one end of stream, nothing else but the flush of a stop or seek
    // after it (no flush in mid-stream: a renderer would drop what it holds).
    void ExpectOnePlay(size_t segment = 0);
    // The source is stopped with no demux or delivery thread, and no sink
    // has seen anything since its record was last cleared.
    void ExpectStoppedAndSilent();

    std::string m_fixture;
    CInterfacePtr<CTestGraph> m_pGraph;
    CInterfacePtr<IBaseFilter> m_pSource;
    std::vector<std::pair<const CORVAOutputPin*, CInterfacePtr<CRecordingSink>>> m_sinks;
};
