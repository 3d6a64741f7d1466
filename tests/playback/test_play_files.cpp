// Fixture files played through the test graph into recording sinks: each
// pin's samples against the file's own packets, hand-worked times of single
// packets, a second play from the start, and seeks.
#include <gtest/gtest.h>

#include <tuple>

#include "fixtures/fixture_path.h"
#include "platform/graph/sample_crc.h"
#include "playback_graph.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {


constexpr REFERENCE_TIME kOneSecond = 10000000;

// ---- every packet of every carried stream, in order --------------------------

class PlayFile : public PlaybackTest, public ::testing::WithParamInterface<const char*> {
};

TEST_P(PlayFile, EachPinDeliversItsStreamsPacketsThenOneEndOfStream)
{
    Load(GetParam());
    RenderPins();
    ASSERT_GT(m_sinks.size(), 0u);
    RunToCompletion();
    ExpectOnePlay();
    EXPECT_EQ(m_pGraph->Stop(), S_OK);
}

// truncated.mkv ends mid-cluster: what is readable plays, then end of stream.
INSTANTIATE_TEST_SUITE_P(Playback, PlayFile,
                         ::testing::Values("h264_aac.mkv", "h264_aac.mp4", "h264_mp2.ts", "mpeg4_mp3.avi",
                                           "vp9_opus.webm", "flv1_mp3.flv", "pcm_s16.wav", "mpeg1_mp2.mpg",
                                           "mpeg2_ac3.ts", "aac_only.m4a", "multi.mkv", "subs_movtext.mp4",
                                           "programs_order.ts", "ts_subtitles.ts", "vc1_reorder.ts",
                                           "mpeg4_mp2_10s.mkv", "truncated.mkv", "hevc_opus.mkv", "hevc_aac.mp4",
                                           "hevc_aac.ts", "h264_aac.ts", "av1_flac.mkv", "opus.ogg", "alac.m4a",
                                           "pcm_s24_51.wav", "eac3.mkv", "truehd.mkv", "dts.mkv", "prores.mov",
                                           "subs_webvtt.mkv", "theora_vorbis.ogg"),
                         [](const auto& info) { return CaseName(info.param); });

// ---- time 0 --------------------------------------------------------------------

class TimeZero : public PlaybackTest, public ::testing::WithParamInterface<const char*> {
};

// The container keeps its start in microseconds, rounded; the streams keep
// theirs exactly. The stream that starts first starts at exactly 0: its first
// sample is no preroll sample that a renderer would drop.
TEST_P(TimeZero, TheStreamThatStartsFirstStartsAtExactlyZero)
{
    AVFormatContext* ic = nullptr;
    ASSERT_EQ(avformat_open_input(&ic, ("file:" + FixturePath(GetParam())).c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(ic, nullptr), 0);
    int first = -1;
    REFERENCE_TIME rtFirst = 0;
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVStream* st = ic->streams[i];
        if (st->start_time == AV_NOPTS_VALUE) {
            continue;
        }
        const REFERENCE_TIME rt = av_rescale(st->start_time, st->time_base.num * kOneSecond, st->time_base.den);
        if (first < 0 || rt < rtFirst) {
            first = int(i);
            rtFirst = rt;
        }
    }
    // What made the fault: the microseconds land after the exact start.
    const REFERENCE_TIME rtMicroseconds = av_rescale(ic->start_time, kOneSecond, AV_TIME_BASE);
    avformat_close_input(&ic);
    ASSERT_GE(first, 0);
    EXPECT_GT(rtMicroseconds, rtFirst);

    Load(GetParam());
    RenderPins();
    RunToCompletion();
    CORVAOutputPin* pin = Splitter()->GetPinForStream(first);
    ASSERT_NE(pin, nullptr);
    const std::vector<CSampleInfo> samples = RecordedSamples(SinkOf(pin)->Events());
    ASSERT_FALSE(samples.empty());
    EXPECT_TRUE(samples[0].m_bTimed);
    EXPECT_EQ(samples[0].m_rtStart, 0);
    EXPECT_FALSE(samples[0].m_bPreroll);
}

INSTANTIATE_TEST_SUITE_P(Playback, TimeZero, ::testing::Values("mpeg2_ac3.ts", "h264_aac.ts", "mpeg1_mp2.mpg"),
                         [](const auto& info) { return CaseName(info.param); });

