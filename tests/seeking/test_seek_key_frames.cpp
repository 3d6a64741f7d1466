// The seek table: one file per container, each sought to a target before its
// first key frame, between key frames, on a key frame and near the end;
// while paused, while running, and asked to seek to the key frame itself.
// After the seek the video pin's first sample is the file's last key frame
// at or before the target (its first key frame when the target precedes
// them all): a whole sync point. No audio pin starts later than the target
// by more than one of its packets. The new segment starts at the target and
// what comes before it is preroll; asked for AM_SEEKING_SeekToKeyFrame, it
// starts at the key frame instead and that time comes back to the caller.
// Key frames, sizes and durations come from the file as libavformat reads it
// from its start, never from the filter's seek. An elementary stream has no
// times of its own: there the key frames' times are the sums of the durations
// before them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <tuple>

#include "file_packets.h"
#include "seeking_support.h"

namespace {

// Where the file's times and the filter's meet: time bases rounded to 100 ns
// units and the container's start to microseconds. Frames lie 40 ms apart.
constexpr REFERENCE_TIME kTolerance = Ms(1);

struct SeekFile {
    const char* m_pFixture;
    REFERENCE_TIME m_rtBetween;  // between two key frames
    REFERENCE_TIME m_rtNearEnd;  // after the last key frame, before the last frame
};

// Times on the filter's time line (from the container's start); FIXTURES.md
// lists the key frames.
const SeekFile kFiles[] = {
    {"h264_aac.mkv", Ms(500), Ms(1950)},
    {"vp9_opus.webm", Ms(500), Ms(1950)},
    {"h264_aac.mp4", Ms(500), Ms(1950)},
    {"h264_aac.mov", Ms(1500), Ms(2950)},
    {"mpeg4_mp3.avi", Ms(500), Ms(2000)},
    {"dv_pcm.avi", Ms(1500), Ms(1580)},
    {"h264_aac.ts", Ms(500), Ms(1950)},
    {"mpeg2_ac3.ts", Ms(1200), Ms(1980)},
    {"h264_ac3.m2ts", Ms(1500), Ms(2950)},
    {"mpeg1_mp2.mpg", Ms(1200), Ms(1980)},
    {"mpeg2_mp2.mpg", Ms(1700), Ms(2950)},
    {"flv1_mp3.flv", Ms(500), Ms(1980)},
    {"theora_vorbis_3s.ogg", Ms(1500), Ms(2950)},
    {"wmv2_wmav2.asf", Ms(800), Ms(1060)},
    {"h264_raw.h264", Ms(1500), Ms(2950)},
    {"hevc_raw.hevc", Ms(1500), Ms(2950)},
};

void PrintTo(const SeekFile& file, std::ostream* os)
{
    *os << file.m_pFixture;
}

enum class Target { kBeforeFirstKeyFrame, kBetweenKeyFrames, kOnKeyFrame, kNearTheEnd };
enum class Mode { kPaused, kRunning, kToKeyFrame };

const char* const kTargets[] = {"BeforeFirstKeyFrame", "BetweenKeyFrames", "OnKeyFrame", "NearTheEnd"};
const char* const kModes[] = {"Paused", "Running", "ToKeyFrame"};

void PrintTo(Target target, std::ostream* os)
{
    *os << kTargets[static_cast<int>(target)];
}

void PrintTo(Mode mode, std::ostream* os)
{
    *os << kModes[static_cast<int>(mode)];
}

using SeekCase = std::tuple<SeekFile, Target, Mode>;

std::string CaseName(const ::testing::TestParamInfo<SeekCase>& info)
{
    std::string name = std::get<0>(info.param).m_pFixture;
    for (char& ch : name) {
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    }
    return name + "_" + kTargets[static_cast<int>(std::get<1>(info.param))] + "_" +
        kModes[static_cast<int>(std::get<2>(info.param))];
}

std::string Seconds(REFERENCE_TIME rt)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.4f", double(rt) / double(kUnitsPerMs * 1000));
    return text;
}

REFERENCE_TIME Distance(REFERENCE_TIME a, REFERENCE_TIME b)
{
    return a > b ? a - b : b - a;
}

