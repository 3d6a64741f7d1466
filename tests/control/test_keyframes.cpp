// IKeyFrameInfo: the key frames of the seek stream, each at the start time
// of its delivered sample, written no further than the caller's array.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "control/access.h"
#include "platform/graph/filter_graph.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
}

namespace {

constexpr REFERENCE_TIME kUntouchedTime = 0x0123456789ABCDEF;
constexpr UINT kUntouchedCount = 777;
// More than any fixture has key frames.
constexpr UINT kCapacity = 1000;
constexpr LONG kGraphWaitMs = 10000;
constexpr AVRational kHundredNanoseconds{1, 10000000};

struct CInputClose {
    void operator()(AVFormatContext* p) const { avformat_close_input(&p); }
};
struct CPacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// One stream's packets as libavformat reads the file: how many, and the pts
// and dts of the key packets in 100 ns, in file order (nothing subtracted).
struct CFilePackets {
    size_t cPackets = 0;
    std::vector<REFERENCE_TIME> keyPts;
    std::vector<REFERENCE_TIME> keyDts;
};

CFilePackets ReadFilePackets(const std::string& fixture, int stream)
{
    CFilePackets file;
    AVFormatContext* raw = nullptr;
    EXPECT_EQ(avformat_open_input(&raw, ("file:" + FixturePath(fixture)).c_str(), nullptr, nullptr), 0);
    const std::unique_ptr<AVFormatContext, CInputClose> ic(raw);
    if (!ic || avformat_find_stream_info(ic.get(), nullptr) < 0 || unsigned(stream) >= ic->nb_streams) {
        ADD_FAILURE() << "cannot read " << fixture;
        return file;
    }
    const AVRational tb = ic->streams[stream]->time_base;
    const auto toUnits = [tb](int64_t t) { return t == AV_NOPTS_VALUE ? t : av_rescale_q(t, tb, kHundredNanoseconds); };
    const std::unique_ptr<AVPacket, CPacketFree> pkt(av_packet_alloc());
    while (av_read_frame(ic.get(), pkt.get()) >= 0) {
        if (pkt->stream_index == stream) {
            ++file.cPackets;
            if (pkt->flags & AV_PKT_FLAG_KEY) {
                file.keyPts.push_back(toUnits(pkt->pts));
                file.keyDts.push_back(toUnits(pkt->dts));
            }
        }
        av_packet_unref(pkt.get());
    }
    return file;
}

std::vector<REFERENCE_TIME> KeyFrameTimes(CORVASplitter* f)
{
    std::vector<REFERENCE_TIME> times(kCapacity, kUntouchedTime);
    UINT count = kCapacity;
    EXPECT_EQ(f->GetKeyFrames(&TIME_FORMAT_MEDIA_TIME, times.data(), count), S_OK);
    times.resize(std::min(count, kCapacity));
    return times;
}

// The splitter in the test graph with every pin rendered; COM lives as long
// as the object.
class CPlayedFile {
public:
    explicit CPlayedFile(const std::string& fixture)
    {
        EXPECT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        m_pGraph = CInterfacePtr<CTestGraph>(new CTestGraph);
        m_pFilter = std::make_unique<CLoadedFilter>();
        EXPECT_EQ(m_pFilter->Load(fixture), S_OK);
        EXPECT_TRUE(SUCCEEDED(m_pGraph->AddFilter(m_pFilter->get(), OLESTR("source"))));
        for (int i = 0; i < (*m_pFilter)->GetPinCount(); ++i) {
            EXPECT_EQ(m_pGraph->Render((*m_pFilter)->GetPin(i)), S_OK);
        }
    }
    ~CPlayedFile()
    {
        m_pGraph->Stop();
        m_pGraph.Reset();
        m_pFilter.reset();
        CoUninitialize();
    }
    CPlayedFile(const CPlayedFile&) = delete;
    CPlayedFile& operator=(const CPlayedFile&) = delete;

    CORVASplitter* Filter() const { return m_pFilter->get(); }

