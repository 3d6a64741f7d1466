/*
 * Holds the shared test fixture that plays files through the splitter in a graph and checks what
 * the sinks recorded. A test calls Load, then RenderPins, which fills m_sinks with pairs of pin
 * and sink, then runs the graph, and ExpectOnePlay compares the events with a fresh reading of the
 * file. The pins must still be connected at that point, because CarriedStreams looks at the live
 * connections.
 */
#include "playback_graph.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

#include "fixtures/fixture_path.h"

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(1);

}  // namespace

// The result code is dropped, so callers test the returned pointer.
CInterfacePtr<IBaseFilter> NewSplitter()
{
    CInterfacePtr<IBaseFilter> pFilter;
    CORVASplitter::CreateFilter(pFilter.Receive());
    return pFilter;
}

CORVASplitter* AsSplitter(IBaseFilter* pFilter)
{
    // The cast is unchecked: pass only filters made by NewSplitter.
    return static_cast<CORVASplitter*>(pFilter);
}

HRESULT LoadFixture(IBaseFilter* pFilter, const std::string& fixture)
{
    const std::string path = FixturePath(fixture);
    // Widens char by char without decoding, so the path must be plain ASCII.
    const std::basic_string<WCHAR> wide(path.begin(), path.end());
    return AsSplitter(pFilter)->Load(wide.c_str(), nullptr);
}

bool WaitFor(const std::function<bool()>& pred, DWORD timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The predicate is tested before the deadline, so a condition that already holds succeeds even
    // with a timeout of 0.
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    return true;
}

// googletest allows only letters, digits and underscores in parameterized test names: "a-b.mkv"
// becomes "a_b_mkv". Texts that differ only in punctuation end up with the same name.
std::string CaseName(const std::string& text)
{
    std::string name = text;
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) {
            ch = '_';
        }
    }
    return name;
}

void ExpectSameSamples(const std::vector<CSampleInfo>& expected, const std::vector<CSampleInfo>& actual,
                       const std::string& what)
{
    // Not fatal, so the loop below can still show where the lists part.
    EXPECT_EQ(actual.size(), expected.size()) << what << ": number of samples";
    for (size_t i = 0; i < expected.size() && i < actual.size(); ++i) {
        if (actual[i] != expected[i]) {
            ADD_FAILURE() << what << ": sample " << i << " is " << testing::PrintToString(actual[i])
                          << ", expected " << testing::PrintToString(expected[i]);
            // One lost sample shifts all later ones, so only the first difference is reported.
            return;
        }
    }
}

void PlaybackTest::SetUp()
{
    // S_FALSE, for a thread already initialized, passes too and also needs its CoUninitialize.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    m_pGraph = CInterfacePtr<CTestGraph>(new CTestGraph);
}

void PlaybackTest::TearDown()
{
    // The interface pointers must be released before CoUninitialize.
    m_sinks.clear();
    m_pSource.Reset();
    m_pGraph.Reset();
    CoUninitialize();
}

void PlaybackTest::Load(const std::string& fixture)
{
    m_fixture = fixture;
    m_pSource = NewSplitter();
    ASSERT_TRUE(m_pSource);
    ASSERT_EQ(m_pGraph->AddFilter(m_pSource.Get(), OLESTR("source")), S_OK);
    ASSERT_EQ(LoadFixture(m_pSource.Get(), fixture), S_OK) << fixture;
}

void PlaybackTest::RenderPins(const std::vector<bool>& which)
{
    for (size_t i = 0; i < PinCount(); ++i) {
        // An empty mask picks every pin, while a short one leaves the rest out: {false, true}
        // renders pin 1 alone.
        if (!which.empty() && (i >= which.size() || !which[i])) {
            continue;
        }
        CORVAOutputPin* pin = Pin(i);
        ASSERT_EQ(m_pGraph->Render(pin), S_OK) << PinName(pin);
        CInterfacePtr<CRecordingSink> pSink;
        ASSERT_EQ(m_pGraph->GetSinkForPin(pin, &pSink), S_OK);
        m_sinks.emplace_back(pin, pSink);
    }
}

CORVAOutputPin* PlaybackTest::PinNamed(const std::string& name) const
{
    for (size_t i = 0; i < PinCount(); ++i) {
        if (PinName(Pin(i)) == name) {
            return Pin(i);
        }
    }
    return nullptr;
}

CRecordingSink* PlaybackTest::SinkOf(const CORVAOutputPin* pin)
{
    for (const auto& entry : m_sinks) {
        if (entry.first == pin) {
            return entry.second.Get();
        }
    }
    return nullptr;
}