// The audio pin is left unconnected: its packets are dropped without moving
// the current position, which follows the video packets alone (the file
// ends with audio packets).
TEST_F(PlaybackTest, PacketsOfAnUnconnectedPinMoveNoPosition)
{
    Load("h264_aac.mkv");
    RenderPins({true, false});
    RunToCompletion();
    ExpectOnePlay();
    const std::vector<CSampleInfo> video = RecordedSamples(SinkOf(Pin(0))->Events());
    ASSERT_FALSE(video.empty());
    LONGLONG llCurrent = 0;
    ASSERT_EQ(m_pGraph->GetPositions(&llCurrent, nullptr), S_OK);
    EXPECT_EQ(llCurrent, video.back().m_rtStart);
}

// Big-endian PCM reaches the sink in the byte order of the type the pin
// offers: each sample holds what libavcodec's decoder makes of its packet.
TEST_F(PlaybackTest, BigEndianPcmArrivesAsTheDecodedSamples)
{
    Load("pcm_s16be.mov");
    RenderPins();
    RunToCompletion();
    std::vector<CSampleInfo> expected = ExpectedPlay().m_samples[0];
    ASSERT_FALSE(expected.empty());

    AVFormatContext* ic = nullptr;
    ASSERT_EQ(avformat_open_input(&ic, FixturePath("pcm_s16be.mov").c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(ic, nullptr), 0);
    const AVCodecParameters* par = ic->streams[0]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    ASSERT_EQ(avcodec_parameters_to_context(dec, par), 0);
    ASSERT_EQ(avcodec_open2(dec, codec, nullptr), 0);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    size_t i = 0;
    while (av_read_frame(ic, pkt) >= 0 && i < expected.size()) {
        EXPECT_EQ(avcodec_send_packet(dec, pkt), 0);
        av_packet_unref(pkt);
        if (avcodec_receive_frame(dec, frame) == 0) {
            const size_t cb = size_t(frame->nb_samples) * size_t(frame->ch_layout.nb_channels) *
                              size_t(av_get_bytes_per_sample(AVSampleFormat(frame->format)));
            expected[i].m_dwCrc = SampleCrc32(frame->data[0], cb);
            ++i;
            av_frame_unref(frame);
        }
    }
    EXPECT_EQ(i, expected.size());
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&ic);

    ExpectSameSamples(expected, RecordedSamples(SinkOf(Pin(0))->Events()), "pcm_s16be.mov Audio");
}

// ---- single packets, timed by hand ----------------------------------------------

struct CTimingRow {
    const char* m_pName;
    const char* m_pFixture;
    const char* m_pPin;
    size_t m_iSample;
    REFERENCE_TIME m_rtStart;
    REFERENCE_TIME m_rtStop;
    bool m_bSyncPoint;
    bool m_bDiscontinuity;
    bool m_bPreroll;
};

void PrintTo(const CTimingRow& row, std::ostream* os)
{
    *os << row.m_pName;
}

class TimingRow : public PlaybackTest, public ::testing::WithParamInterface<CTimingRow> {
};

TEST_P(TimingRow, SampleCarriesThePacketsTimesAndFlags)
{
    const CTimingRow& row = GetParam();
    Load(row.m_pFixture);
    RenderPins();
    CORVAOutputPin* pin = PinNamed(row.m_pPin);
    ASSERT_NE(pin, nullptr);
    RunToCompletion();
    const std::vector<CSampleInfo> samples = RecordedSamples(SinkOf(pin)->Events());
    ASSERT_LT(row.m_iSample, samples.size());
    const CSampleInfo& s = samples[row.m_iSample];
    EXPECT_EQ(s.m_rtStart, row.m_rtStart);
    EXPECT_EQ(s.m_rtStop, row.m_rtStop);
    EXPECT_EQ(s.m_bSyncPoint, row.m_bSyncPoint);
    EXPECT_EQ(s.m_bDiscontinuity, row.m_bDiscontinuity);
    EXPECT_EQ(s.m_bPreroll, row.m_bPreroll);
}