    // Runs the graph (or seeks it, running, to rt) and waits for the end.
    bool PlayToEnd(REFERENCE_TIME rt = -1)
    {
        if (rt < 0) {
            EXPECT_EQ(m_pGraph->Run(), S_OK);
        } else {
            LONGLONG position = rt;
            EXPECT_EQ(m_pGraph->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
        }
        LONG code = 0;
        return m_pGraph->WaitForCompletion(kGraphWaitMs, &code) == S_OK && code == EC_COMPLETE;
    }

    // The sink of pin n.
    CInterfacePtr<CRecordingSink> Sink(int n) const
    {
        CInterfacePtr<CRecordingSink> pSink;
        EXPECT_EQ(m_pGraph->GetSinkForPin(Filter()->GetPin(n), &pSink), S_OK);
        return pSink;
    }

    // The starts of the sync-point samples that pin n's sink took, in order.
    std::vector<REFERENCE_TIME> SyncPoints(int n) const
    {
        std::vector<REFERENCE_TIME> starts;
        for (const CSinkEvent& e : Sink(n)->Events()) {
            if (e.m_kind == SinkEventKind::kSample && e.m_bSyncPoint && e.m_bHasStart) {
                starts.push_back(e.m_rtStart);
            }
        }
        return starts;
    }

private:
    CInterfacePtr<CTestGraph> m_pGraph;
    std::unique_ptr<CLoadedFilter> m_pFilter;
};

bool IsSubsetOf(const std::vector<REFERENCE_TIME>& some, const std::vector<REFERENCE_TIME>& all)
{
    return std::all_of(some.begin(), some.end(),
                       [&all](REFERENCE_TIME t) { return std::find(all.begin(), all.end(), t) != all.end(); });
}

enum class ListOf {
    kEveryKeyFrame,     // the container's index is complete
    kDecodingTimes,     // complete, but the index holds decoding times only
    kKeyFramesRead,     // what the library has read so far: all once played
    kWhatTheLibraryKnows // no index of key frames: possibly nothing
};

// Expected lists from the file and from what the filter delivers: for each
// fixture, the key frames right after the open, after playing it through and
// after a seek to its middle. The seek stream is the video pin's stream (the
// first pin's where there is no video), the first pin.
TEST(KeyFrames, ListIsTheFilesKeyFramesAtTheStartsOfTheirSamples)
{
    const struct {
        const char* fixture;
        int seekStream;
        ListOf list;
    } table[] = {
        {"h264_aac.mp4", 0, ListOf::kDecodingTimes}, // B-frames: key frames 80 ms after their dts
        {"hevc_aac.mp4", 0, ListOf::kDecodingTimes},
        {"prores.mov", 0, ListOf::kEveryKeyFrame},   // every frame a key frame
        {"aac_only.m4a", 0, ListOf::kEveryKeyFrame}, // audio only: the audio pin's stream
        {"h264_aac.mkv", 0, ListOf::kEveryKeyFrame}, // the cues: the open reads one key frame
        {"chapters_ns.mkv", 0, ListOf::kEveryKeyFrame}, // 16 key frames in 151 s
        {"vp9_opus.webm", 0, ListOf::kEveryKeyFrame},   // container start -7 ms
        {"truncated.mkv", 0, ListOf::kKeyFramesRead},   // its cues cut off with the end
        {"mpeg4_mp3.avi", 0, ListOf::kEveryKeyFrame},
        {"h264_annexb.avi", 0, ListOf::kEveryKeyFrame}, // B-frames; AVI video is timed by its dts
        {"flv1_mp3.flv", 1, ListOf::kKeyFramesRead},
        {"h264_aac.flv", 0, ListOf::kKeyFramesRead},    // B-frames: the tags' composition times
        {"h264_mp2.ts", 0, ListOf::kWhatTheLibraryKnows},
        {"mpeg1_mp2.mpg", 0, ListOf::kWhatTheLibraryKnows},
        {"wmv2_wmav2.asf", 0, ListOf::kWhatTheLibraryKnows},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.fixture);
        const CFilePackets file = ReadFilePackets(row.fixture, row.seekStream);
        ASSERT_FALSE(file.keyPts.empty());
        CPlayedFile played(row.fixture);
        CORVASplitter* f = played.Filter();

        const std::vector<REFERENCE_TIME> atOpen = KeyFrameTimes(f);
        UINT count = kUntouchedCount;
        const HRESULT hrCount = f->GetKeyFrameCount(count);
        EXPECT_EQ(count, atOpen.size());
        // S_FALSE only when the list holds every frame of the stream.
        const bool bEveryFrame = count == file.cPackets && file.keyPts.size() == file.cPackets;
        EXPECT_EQ(hrCount, bEveryFrame ? S_FALSE : S_OK);

        ASSERT_TRUE(played.PlayToEnd());
        const std::vector<REFERENCE_TIME> syncPoints = played.SyncPoints(0);
        ASSERT_EQ(syncPoints.size(), file.keyPts.size());
        const std::vector<REFERENCE_TIME> afterPlay = KeyFrameTimes(f);
        ASSERT_TRUE(played.PlayToEnd(syncPoints.back() / 2));
        const std::vector<REFERENCE_TIME> afterSeek = KeyFrameTimes(f);

        std::vector<REFERENCE_TIME> expected = syncPoints;
        if (row.list == ListOf::kDecodingTimes) {
            // Each key frame's decoding time on the samples' time line.
            for (size_t i = 0; i < expected.size(); ++i) {
                expected[i] -= file.keyPts[i] - file.keyDts[i];
            }
        }
        switch (row.list) {
        case ListOf::kEveryKeyFrame:
        case ListOf::kDecodingTimes:
            EXPECT_EQ(atOpen, expected);
            EXPECT_EQ(afterPlay, expected);
            EXPECT_EQ(afterSeek, expected);
            break;
        case ListOf::kKeyFramesRead:
            EXPECT_FALSE(atOpen.empty());
            EXPECT_TRUE(IsSubsetOf(atOpen, expected));
            EXPECT_EQ(afterPlay, expected);
            EXPECT_EQ(afterSeek, expected);
            break;
        case ListOf::kWhatTheLibraryKnows:
            EXPECT_TRUE(IsSubsetOf(atOpen, expected));
            EXPECT_TRUE(IsSubsetOf(afterPlay, expected));
            EXPECT_TRUE(IsSubsetOf(afterSeek, expected));
            break;
        }
    }
}

// The cues come from a second open of the file: the first read of the
// playing one gives all it gave. vp9_opus.webm loses its first audio packet
// (at -7 ms, the container's start) to any seek back to the start.
TEST(KeyFrames, ReadingTheCuesLeavesTheFirstReadAlone)
{
    const CFilePackets audio = ReadFilePackets("vp9_opus.webm", 1);
    CPlayedFile played("vp9_opus.webm");
    ASSERT_EQ(KeyFrameTimes(played.Filter()).size(), 2u);
    ASSERT_TRUE(played.PlayToEnd());
    std::vector<CSinkEvent> samples;
    for (const CSinkEvent& e : played.Sink(1)->Events()) {
        if (e.m_kind == SinkEventKind::kSample) {
            samples.push_back(e);
        }
    }
    ASSERT_EQ(samples.size(), audio.cPackets);
    EXPECT_EQ(samples.front().m_rtStart, 0);
}

// A count of key frames, and S_FALSE only where the list holds every frame.
TEST(KeyFrames, CountIsTheListsLengthSFalseWhenEveryFrameIsInIt)
{
    const struct {
        const char* fixture;
        UINT count; // ffprobe's key packets of the seek stream
        HRESULT hr;
    } table[] = {
        {"mpeg4_mp3.avi", 2, S_OK},     // 2 key frames of 51
        {"h264_aac.mp4", 2, S_OK},      // 2 of 50
        {"aac_only.m4a", 142, S_FALSE}, // audio only: every packet a key frame
        {"prores.mov", 25, S_FALSE},    // every frame a key frame
        {"flv1_mp3.flv", 2, S_OK},      // video is stream 1, frames not given
        {"h264_mp2.ts", 0, S_OK},       // nothing known, which says no frame is one
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.fixture);
        CLoadedFilter f;
        ASSERT_EQ(f.Load(row.fixture), S_OK);
        UINT count = kUntouchedCount;
        EXPECT_EQ(f->GetKeyFrameCount(count), row.hr);
        EXPECT_EQ(count, row.count);
    }
}