bool IsOfType(CRecordingSink* pSink, const GUID& majortype)
{
    CMediaType mt;
    return SUCCEEDED(pSink->GetConnectionType(&mt)) && mt.majortype == majortype;
}

// The first events from the first begin-flush on, for failure messages.
std::string DescribeSeek(const std::vector<CSinkEvent>& events)
{
    constexpr size_t kDescribedEvents = 12;
    size_t from = 0;
    while (from < events.size() && events[from].m_kind != SinkEventKind::kBeginFlush)
        from++;
    if (from == events.size())
        from = 0;
    const size_t to = std::min(events.size(), from + kDescribedEvents);
    return DescribeEvents(std::vector<CSinkEvent>(events.begin() + long(from), events.begin() + long(to))) +
        (to < events.size() ? "..." : "");
}

// What a sink was given for one seek: its begin-flush, the new segment after
// it, and the segment's first sample. A sample of the old segment that was
// under way when the flush came may still arrive after it; the segment's
// own first sample is the first marked as a discontinuity.
struct SeekRecord {
    bool m_bFlushed = false;
    bool m_bSegment = false;
    bool m_bSample = false;
    CSinkEvent m_segment{};
    CSinkEvent m_first{};
};

// The record after the n-th (0-based) begin-flush.
SeekRecord AfterFlush(const std::vector<CSinkEvent>& events, size_t n)
{
    SeekRecord record;
    size_t i = 0;
    for (size_t cFlushes = 0; i < events.size(); i++) {
        if (events[i].m_kind == SinkEventKind::kBeginFlush && cFlushes++ == n)
            break;
    }
    record.m_bFlushed = i < events.size();
    for (i++; i < events.size(); i++) {
        const CSinkEvent& event = events[i];
        if (event.m_kind == SinkEventKind::kBeginFlush)
            break;
        if (event.m_kind == SinkEventKind::kNewSegment && !record.m_bSegment) {
            record.m_segment = event;
            record.m_bSegment = true;
        } else if (event.m_kind == SinkEventKind::kSample && event.m_bDiscontinuity && !record.m_bSample) {
            record.m_first = event;
            record.m_bSample = true;
        }
    }
    return record;
}

// Waits until the sink has taken the first sample of the segment after its
// n-th begin-flush: each wait is for one more sample, so none is missed.
bool WaitForSegmentStart(CRecordingSink* pSink, size_t n)
{
    while (true) {
        const ULONG cSamples = pSink->Counters().m_cSamples;
        if (AfterFlush(pSink->Events(), n).m_bSample)
            return true;
        const bool bMore = pSink->Record().WaitUntil(
            [cSamples](const CSinkCounters& c) { return c.m_cSamples > cSamples; }, kWaitMs);
        if (!bMore)
            return false;
    }
}

// The splitter playing a fixture, its sinks sorted by the type they take, and
// the file's own packets.
class SeekingAFile
{
public:
    void Open(const SeekFile& file)
    {
        ASSERT_TRUE(ReadFilePackets(FixturePath(file.m_pFixture), &m_file));
        m_pVideoStream = m_file.FirstOfType(AVMEDIA_TYPE_VIDEO);
        m_pAudioStream = m_file.FirstOfType(AVMEDIA_TYPE_AUDIO);
        ASSERT_NE(m_pVideoStream, nullptr);
        m_keys = KeyFrames(*m_pVideoStream);
        ASSERT_FALSE(m_keys.empty());
        ASSERT_EQ(m_graph.Open(file.m_pFixture), S_OK);
        m_sinks = m_graph.Sinks();
        for (const CInterfacePtr<CRecordingSink>& pSink : m_sinks) {
            if (IsOfType(pSink.Get(), MEDIATYPE_Video))
                m_pVideo = pSink;
            else if (IsOfType(pSink.Get(), MEDIATYPE_Audio))
                m_audio.push_back(pSink);
        }
        ASSERT_TRUE(m_pVideo);
        ASSERT_EQ(m_audio.empty(), m_pAudioStream == nullptr);
    }

    // Starts the graph paused or running with the sinks keeping what they
    // take: the file is still under way when the seek comes.
    void StartHeld(bool bPaused)
    {
        for (const CInterfacePtr<CRecordingSink>& pSink : m_sinks)
            pSink->SetHoldSamples(true);
        ASSERT_EQ(bPaused ? m_graph.Graph()->Pause() : m_graph.Graph()->Run(), S_OK);
        for (const CInterfacePtr<CRecordingSink>& pSink : m_sinks)
            ASSERT_TRUE(pSink->WaitForSamples(1, kWaitMs));
    }