// Packet times from the fixtures (FIXTURES.md), in their streams' time bases.
const CTimingRow kTimingRows[] = {
    // Start time 1.4 s, time base 1/90000: pts 126902, duration 3600.
    {"TsVideoLessContainerStart", "h264_mp2.ts", "Video", 0, 100222, 500222, true, true, false},
    // pts 126000 (the container's start), duration 2160.
    {"TsAudioAtContainerStart", "h264_mp2.ts", "Audio", 0, 0, 240000, true, true, false},
    // pts 0 is a time: the first audio packet follows a video packet at 21 ms.
    {"MkvFirstAudioAtZero", "h264_aac.mkv", "Audio", 0, 0, 210000, true, true, false},
    {"MkvSecondAudioNoDiscontinuity", "h264_aac.mkv", "Audio", 1, 210000, 420000, true, false, false},
    // pts 0 with dts -1024 (1/12800): the first frame starts at 0, no preroll.
    {"Mp4FirstFrameAtZero", "h264_aac.mp4", "Video", 0, 0, 400000, true, true, false},
    // The AAC priming packet at pts -1024 (1/48000) is preroll.
    {"Mp4PrimingAudioPreroll", "h264_aac.mp4", "Audio", 0, -213333, 0, true, true, true},
    // AVI video from the dts: the second video packet has dts 2 at 1/25; key
    // frames every 25, so it is none.
    {"AviVideoFromDts", "mpeg4_mp3.avi", "Video", 1, 800000, 1200000, false, false, false},
    // FLV video has no durations: stop = start + 1, and a key frame is a sync point all the same.
    {"FlvKeyFrameWithoutDuration", "flv1_mp3.flv", "Video", 0, 250000, 250001, true, true, false},
    // Container start -7 ms: the first Opus packet (pts -7) is at 0.
    {"WebmNegativeStartTime", "vp9_opus.webm", "Audio", 0, 0, 200000, true, true, false},
    // VC-1 from the dts: dts 122400, pts 126000 (start 1.4 s).
    {"Vc1FirstFrameFromDts", "vc1_reorder.ts", "Video", 0, -400000, 0, true, true, true},
    // dts 212400, pts 223200.
    {"Vc1ReorderedFrameFromDts", "vc1_reorder.ts", "Video", 25, 9600000, 10000000, true, false, false},
    // pts = dts = 216000, duration 3600, start 1.4 s: 1.0 s to 1.04 s.
    {"Vc1Packet216000", "vc1_reorder.ts", "Video", 26, 10000000, 10400000, true, false, false},
};

INSTANTIATE_TEST_SUITE_P(Playback, TimingRow, ::testing::ValuesIn(kTimingRows),
                         [](const auto& info) { return std::string(info.param.m_pName); });

// The conversions with the 1.4 s start time and the 1/90000 time base.
TEST_F(PlaybackTest, ConversionsSubtractTheContainerStartFromTimesNotDurations)
{
    Load("h264_mp2.ts");
    const CORVASplitter& f = *Splitter();
    ASSERT_EQ(f.FormatContext()->start_time, 1400000);
    EXPECT_EQ(f.Demuxer().ConvertTimestampToRT(216000, 1, 90000, true), 10000000);
    EXPECT_EQ(f.Demuxer().ConvertTimestampToRT(3600, 1, 90000, false), 400000);
    EXPECT_EQ(f.Demuxer().ConvertTimestampToRT(0, 1, 90000, true), -14000000);
    EXPECT_EQ(f.Demuxer().ConvertTimestampToRT(AV_NOPTS_VALUE, 1, 90000, true), AV_NOPTS_VALUE);
    EXPECT_EQ(f.Demuxer().ConvertRTToTimestamp(10000000, 1, 90000, false), 216000);
    EXPECT_EQ(f.Demuxer().ConvertRTToTimestamp(AV_NOPTS_VALUE, 1, 90000, false), AV_NOPTS_VALUE);
}

// ---- a second play from the start --------------------------------------------------

enum class Replay { kStopAndRun, kSeekToStart };

using CReplayCase = std::tuple<const char*, Replay>;

std::string ReplayCaseName(const ::testing::TestParamInfo<CReplayCase>& info)
{
    return CaseName(std::get<0>(info.param)) +
           (std::get<1>(info.param) == Replay::kStopAndRun ? "_StopAndRun" : "_SeekToStart");
}

class ReplayFromStart : public PlaybackTest, public ::testing::WithParamInterface<CReplayCase> {
};

// Seeking to the start loses packets at the head of some containers; the
// filter opens the file afresh instead, so the second play is the first.
TEST_P(ReplayFromStart, SecondPlayDeliversExactlyTheFirstPlaysSamples)
{
    const auto [pFixture, replay] = GetParam();
    Load(pFixture);
    RenderPins();
    RunToCompletion();
    std::vector<std::vector<CSampleInfo>> first;
    for (const auto& entry : m_sinks) {
        first.push_back(RecordedSamples(entry.second->Events()));
    }

    size_t segment = 0;
    if (replay == Replay::kStopAndRun) {
        ASSERT_EQ(m_pGraph->Stop(), S_OK);
        for (const auto& entry : m_sinks) {
            entry.second->Record().Clear();
        }
        RunToCompletion();
    } else {
        SeekTo(0);
        LONG lEvCode = 0;
        ASSERT_EQ(m_pGraph->WaitForCompletion(kGraphWaitMs, &lEvCode), S_OK);
        segment = 1;
    }
    ExpectOnePlay(segment);
    for (size_t i = 0; i < m_sinks.size(); ++i) {
        const std::vector<CSinkEvent> events = m_sinks[i].second->Events();
        const size_t begin = FindEvent(events, SinkEventKind::kNewSegment, segment);
        ExpectSameSamples(first[i], RecordedSamples(events, begin), PinName(m_sinks[i].first) + " second play");
    }
}