// chapters_ns.mkv: 16 key frames, one every 10 s.
TEST(KeyFrames, TimesBoundedByTheCallersCount)
{
    CLoadedFilter f;
    ASSERT_EQ(f.Load("chapters_ns.mkv"), S_OK);
    const std::vector<REFERENCE_TIME> all = KeyFrameTimes(f.get());
    ASSERT_EQ(all.size(), 16u);
    for (UINT capacity : {UINT(100), UINT(16), UINT(10), UINT(1), UINT(0)}) {
        SCOPED_TRACE(capacity);
        std::vector<REFERENCE_TIME> times(capacity + 1, kUntouchedTime);
        UINT count = capacity;
        ASSERT_EQ(f->GetKeyFrames(&TIME_FORMAT_MEDIA_TIME, times.data(), count), S_OK);
        const UINT expected = std::min(capacity, UINT(all.size()));
        EXPECT_EQ(count, expected);
        for (UINT i = 0; i < expected; ++i) {
            EXPECT_EQ(times[i], all[i]) << i;
        }
        for (UINT i = expected; i <= capacity; ++i) {
            EXPECT_EQ(times[i], kUntouchedTime) << i;
        }
    }
}

// mpeg4_mp3.avi: key frames 0 and 26 of time base 1/25 (ffprobe: 0 and 1.04 s).
TEST(KeyFrames, ContainerStartIsSubtractedWhenKnown)
{
    CLoadedFilter f;
    ASSERT_EQ(f.Load("mpeg4_mp3.avi"), S_OK);
    AVFormatContext* fc = f->FormatContext();

    const struct {
        int64_t start;
        REFERENCE_TIME times[2];
    } table[] = {
        {1400000, {-14000000, -3600000}},
        {AV_NOPTS_VALUE, {0, 10400000}},
        {0, {0, 10400000}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.start);
        fc->start_time = row.start;
        REFERENCE_TIME times[3] = {};
        UINT count = 3;
        ASSERT_EQ(f->GetKeyFrames(&TIME_FORMAT_MEDIA_TIME, times, count), S_OK);
        ASSERT_EQ(count, 2u);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(times[i], row.times[i]) << i;
        }
    }
}