    void StopHolding(bool bRelease)
    {
        for (const CInterfacePtr<CRecordingSink>& pSink : m_sinks) {
            pSink->SetHoldSamples(false);  // a flush gives the held ones back
            if (bRelease)
                pSink->ReleaseHeldSamples();
        }
    }

    // The first sample of the new segment on the video pin: the key frame,
    // whole, a sync point, at or before the segment start (preroll before it).
    void ExpectKeyFrameFirst(const SeekRecord& video, const CFilePacket& key)
    {
        ASSERT_TRUE(video.m_bSample) << "no video sample after the seek";
        const CSinkEvent& first = video.m_first;
        ASSERT_TRUE(first.m_bHasStart);
        const REFERENCE_TIME rtDelivered = first.m_rtStart + video.m_segment.m_rtStart;
        EXPECT_TRUE(first.m_bSyncPoint) << "the first video sample is no sync point";
        EXPECT_LE(Distance(rtDelivered, key.m_rtStart), kTolerance)
            << "first video sample at " << Seconds(rtDelivered) << " s, the key frame at "
            << Seconds(key.m_rtStart) << " s";
        EXPECT_EQ(first.m_lLength, key.m_cbSize) << "not the key frame's packet";
        EXPECT_EQ(first.m_bPreroll, first.m_rtStart < 0);
    }

    // No audio pin starts later than rtTarget by more than one packet of its
    // stream (nor, where the stream starts after it, later than its start).
    void ExpectAudioFromTheTarget(REFERENCE_TIME rtTarget, std::string* pFirstAudio)
    {
        for (const CInterfacePtr<CRecordingSink>& pSink : m_audio) {
            const SeekRecord audio = AfterFlush(pSink->Events(), 0);
            ASSERT_TRUE(audio.m_bSample) << "no audio sample after the seek";
            ASSERT_TRUE(audio.m_first.m_bHasStart);
            const REFERENCE_TIME rtDelivered = audio.m_first.m_rtStart + audio.m_segment.m_rtStart;
            const REFERENCE_TIME rtFrom = std::max(rtTarget, m_pAudioStream->m_packets.front().m_rtStart);
            const REFERENCE_TIME rtLatest = rtFrom + LongestDuration(*m_pAudioStream) + kTolerance;
            EXPECT_LE(rtDelivered, rtLatest) << "first audio sample at " << Seconds(rtDelivered)
                                             << " s, after " << Seconds(rtLatest) << " s";
            EXPECT_EQ(audio.m_first.m_bPreroll, audio.m_first.m_rtStart < 0);
            *pFirstAudio += (pFirstAudio->empty() ? "" : " ") + Seconds(rtDelivered);
        }
    }

    DWORD Capabilities() const
    {
        DWORD caps = 0;
        EXPECT_EQ(m_graph.Seeking()->GetCapabilities(&caps), S_OK);
        return caps;
    }

    CSplitterGraph m_graph;
    CFilePackets m_file;
    const CFileStream* m_pVideoStream = nullptr;
    const CFileStream* m_pAudioStream = nullptr;
    std::vector<CFilePacket> m_keys;
    std::vector<CInterfacePtr<CRecordingSink>> m_sinks;
    CInterfacePtr<CRecordingSink> m_pVideo;
    std::vector<CInterfacePtr<CRecordingSink>> m_audio;
};

class SeekTable : public ::testing::TestWithParam<SeekCase>, protected SeekingAFile
{
protected:
    const SeekFile& File() const { return std::get<0>(GetParam()); }

    // The start that the filter gives the key frame when it plays the file
    // from its start: a seek to exactly that time is a seek onto the frame.
    REFERENCE_TIME DeliveredStart(const CFilePacket& key)
    {
        REFERENCE_TIME rt = key.m_rtStart;
        EXPECT_EQ(m_graph.Graph()->Run(), S_OK);
        LONG lEvCode = 0;
        EXPECT_EQ(m_graph.Graph()->WaitForCompletion(LONG(kWaitMs), &lEvCode), S_OK);
        for (const CSinkEvent& sample : EventsOfKind(m_pVideo->Events(), SinkEventKind::kSample)) {
            if (sample.m_bSyncPoint && sample.m_bHasStart && Distance(sample.m_rtStart, key.m_rtStart) <= kTolerance)
                rt = sample.m_rtStart;
        }
        EXPECT_EQ(m_graph.Graph()->Stop(), S_OK);
        m_graph.ClearRecords();
        return rt;
    }
};