INSTANTIATE_TEST_SUITE_P(Playback, ReplayFromStart,
                         ::testing::Combine(::testing::Values("h264_mp2.ts", "vp9_opus.webm", "vp9_opus_44k.webm", "flv1_mp3.flv",
                                                              "h264_aac.mkv", "h264_aac.mp4", "mpeg4_mp3.avi"),
                                            ::testing::Values(Replay::kStopAndRun, Replay::kSeekToStart)),
                         ReplayCaseName);

// ---- seeks ---------------------------------------------------------------------------

// After a seek to 1 s each stream reads on from some packet of the file: its
// samples are the file's from there, timed from the segment start, and only
// the first of each stream is a discontinuity.
// The first video sample is a key frame of the file (libavformat's mark), in
// a transport stream, which has no index, too.
struct CSeekCase {
    const char* m_pFixture;
};

class SeekInFile : public PlaybackTest, public ::testing::WithParamInterface<CSeekCase> {
};

// After the seek each pin replays the file from a packet on: the first of
// each stream a discontinuity, times from the segment start, and a sync point
// exactly where the library marks a key frame, the first sample included.
TEST_P(SeekInFile, StartsEachStreamWithADiscontinuityTimesFromTheSegmentAndTheFilesKeyFrames)
{
    Load(GetParam().m_pFixture);
    RenderPins();
    RunToCompletion();
    SeekTo(kOneSecond);
    LONG lEvCode = 0;
    ASSERT_EQ(m_pGraph->WaitForCompletion(kGraphWaitMs, &lEvCode), S_OK);

    const CExpectedPlay play = ExpectedPlay();
    for (const auto& [pin, pSink] : m_sinks) {
        SCOPED_TRACE(PinName(pin));
        const std::vector<CSinkEvent> events = pSink->Events();
        const size_t begin = FindEvent(events, SinkEventKind::kNewSegment, 1);
        ASSERT_LT(begin, events.size());
        EXPECT_EQ(events[begin].m_rtStart, kOneSecond);
        EXPECT_EQ(events[begin].m_rtStop, play.m_rtDuration);
        const std::vector<CSampleInfo> after = RecordedSamples(events, begin);
        ASSERT_GE(after.size(), 2u);

        const std::vector<CSampleInfo>& file = play.m_samples.at(pin->m_streamIndex);
        size_t from = 0;
        while (from < file.size() && file[from].m_rtStart != after[0].m_rtStart + kOneSecond) {
            ++from;
        }
        ASSERT_LT(from, file.size()) << "the first sample after the seek is no packet of the file";
        if (pin->m_streamType == kStreamVideo) {
            EXPECT_TRUE(file[from].m_bSyncPoint);
        }
        std::vector<CSampleInfo> expected(file.begin() + long(from), file.end());
        for (size_t i = 0; i < expected.size(); ++i) {
            CSampleInfo& s = expected[i];
            s.m_rtStart -= kOneSecond;
            s.m_rtStop -= kOneSecond;
            s.m_bPreroll = s.m_rtStart < 0;
            s.m_bDiscontinuity = i == 0;
        }
        ExpectSameSamples(expected, after, PinName(pin) + " after the seek");
        EXPECT_EQ(CountEvents(events, SinkEventKind::kEndOfStream), 2u);
    }
}

// h264_mp2.ts has key frames at 0.010 s and 1.010 s, mpeg2_ac3.ts one every 0.48 s.
INSTANTIATE_TEST_SUITE_P(Playback, SeekInFile,
                         ::testing::Values(CSeekCase{"h264_aac.mkv"}, CSeekCase{"h264_mp2.ts"}, CSeekCase{"mpeg2_ac3.ts"}),
                         [](const auto& info) { return CaseName(info.param.m_pFixture); });