TEST(KeyFrames, ErrorsWriteNothing)
{
    REFERENCE_TIME times[4] = {kUntouchedTime, kUntouchedTime, kUntouchedTime, kUntouchedTime};
    UINT count = 4;
    const auto expectUntouched = [&] {
        EXPECT_EQ(count, 4u);
        for (REFERENCE_TIME t : times) {
            EXPECT_EQ(t, kUntouchedTime);
        }
    };

    CLoadedFilter none;
    EXPECT_EQ(none->GetKeyFrameCount(count), E_UNEXPECTED);
    EXPECT_EQ(none->GetKeyFrames(&TIME_FORMAT_MEDIA_TIME, times, count), E_UNEXPECTED);
    expectUntouched();

    // Its only pin carries the no-subtitles entry: no stream to report on.
    CLoadedFilter subtitles;
    ASSERT_EQ(subtitles.Load("subs_only.mkv"), S_OK);
    EXPECT_EQ(subtitles->GetKeyFrameCount(count), E_UNEXPECTED);
    EXPECT_EQ(subtitles->GetKeyFrames(&TIME_FORMAT_MEDIA_TIME, times, count), E_UNEXPECTED);
    expectUntouched();

    CLoadedFilter f;
    ASSERT_EQ(f.Load("mpeg4_mp3.avi"), S_OK);
    EXPECT_EQ(f->GetKeyFrames(nullptr, times, count), E_POINTER);
    EXPECT_EQ(f->GetKeyFrames(&TIME_FORMAT_MEDIA_TIME, nullptr, count), E_POINTER);
    EXPECT_EQ(f->GetKeyFrames(&TIME_FORMAT_FRAME, times, count), E_INVALIDARG);
    expectUntouched();
}

} // namespace
