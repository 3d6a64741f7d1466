// Stream switches through the test graph. Where the audio decoder takes the
// new stream's type, the decoder and the graph's state stay and the new
// stream's packets follow from where the file was (where the graph plays,
// when the graph has a clock); where it refuses, the decoder is replaced and
// the pin rendered anew; where nothing takes the new stream, the old stream
// and decoder come back; and a graph that serialises its calls, as the
// system's does, is not deadlocked by a switch.
#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "access.h"
#include "pins/output_pin.h"
#include "platform/graph/filter_graph.h"
#include "platform/graph/sample_crc.h"
#include "playback/expected_samples.h"
#include "playback/playback_graph.h"

namespace {

// kWaitMs and kGraphWaitMs, the bounds of every wait, come with the play tests' helpers.
constexpr DWORD kEnabledFlags = AMSTREAMSELECTINFO_ENABLED | AMSTREAMSELECTINFO_EXCLUSIVE;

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

// Stands behind a sink as a decoder of one codec does: it connects with any
// type and then takes (QueryAccept, or a type that a sample brings) only
// types of the connection's subtype, or only the connection's type itself.
// It counts its stops and keeps the types that samples brought.
class CDecoderWatch : public CSinkProcessor {
public:
    enum class Takes { kSameSubtype, kSameType };
    explicit CDecoderWatch(Takes takes) : m_takes(takes) {}

    HRESULT CheckMediaType(const CMediaType* pmt) override
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        if (!m_bConnected) {
            return S_OK;
        }
        const bool bTakes = m_takes == Takes::kSameType
                                ? *pmt == m_mt
                                : pmt->majortype == m_mt.majortype && pmt->subtype == m_mt.subtype;
        return bTakes ? S_OK : S_FALSE;
    }
    HRESULT CompleteConnect(const CMediaType& mt) override
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        m_mt = mt;
        m_bConnected = true;
        return S_OK;
    }
    void BreakConnect() override
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        m_bConnected = false;
    }
    void Receive(IMediaSample* pSample) override
    {
        AM_MEDIA_TYPE* pmt = nullptr;
        std::unique_ptr<CMediaType> pBrought;
        if (pSample->GetMediaType(&pmt) == S_OK && pmt) {
            pBrought = std::make_unique<CMediaType>(*pmt);
            DeleteMediaType(pmt);
        }
        std::lock_guard<std::mutex> lock(m_mtx);
        if (pBrought) {
            m_mt = *pBrought;
            m_brought.emplace_back(m_cSamples, *pBrought);
        }
        ++m_cSamples;
    }
    void EndOfStream() override {}
    void BeginFlush() override {}
    void EndFlush() override {}
    void Inactive() override
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        ++m_cStops;
    }

    unsigned Stops() const
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        return m_cStops;
    }
    size_t Samples() const
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        return m_cSamples;
    }
    // Each type a sample brought, with the number of samples taken before it.
    std::vector<std::pair<size_t, CMediaType>> Brought() const
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        return m_brought;
    }

private:
    const Takes m_takes;
    // Guards what follows: taken by the graph's threads and the streaming thread.
    mutable std::mutex m_mtx;
    bool m_bConnected = false;
    CMediaType m_mt;
    unsigned m_cStops = 0;
    size_t m_cSamples = 0;
    std::vector<std::pair<size_t, CMediaType>> m_brought;
};

std::shared_ptr<CDecoderWatch> WatchOf(CRecordingSink* pSink)
{
    return std::dynamic_pointer_cast<CDecoderWatch>(pSink->Processor());
}