// A file whose only pin carries no stream has no stream to seek on: a seek
// repositions nothing and the segment ends at once.
TEST_F(PlaybackTest, SeekWithoutASeekStreamOnlyStartsANewSegment)
{
    Load("subs_only.mkv");
    ASSERT_EQ(PinCount(), 1u);
    ASSERT_EQ(Splitter()->Demuxer().SeekStream(), -1);
    RenderPins();
    RunToCompletion();
    for (const REFERENCE_TIME rt : {kOneSecond, REFERENCE_TIME(0)}) {
        SeekTo(rt);
        LONG lEvCode = 0;
        ASSERT_EQ(m_pGraph->WaitForCompletion(kGraphWaitMs, &lEvCode), S_OK) << rt;
    }
    const std::vector<CSinkEvent> events = SinkOf(Pin(0))->Events();
    EXPECT_EQ(CountEvents(events, SinkEventKind::kSample), 0u);
    EXPECT_EQ(CountEvents(events, SinkEventKind::kEndOfStream), 3u);
    ASSERT_EQ(CountEvents(events, SinkEventKind::kNewSegment), 3u);
    EXPECT_EQ(events[FindEvent(events, SinkEventKind::kNewSegment, 1)].m_rtStart, kOneSecond);
}

// A text stream on the subtitle pin: every packet is a discontinuity and none
// a sync point, whatever its duration.
TEST_F(PlaybackTest, SubtitlePacketsAreDiscontinuitiesWithoutSyncPoints)
{
    Load("multi.mkv");
    RenderPins();
    CInterfacePtr<IAMStreamSelect> pSelect;
    ASSERT_EQ(m_pSource->QueryInterface(IID_IAMStreamSelect, pSelect.ReceiveVoid()), S_OK);
    // Streams by group: video; two audio; no subtitles, SubRip, ASS.
    ASSERT_EQ(pSelect->Enable(4, AMSTREAMSELECTENABLE_ENABLE), S_OK);
    CORVAOutputPin* pin = PinNamed("Subtitle");
    ASSERT_NE(pin, nullptr);
    ASSERT_EQ(pin->m_streamIndex, 3);
    // The switch re-rendered the pin: the sinks are new.
    m_sinks.clear();
    for (size_t i = 0; i < PinCount(); ++i) {
        CInterfacePtr<CRecordingSink> pSink;
        ASSERT_EQ(m_pGraph->GetSinkForPin(Pin(i), &pSink), S_OK);
        m_sinks.emplace_back(Pin(i), pSink);
    }
    RunToCompletion();
    ExpectOnePlay();

    // The two SubRip events: 0.221-0.921 s and 1.121-1.821 s.
    const std::vector<CSampleInfo> samples = RecordedSamples(SinkOf(pin)->Events());
    ASSERT_EQ(samples.size(), 2u);
    const REFERENCE_TIME starts[] = {2210000, 11210000};
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(samples[i].m_rtStart, starts[i]);
        EXPECT_EQ(samples[i].m_rtStop, starts[i] + 7000000);
        EXPECT_TRUE(samples[i].m_bDiscontinuity);
        EXPECT_FALSE(samples[i].m_bSyncPoint);
    }
}

// DVB subtitles reach the pin as the display sets the file holds: a
// subtitling segment starts with its sync byte 0x0F (ETSI EN 300 743); the
// PES data field's data identifier (0x20), subtitle stream id and end marker
// (0xFF) around the segments are not part of the samples. ts_subtitles.ts's
// four display sets are each one end-of-display-set segment of page 1.
TEST_F(PlaybackTest, DvbSubtitleSamplesAreTheDisplaySets)
{
    Load("ts_subtitles.ts");
    RenderPins();
    CInterfacePtr<IAMStreamSelect> pSelect;
    ASSERT_EQ(m_pSource->QueryInterface(IID_IAMStreamSelect, pSelect.ReceiveVoid()), S_OK);
    // 0 video, 1 no subtitles, 2 the DVB subtitle stream.
    ASSERT_EQ(pSelect->Enable(2, AMSTREAMSELECTENABLE_ENABLE), S_OK);
    RunToCompletion();
    CORVAOutputPin* pin = PinNamed("Subtitle");
    ASSERT_NE(pin, nullptr);
    CInterfacePtr<CRecordingSink> pSink;
    ASSERT_EQ(m_pGraph->GetSinkForPin(pin, &pSink), S_OK);
    const uint8_t displaySet[] = {0x0F, 0x80, 0x00, 0x01, 0x00, 0x00};
    const std::vector<CSampleInfo> samples = RecordedSamples(pSink->Events(), 0);
    ASSERT_EQ(samples.size(), 4u);
    for (const CSampleInfo& s : samples) {
        EXPECT_EQ(s.m_lLength, LONG(sizeof displaySet));
        EXPECT_EQ(s.m_dwCrc, SampleCrc32(displaySet, sizeof displaySet));
    }
}

}  // namespace