TEST_P(SeekTable, FirstVideoSampleIsTheKeyFrameAtOrBeforeTheTarget)
{
    const Target target = std::get<1>(GetParam());
    const Mode mode = std::get<2>(GetParam());
    ASSERT_NO_FATAL_FAILURE(Open(File()));

    REFERENCE_TIME rtTarget = 0;
    switch (target) {
    case Target::kBeforeFirstKeyFrame:
        if (m_keys.front().m_rtStart <= 2 * kTolerance)
            GTEST_SKIP() << "the first key frame starts the file";
        rtTarget = m_keys.front().m_rtStart / 2;
        break;
    case Target::kBetweenKeyFrames:
        rtTarget = File().m_rtBetween;
        ASSERT_GT(rtTarget, m_keys.front().m_rtStart + kTolerance) << "the table's target";
        for (const CFilePacket& key : m_keys)
            ASSERT_GT(Distance(key.m_rtStart, rtTarget), kTolerance) << "the table's target is on a key frame";
        break;
    case Target::kOnKeyFrame:
        ASSERT_GE(m_keys.size(), 2u);
        rtTarget = DeliveredStart(m_keys[1]);
        break;
    case Target::kNearTheEnd:
        rtTarget = File().m_rtNearEnd;
        ASSERT_GT(rtTarget, m_keys.back().m_rtStart + kTolerance) << "the table's target";
        break;
    }
    const CFilePacket& key = *KeyFrameAtOrBefore(m_keys, rtTarget, kTolerance);
    RecordProperty("target", Seconds(rtTarget));
    RecordProperty("key_frame", Seconds(key.m_rtStart));
    SCOPED_TRACE(testing::Message() << "target " << Seconds(rtTarget) << " s, key frame at "
                                    << Seconds(key.m_rtStart) << " s");

    ASSERT_NO_FATAL_FAILURE(StartHeld(mode == Mode::kPaused));
    StopHolding(false);
    LONGLONG position = rtTarget;
    const DWORD dwFlags = AM_SEEKING_AbsolutePositioning |
        (mode == Mode::kToKeyFrame ? AM_SEEKING_SeekToKeyFrame | AM_SEEKING_ReturnTime : 0);
    const HRESULT hr = m_graph.Graph()->SetPositions(&position, dwFlags, nullptr, 0);
    ASSERT_EQ(hr, S_OK);
    LONG lEvCode = 0;
    ASSERT_EQ(m_graph.Graph()->WaitForCompletion(LONG(kWaitMs), &lEvCode), S_OK);
    EXPECT_NE(Capabilities() & AM_SEEKING_CanSeekAbsolute, 0u);

    LONGLONG rtDuration = 0;
    ASSERT_EQ(m_graph.Seeking()->GetDuration(&rtDuration), S_OK);
    for (const CInterfacePtr<CRecordingSink>& pSink : m_sinks) {
        const std::vector<CSinkEvent> events = pSink->Events();
        SCOPED_TRACE(DescribeSeek(events));
        EXPECT_EQ(EventsOfKind(events, SinkEventKind::kBeginFlush).size(), 1u);
        const SeekRecord record = AfterFlush(events, 0);
        ASSERT_TRUE(record.m_bSegment) << "no new segment after the seek";
        EXPECT_EQ(record.m_segment.m_rtStop, rtDuration);
        if (mode == Mode::kToKeyFrame) {
            EXPECT_LE(Distance(record.m_segment.m_rtStart, key.m_rtStart), kTolerance)
                << "the segment starts at " << Seconds(record.m_segment.m_rtStart) << " s";
            EXPECT_EQ(position, record.m_segment.m_rtStart) << "the time given back";
        } else {
            EXPECT_EQ(record.m_segment.m_rtStart, rtTarget);
        }
    }

    const std::vector<CSinkEvent> videoEvents = m_pVideo->Events();
    SCOPED_TRACE(DescribeSeek(videoEvents));
    const SeekRecord video = AfterFlush(videoEvents, 0);
    if (video.m_bSample && video.m_first.m_bHasStart) {
        RecordProperty("first_video", Seconds(video.m_first.m_rtStart + video.m_segment.m_rtStart) +
                                          (video.m_first.m_bSyncPoint ? " sync" : " not-sync"));
    }
    ExpectKeyFrameFirst(video, key);
    if (mode == Mode::kToKeyFrame && video.m_bSample) {
        EXPECT_EQ(video.m_first.m_rtStart, 0) << "the key frame starts the segment";
    }
    std::string firstAudio;
    ExpectAudioFromTheTarget(mode == Mode::kToKeyFrame ? video.m_segment.m_rtStart : rtTarget, &firstAudio);
    RecordProperty("first_audio", firstAudio);
}