// A graph with the fixture's every pin rendered, each sink watched.
class SwitchGraph : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
    void TearDown() override
    {
        if (m_graph) {
            m_graph->Stop();
            m_graph.Reset();
        }
        CoUninitialize();
    }

    void Build(const char* fixture, CDecoderWatch::Takes takes, bool bSerialised = false)
    {
        m_graph = CInterfacePtr<CTestGraph>(new CTestGraph);
        m_graph->SetSerialisedCalls(bSerialised);
        ASSERT_EQ(m_filter.Load(fixture), S_OK);
        ASSERT_TRUE(SUCCEEDED(m_graph->AddFilter(m_filter.get(), OLESTR("source"))));
        m_graph->SetRenderSinkSetup(
            [takes](CRecordingSink* pSink) { pSink->SetProcessor(std::make_shared<CDecoderWatch>(takes)); });
        for (int i = 0; i < m_filter->GetPinCount(); ++i) {
            ASSERT_EQ(m_graph->Render(m_filter->GetPin(i)), S_OK);
        }
    }

    CInterfacePtr<CRecordingSink> SinkOf(int type)
    {
        CInterfacePtr<CRecordingSink> sink;
        EXPECT_EQ(m_graph->GetSinkForPin(m_filter->GetPin(type), &sink), S_OK);
        return sink;
    }
    CInterfacePtr<CRecordingSink> AudioSink() { return SinkOf(kStreamAudio); }

    DWORD Flags(LONG index)
    {
        DWORD flags = 0;
        EXPECT_EQ(m_filter->Info(index, nullptr, &flags, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
        return flags;
    }

    const StreamEntry& Listed(int type, size_t pos) { return m_filter->Streams(type).At(pos); }

    CLoadedFilter m_filter;
    CInterfacePtr<CTestGraph> m_graph;
};

// multi.mkv: its AAC decoder takes no AC-3, and a subtitle sink no other
// subtitle format.
class StreamSwitchGraph : public SwitchGraph {
protected:
    void SetUp() override
    {
        SwitchGraph::SetUp();
        Build("multi.mkv", CDecoderWatch::Takes::kSameSubtype);
    }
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
    EXPECT_EQ(Flags(2), kEnabledFlags);

    // The old decoder is gone from the graph; a new one carries the new type.
    CInterfacePtr<CRecordingSink> second = AudioSink();
    ASSERT_TRUE(second);
    EXPECT_NE(second.Get(), first.Get());
    EXPECT_FALSE(first->IsInputConnected());
    CMediaType connected;
    ASSERT_EQ(second->GetConnectionType(&connected), S_OK);
    EXPECT_TRUE(connected == Listed(kStreamAudio, 1).pStreamInfo->mtype);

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
    EXPECT_EQ(Flags(4), kEnabledFlags);
}

// Nothing that the graph can make takes the AC-3 stream: the switch fails,
// and the AAC decoder comes back under its name, on the pin with the AAC
// type, and plays the AAC stream again in the running graph.
TEST_F(StreamSwitchGraph, AFailedReconnectPutsTheOldStreamAndDecoderBack)
{
    CInterfacePtr<CRecordingSink> decoder = AudioSink();
    ASSERT_TRUE(decoder);
    CORVAOutputPin* pin = m_filter->GetPinForStream(Listed(kStreamAudio, 0).streamIndex);
    ASSERT_NE(pin, nullptr);
    const size_t cSinks = m_graph->GetSinks().size();
    m_graph->SetRenderSinkSetup([](CRecordingSink* pSink) {
        CMediaType videoOnly;
        videoOnly.majortype = MEDIATYPE_Video;
        pSink->SetAcceptedType(&videoOnly);
    });
    ASSERT_EQ(m_graph->Run(), S_OK);
    ASSERT_TRUE(decoder->WaitForSamples(1, kWaitMs));

    const HRESULT hr = m_filter->Enable(2, AMSTREAMSELECTENABLE_ENABLE);
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    EXPECT_EQ(m_graph->State(), State_Running);
    FILTER_STATE state = State_Stopped;
    EXPECT_EQ(m_filter->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Running);

    EXPECT_EQ(AudioSink().Get(), decoder.Get());
    CInterfacePtr<IBaseFilter> named;
    ASSERT_EQ(m_graph->FindFilterByName(OLESTR("Audio Decoder"), named.Receive()), S_OK);
    EXPECT_EQ(CRecordingSink::FromFilter(named.Get()), decoder.Get());
    EXPECT_EQ(m_graph->GetSinks().size(), cSinks);
    CMediaType connected;
    ASSERT_EQ(decoder->GetConnectionType(&connected), S_OK);
    EXPECT_TRUE(connected == Listed(kStreamAudio, 0).pStreamInfo->mtype);
    EXPECT_EQ(pin->m_streamIndex, Listed(kStreamAudio, 0).streamIndex);
    const std::vector<CMediaType> types = Listed(kStreamAudio, 0).pStreamInfo->OfferedTypes();
    CMediaType offered;
    for (size_t i = 0; i < types.size(); ++i) {
        ASSERT_EQ(pin->GetMediaType(int(i), &offered), S_OK);
        EXPECT_TRUE(offered == types[i]);
    }
    EXPECT_EQ(pin->GetMediaType(int(types.size()), &offered), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(Flags(1), kEnabledFlags);
    EXPECT_EQ(Flags(2), 0u);

    LONG code = 0;
    ASSERT_EQ(m_graph->WaitForCompletion(kGraphWaitMs, &code), S_OK);
    const std::vector<CSinkEvent> events = decoder->Events();
    EXPECT_EQ(events.back().m_kind, SinkEventKind::kEndOfStream);
    CExpectedPlay play;
    ASSERT_TRUE(ReadExpectedPlay(FixturePath("multi.mkv"), {Listed(kStreamAudio, 0).streamIndex}, &play));
    std::multiset<DWORD> file;
    for (const CSampleInfo& s : play.m_samples[Listed(kStreamAudio, 0).streamIndex]) {
        file.insert(s.m_dwCrc);
    }
    for (DWORD crc : SampleCrcs(decoder.Get())) {
        EXPECT_EQ(file.count(crc), 1u);
    }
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

// ---- the connection kept ---------------------------------------------------------

// aac_tracks.mkv: 0 H.264 with key frames every second; 1 and 2 AAC stereo
// 48 kHz (one type); 3 AAC mono 44.1 kHz (a type of its own, of the same
// subtype, which the decoder takes).
struct CKeptCase {
    const char* m_pName;
    LONG m_lIndex; // in IAMStreamSelect's numbering
    size_t m_pos;  // in the audio list
    bool m_bNewType;
};

const CKeptCase kKeptCases[] = {
    {"SameType", 2, 1, false},
    {"NewType", 3, 2, true},
};

class KeptConnection : public SwitchGraph, public ::testing::WithParamInterface<CKeptCase> {};

// The events of a sink since `from`: a flush, a new segment that repeats the
// first one (the time line goes on), samples, the end of stream. The samples.
std::vector<CSampleInfo> SamplesOfTheRestart(const std::vector<CSinkEvent>& events, size_t from)
{
    const size_t firstSegment = FindEvent(events, SinkEventKind::kNewSegment, 0);
    EXPECT_LT(firstSegment, from);
    EXPECT_LT(from + 3, events.size());
    if (firstSegment >= from || from + 3 >= events.size()) {
        return {};
    }
    EXPECT_EQ(events[from].m_kind, SinkEventKind::kBeginFlush);
    EXPECT_EQ(events[from + 1].m_kind, SinkEventKind::kEndFlush);
    const CSinkEvent& segment = events[from + 2];
    EXPECT_EQ(segment.m_kind, SinkEventKind::kNewSegment);
    EXPECT_EQ(segment.m_rtStart, events[firstSegment].m_rtStart);
    EXPECT_EQ(segment.m_rtStop, events[firstSegment].m_rtStop);
    EXPECT_EQ(events.back().m_kind, SinkEventKind::kEndOfStream);
    EXPECT_EQ(CountEvents(std::vector<CSinkEvent>(events.begin() + long(from), events.end()),
                          SinkEventKind::kNewSegment),
              1u);
    return RecordedSamples(events, from + 2);
}

// The samples are the stream's packets as the file holds them, from one that
// starts at or before the position and no earlier than `earliest`, without a
// gap to the stream's last packet.
void ExpectTheFileFrom(const std::vector<CSampleInfo>& got, const std::vector<CSampleInfo>& file,
                       REFERENCE_TIME position, REFERENCE_TIME earliest)
{
    ASSERT_FALSE(got.empty());
    ASSERT_LE(got.size(), file.size());
    const size_t first = file.size() - got.size();
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].m_lLength, file[first + i].m_lLength);
        EXPECT_EQ(got[i].m_dwCrc, file[first + i].m_dwCrc);
        EXPECT_EQ(got[i].m_rtStart, file[first + i].m_rtStart);
        EXPECT_EQ(got[i].m_rtStop, file[first + i].m_rtStop);
        EXPECT_EQ(got[i].m_bSyncPoint, file[first + i].m_bSyncPoint);
    }
    EXPECT_LE(got.front().m_rtStart, position);
    EXPECT_GE(got.front().m_rtStart, earliest);
}