std::string PlaybackTest::PinName(const CORVAOutputPin* pin) const
{
    PIN_INFO info{};
    if (FAILED(const_cast<CORVAOutputPin*>(pin)->QueryPinInfo(&info))) {
        return "?";
    }
    // QueryPinInfo hands back a counted reference to the filter. Without this release the filter
    // would never be destroyed.
    if (info.pFilter) {
        info.pFilter->Release();
    }
    std::string name;
    for (const WCHAR* p = info.achName; *p; ++p) {
        name.push_back(char(*p));
    }
    return name;
}

// ReadExpectedPlay skips streams missing from this set, so an unconnected pin also affects how
// untimed packets are timed.
std::set<int> PlaybackTest::CarriedStreams() const
{
    std::set<int> streams;
    for (size_t i = 0; i < PinCount(); ++i) {
        if (Pin(i)->IsConnected()) {
            streams.insert(Pin(i)->m_streamIndex);
        }
    }
    return streams;
}

void PlaybackTest::RunToCompletion()
{
    ASSERT_EQ(m_pGraph->Run(), S_OK);
    LONG lEvCode = 0;
    ASSERT_EQ(m_pGraph->WaitForCompletion(kGraphWaitMs, &lEvCode), S_OK) << m_fixture;
    // The wait also returns when playback aborts, and the event code tells the two apart.
    EXPECT_EQ(lEvCode, EC_COMPLETE);
}

void PlaybackTest::SeekTo(REFERENCE_TIME rt)
{
    LONGLONG llPosition = rt;
    ASSERT_EQ(m_pGraph->SetPositions(&llPosition, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
              S_OK);
}

CExpectedPlay PlaybackTest::ExpectedPlay() const
{
    CExpectedPlay play;
    // EXPECT is used because a fatal assertion cannot return from a function with a result. After
    // a failure the play may be empty.
    EXPECT_TRUE(ReadExpectedPlay(FixturePath(m_fixture), CarriedStreams(), &play)) << m_fixture;
    return play;
}

void PlaybackTest::ExpectStoppedAndSilent()
{
    FILTER_STATE state = State_Running;
    // A timeout of 0 does not wait, so the stop must already be complete.
    EXPECT_EQ(m_pSource->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
    EXPECT_FALSE(Splitter()->ThreadExists());
    for (const auto& [pin, pSink] : m_sinks) {
        EXPECT_FALSE(pin->ThreadExists());
        EXPECT_TRUE(pSink->Events().empty());
    }
}

// `segment` counts new segments from 0. Each one checked must be a full play from time 0, so a
// seek to a later position does not fit this check.
void PlaybackTest::ExpectOnePlay(size_t segment)
{
    const CExpectedPlay play = ExpectedPlay();
    for (const auto& [pin, pSink] : m_sinks) {
        const std::string what = m_fixture + " " + PinName(pin);
        SCOPED_TRACE(what);
        const std::vector<CSinkEvent> events = pSink->Events();
        const size_t begin = FindEvent(events, SinkEventKind::kNewSegment, segment);
        ASSERT_LT(begin, events.size()) << "no new segment";
        // FindEvent gives events.size() when no further segment exists, so the last one runs to
        // the end. With new segments at 0 and 40, segment 0 covers events 0 to 39.
        const size_t end = std::min(FindEvent(events, SinkEventKind::kNewSegment, segment + 1), events.size());
        EXPECT_EQ(events[begin].m_rtStart, 0);
        EXPECT_EQ(events[begin].m_rtStop, play.m_rtDuration);
        EXPECT_EQ(events[begin].m_dRate, 1.0);

        // Samples, one end of stream, then only the flush of a stop or seek.
        size_t cEndOfStreams = 0;
        // A second end of stream passes inside the loop and is caught by the count after it.
        for (size_t i = begin + 1; i < end; ++i) {
            const SinkEventKind kind = events[i].m_kind;
            if (kind == SinkEventKind::kEndOfStream) {
                ++cEndOfStreams;
            } else if (cEndOfStreams == 0) {
                EXPECT_EQ(kind, SinkEventKind::kSample) << "event " << i;
            } else {
                EXPECT_TRUE(kind == SinkEventKind::kBeginFlush || kind == SinkEventKind::kEndFlush)
                    << "event " << i << " after the end of stream";
            }
        }
        EXPECT_EQ(cEndOfStreams, 1u);

        std::vector<CSampleInfo> expected;
        const auto it = play.m_samples.find(pin->m_streamIndex);
        if (it != play.m_samples.end()) {
            expected = it->second;
        }
        // The range still holds the segment, end-of-stream and flush events; RecordedSamples drops
        // them.
        std::vector<CSinkEvent> range(events.begin() + long(begin), events.begin() + long(end));
        ExpectSameSamples(expected, RecordedSamples(range), what);
    }
}