INSTANTIATE_TEST_SUITE_P(Containers, SeekTable,
                         ::testing::Combine(::testing::ValuesIn(kFiles),
                                            ::testing::Values(Target::kBeforeFirstKeyFrame,
                                                              Target::kBetweenKeyFrames, Target::kOnKeyFrame,
                                                              Target::kNearTheEnd),
                                            ::testing::Values(Mode::kPaused, Mode::kRunning, Mode::kToKeyFrame)),
                         CaseName);

class SeekAgainWhilePaused : public ::testing::TestWithParam<SeekFile>, protected SeekingAFile
{
};

// A player seeks to where it is paused to have the picture delivered again:
// the second call, with the same arguments while the first one's segment is
// under way, is a seek of its own: a flush, a new segment, the key frame.
TEST_P(SeekAgainWhilePaused, FlushesAndStartsANewSegmentAgain)
{
    ASSERT_NO_FATAL_FAILURE(Open(GetParam()));
    const REFERENCE_TIME rtTarget = GetParam().m_rtBetween;
    const CFilePacket& key = *KeyFrameAtOrBefore(m_keys, rtTarget, kTolerance);
    ASSERT_NO_FATAL_FAILURE(StartHeld(true));
    for (size_t n = 0; n < 2; n++) {
        SCOPED_TRACE(testing::Message() << "seek " << n + 1);
        LONGLONG position = rtTarget;
        ASSERT_EQ(m_graph.Graph()->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
        for (const CInterfacePtr<CRecordingSink>& pSink : m_sinks) {
            ASSERT_EQ(pSink->Counters().m_cBeginFlushes, n + 1) << DescribeSeek(pSink->Events());
            ASSERT_TRUE(WaitForSegmentStart(pSink.Get(), n)) << DescribeSeek(pSink->Events());
        }
    }
    StopHolding(true);
    LONG lEvCode = 0;
    ASSERT_EQ(m_graph.Graph()->WaitForCompletion(LONG(kWaitMs), &lEvCode), S_OK);
    for (const CInterfacePtr<CRecordingSink>& pSink : m_sinks) {
        const std::vector<CSinkEvent> events = pSink->Events();
        SCOPED_TRACE(DescribeSeek(events));
        const SeekRecord record = AfterFlush(events, 1);
        ASSERT_TRUE(record.m_bSegment);
        EXPECT_EQ(record.m_segment.m_rtStart, rtTarget);
        EXPECT_EQ(EventsOfKind(events, SinkEventKind::kEndOfStream).size(), 1u);
        if (pSink.Get() == m_pVideo.Get()) {
            ExpectKeyFrameFirst(record, key);
        }
    }
}

const SeekFile& FileNamed(const std::string& fixture)
{
    return *std::find_if(std::begin(kFiles), std::end(kFiles),
                         [&](const SeekFile& file) { return fixture == file.m_pFixture; });
}

INSTANTIATE_TEST_SUITE_P(Files, SeekAgainWhilePaused,
                         ::testing::Values(FileNamed("h264_aac.mkv"), FileNamed("h264_ac3.m2ts")),
                         [](const ::testing::TestParamInfo<SeekFile>& info) {
                             std::string name = info.param.m_pFixture;
                             for (char& ch : name) {
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             }
                             return name;
                         });

}  // namespace