// While running, with the file read to its end (so that the position where
// the switch finds the filter is known): the same decoder and video sink, no
// stop; the audio pin goes on, after a flush and a new segment, with the new
// track's packets from the position of the switch, and the video pin, whose
// stream has ended, keeps what it has had, its end included (a graph counts
// its renderers' ends).
TEST_P(KeptConnection, TheNewTrackFollowsFromThePositionOfTheSwitch)
{
    const CKeptCase& test = GetParam();
    Build("aac_tracks.mkv", CDecoderWatch::Takes::kSameSubtype);
    const StreamEntry& oldEntry = Listed(kStreamAudio, 0);
    const StreamEntry& newEntry = Listed(kStreamAudio, test.m_pos);
    const CMediaType& newType = newEntry.pStreamInfo->mtype;
    ASSERT_EQ(newType == oldEntry.pStreamInfo->mtype, !test.m_bNewType);
    CInterfacePtr<CRecordingSink> audio = AudioSink();
    CInterfacePtr<CRecordingSink> video = SinkOf(kStreamVideo);
    ASSERT_TRUE(audio && video);

    ASSERT_EQ(m_graph->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(m_graph->WaitForCompletion(kGraphWaitMs, &code), S_OK);
    LONGLONG position = 0;
    ASSERT_EQ(m_graph->GetPositions(&position, nullptr), S_OK);
    const size_t audioFrom = audio->Events().size();
    const size_t videoFrom = video->Events().size();
    const size_t audioSamples = WatchOf(audio.Get())->Samples();
    const unsigned stops = WatchOf(audio.Get())->Stops() + WatchOf(video.Get())->Stops();

    ASSERT_EQ(m_filter->Enable(test.m_lIndex, AMSTREAMSELECTENABLE_ENABLE), S_OK);
    ASSERT_EQ(m_graph->WaitForCompletion(kGraphWaitMs, &code), S_OK);
    EXPECT_EQ(m_graph->State(), State_Running);
    EXPECT_EQ(AudioSink().Get(), audio.Get());
    EXPECT_EQ(SinkOf(kStreamVideo).Get(), video.Get());
    EXPECT_EQ(WatchOf(audio.Get())->Stops() + WatchOf(video.Get())->Stops(), stops);
    EXPECT_EQ(Flags(1), 0u);
    EXPECT_EQ(Flags(test.m_lIndex), kEnabledFlags);

    CExpectedPlay play;
    ASSERT_TRUE(ReadExpectedPlay(FixturePath("aac_tracks.mkv"), {0, newEntry.streamIndex}, &play));
    const std::vector<CSampleInfo>& fileVideo = play.m_samples[0];
    const std::vector<CSampleInfo>& fileAudio = play.m_samples[newEntry.streamIndex];
    ASSERT_FALSE(fileVideo.empty() || fileAudio.empty());
    // The key frames at or before the position, from the file: reading
    // starts over at the last of them, and no stream reaches back to the
    // one before.
    std::vector<REFERENCE_TIME> keyFrames;
    for (const CSampleInfo& s : fileVideo) {
        if (s.m_bSyncPoint && s.m_rtStart <= position) {
            keyFrames.push_back(s.m_rtStart);
        }
    }
    ASSERT_GE(keyFrames.size(), 2u); // the switch lands inside the file, not at its start
    ExpectTheFileFrom(SamplesOfTheRestart(audio->Events(), audioFrom), fileAudio, position,
                      keyFrames[keyFrames.size() - 2] + 1);
    const std::vector<CSinkEvent> videoEvents = video->Events();
    EXPECT_EQ(videoEvents.size(), videoFrom);
    EXPECT_EQ(videoEvents.back().m_kind, SinkEventKind::kEndOfStream);

    // A new type comes with the first sample after the switch, and is the
    // connection's from then on.
    const std::vector<std::pair<size_t, CMediaType>> brought = WatchOf(audio.Get())->Brought();
    const CMediaType& expectedType = test.m_bNewType ? newType : oldEntry.pStreamInfo->mtype;
    if (test.m_bNewType) {
        ASSERT_EQ(brought.size(), 1u);
        EXPECT_EQ(brought[0].first, audioSamples);
        EXPECT_TRUE(brought[0].second == newType);
    } else {
        EXPECT_TRUE(brought.empty());
    }
    CMediaType connected;
    ASSERT_EQ(m_filter->GetPin(kStreamAudio)->ConnectionMediaType(&connected), S_OK);
    EXPECT_TRUE(connected == expectedType);
    CMediaType sinkType;
    ASSERT_EQ(audio->GetConnectionType(&sinkType), S_OK);
    EXPECT_TRUE(sinkType == expectedType);
}

INSTANTIATE_TEST_SUITE_P(Tracks, KeptConnection, ::testing::ValuesIn(kKeptCases),
                         [](const auto& info) { return std::string(info.param.m_pName); });

// How far reading is to have got past what is played before the switch: a
// good part of the fixture's 3 s, and far more than a switch takes.
constexpr REFERENCE_TIME kFarAhead = 10000000; // 1 s
// What the graph may play on while the switch is made, on a loaded machine:
// reading waits until it is this much further ahead still (the queues hold
// about 2 s of the audio).
constexpr REFERENCE_TIME kSwitchAllowance = 5000000; // 0.5 s

// The graph with its clock, and sinks that hold what they take: the
// renderers play the start while reading runs a full queue ahead. The
// switch to the other track of the same type starts the new track where the
// graph is playing, not where reading had got to.
TEST_F(SwitchGraph, WithAClockTheNewTrackStartsWhereTheGraphPlays)
{
    Build("aac_tracks.mkv", CDecoderWatch::Takes::kSameSubtype);
    ASSERT_EQ(m_graph->UseSystemClock(), S_OK);
    CInterfacePtr<CRecordingSink> audio = AudioSink();
    CInterfacePtr<CRecordingSink> video = SinkOf(kStreamVideo);
    ASSERT_TRUE(audio && video);
    audio->SetHoldSamples(true);
    video->SetHoldSamples(true);
    const StreamEntry& newEntry = Listed(kStreamAudio, 1);
    ASSERT_TRUE(newEntry.pStreamInfo->mtype == Listed(kStreamAudio, 0).pStreamInfo->mtype);

    ASSERT_EQ(m_graph->Run(), S_OK);
    // The sink has the start (its delivery thread may come to it after
    // reading has run far ahead), and the queues fill behind the held
    // samples: no sink reports that, the read position does.
    ASSERT_TRUE(audio->WaitForSamples(1, kWaitMs));
    // Ahead of the stream time and of every sample the sink holds (it may
    // take a few more before its buffers run out), seen at one moment.
    LONGLONG read = 0;
    REFERENCE_TIME played = 0;
    std::vector<CSinkEvent> held;
    std::vector<CSampleInfo> heldSamples;
    ASSERT_TRUE(WaitFor([&] {
        held = audio->Events();
        heldSamples = RecordedSamples(held);
        return !heldSamples.empty() && m_graph->GetPositions(&read, nullptr) == S_OK &&
               m_filter->StreamTime(played) == S_OK &&
               read >= std::max(played, heldSamples.back().m_rtStart) + kFarAhead + kSwitchAllowance;
    }));
    EXPECT_LT(heldSamples.back().m_rtStart + kFarAhead, read); // the sink has the start only

    ASSERT_EQ(m_filter->Enable(2, AMSTREAMSELECTENABLE_ENABLE), S_OK);
    REFERENCE_TIME afterSwitch = 0;
    ASSERT_EQ(m_filter->StreamTime(afterSwitch), S_OK);
    EXPECT_EQ(m_graph->State(), State_Running);
    EXPECT_EQ(AudioSink().Get(), audio.Get());

    // The first sample after the flush and the new segment, and those that
    // follow it while the sink holds them.
    const size_t segmentsBefore = CountEvents(held, SinkEventKind::kNewSegment);
    std::vector<CSinkEvent> events;
    size_t segment = 0;
    std::vector<CSampleInfo> got;
    ASSERT_TRUE(WaitFor([&] {
        events = audio->Events();
        segment = FindEvent(events, SinkEventKind::kNewSegment, segmentsBefore);
        got = segment < events.size() ? RecordedSamples(events, segment) : std::vector<CSampleInfo>();
        return !got.empty();
    }));
    const size_t flush = FindEvent(events, SinkEventKind::kBeginFlush, CountEvents(held, SinkEventKind::kBeginFlush));
    EXPECT_GE(flush, held.size());
    EXPECT_LT(flush, segment);

    CExpectedPlay play;
    ASSERT_TRUE(ReadExpectedPlay(FixturePath("aac_tracks.mkv"), {0, newEntry.streamIndex}, &play));
    const std::vector<CSampleInfo>& file = play.m_samples[newEntry.streamIndex];
    ASSERT_FALSE(file.empty());
    size_t first = 0;
    while (first < file.size() && file[first].m_rtStart != got.front().m_rtStart) {
        ++first;
    }
    ASSERT_LT(first, file.size()) << "no packet of the new track starts at " << got.front().m_rtStart;
    ASSERT_LE(first + got.size(), file.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].m_lLength, file[first + i].m_lLength);
        EXPECT_EQ(got[i].m_dwCrc, file[first + i].m_dwCrc);
        EXPECT_EQ(got[i].m_rtStart, file[first + i].m_rtStart);
        EXPECT_EQ(got[i].m_rtStop, file[first + i].m_rtStop);
    }
    // One AAC frame of the file (1024 samples at 48 kHz) is the most that
    // the new track may start after what was being played.
    const REFERENCE_TIME frame = file.front().m_rtStop - file.front().m_rtStart;
    EXPECT_LE(got.front().m_rtStart, afterSwitch + frame);
    EXPECT_LT(got.front().m_rtStart + kFarAhead, read);
}

// multi.mkv with sinks that take any type, played to its end: the audio
// switch leaves the subtitle pin alone (its stream had ended), and a switch
// of that pin then flushes it and plays its new stream to its end.
TEST_F(SwitchGraph, APinLeftAloneIsSwitchedInItsTurn)
{
    m_graph = CInterfacePtr<CTestGraph>(new CTestGraph);
    ASSERT_EQ(m_filter.Load("multi.mkv"), S_OK);
    ASSERT_TRUE(SUCCEEDED(m_graph->AddFilter(m_filter.get(), OLESTR("source"))));
    for (int i = 0; i < m_filter->GetPinCount(); ++i) {
        ASSERT_EQ(m_graph->Render(m_filter->GetPin(i)), S_OK);
    }
    CInterfacePtr<CRecordingSink> subtitles = SinkOf(kStreamSubtitle);
    ASSERT_TRUE(subtitles);
    ASSERT_EQ(m_graph->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(m_graph->WaitForCompletion(kGraphWaitMs, &code), S_OK);
    const size_t before = subtitles->Events().size();

    ASSERT_EQ(m_filter->Enable(2, AMSTREAMSELECTENABLE_ENABLE), S_OK); // the AC-3 stream
    ASSERT_EQ(m_graph->WaitForCompletion(kGraphWaitMs, &code), S_OK);
    EXPECT_EQ(subtitles->Events().size(), before);

    ASSERT_EQ(m_filter->Enable(4, AMSTREAMSELECTENABLE_ENABLE), S_OK); // the SubRip stream
    ASSERT_EQ(m_graph->WaitForCompletion(kGraphWaitMs, &code), S_OK);
    EXPECT_EQ(SinkOf(kStreamSubtitle).Get(), subtitles.Get());
    SamplesOfTheRestart(subtitles->Events(), before);
    EXPECT_EQ(Flags(4), kEnabledFlags);
}

// ---- a graph that serialises its calls -----------------------------------------

constexpr int kSwitches = 9;
// From the first track: the second (its type: kept), the third (a type of
// its own, which a decoder of one type refuses: reconnected), the first
// (refused again: reconnected), and round again.
constexpr LONG kSwitchOrder[] = {2, 3, 1};
constexpr LONGLONG kSeekPositions[] = {0, 10000000, 20000000};
// A deadlock never ends; a switch and its seeks take far less.
constexpr auto kDeadlockBound = std::chrono::seconds(60);

// The graph holds its lock across each of its calls into the filters, as
// the system's graph manager does, while one thread switches the audio
// stream to and fro and another seeks through the graph and asks for its
// positions and state: every call returns, none fails.
TEST_F(SwitchGraph, SwitchesWhileAnotherThreadCallsTheGraphReturn)
{
    Build("aac_tracks.mkv", CDecoderWatch::Takes::kSameType, true);
    ASSERT_EQ(m_graph->Run(), S_OK);

    std::mutex mtx;
    std::condition_variable cv;
    bool bCalling = false;
    int cDone = 0;
    std::atomic<bool> bSwitching{true};
    std::vector<HRESULT> switches;
    HRESULT hrCalls = S_OK;
    unsigned cCalls = 0;
    auto finish = [&] {
        std::lock_guard<std::mutex> lock(mtx);
        ++cDone;
        cv.notify_all();
    };
    std::thread caller([&] {
        for (unsigned i = 0; bSwitching; ++i) {
            LONGLONG current = kSeekPositions[i % std::size(kSeekPositions)];
            HRESULT hr = m_graph->SetPositions(&current, AM_SEEKING_AbsolutePositioning, nullptr,
                                               AM_SEEKING_NoPositioning);
            LONGLONG stop = 0;
            if (SUCCEEDED(hr)) {
                hr = m_graph->GetPositions(&current, &stop);
            }
            OAFilterState state = State_Stopped;
            if (SUCCEEDED(hr)) {
                hr = m_graph->GetState(0, &state);
            }
            std::lock_guard<std::mutex> lock(mtx);
            if (FAILED(hr) && SUCCEEDED(hrCalls)) {
                hrCalls = hr;
            }
            ++cCalls;
            bCalling = true;
            cv.notify_all();
        }
        finish();
    });
    std::thread switcher([&] {
        {
            // The calls are under way before the first switch.
            std::unique_lock<std::mutex> lock(mtx);
            cv.wait_for(lock, kDeadlockBound, [&] { return bCalling; });
        }
        for (int i = 0; i < kSwitches; ++i) {
            const HRESULT hr = m_filter->Enable(kSwitchOrder[i % std::size(kSwitchOrder)], AMSTREAMSELECTENABLE_ENABLE);
            std::lock_guard<std::mutex> lock(mtx);
            switches.push_back(hr);
        }
        bSwitching = false;
        finish();
    });
    {
        std::unique_lock<std::mutex> lock(mtx);
        if (!cv.wait_for(lock, kDeadlockBound, [&] { return cDone == 2; })) {
            // Deadlocked threads cannot be joined: report and end here.
            ADD_FAILURE() << "deadlock: " << switches.size() << " switches and " << cCalls << " graph calls made";
            std::fflush(stdout);
            std::_Exit(EXIT_FAILURE);
        }
    }
    caller.join();
    switcher.join();
    EXPECT_EQ(switches, std::vector<HRESULT>(kSwitches, S_OK));
    EXPECT_EQ(hrCalls, S_OK);
    EXPECT_GT(cCalls, 0u);
    EXPECT_EQ(m_graph->State(), State_Running);
    const LONG last = kSwitchOrder[(kSwitches - 1) % std::size(kSwitchOrder)];
    for (LONG index = 1; index <= 3; ++index) {
        EXPECT_EQ(Flags(index), index == last ? kEnabledFlags : 0u) << index;
    }
}

} // namespace
