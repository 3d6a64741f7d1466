// IKeyFrameInfo: the seek stream's index entries as times on the samples'
// time line, written no further than the caller's array.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "control/access.h"

namespace {

constexpr REFERENCE_TIME kUntouchedTime = 0x0123456789ABCDEF;
constexpr UINT kUntouchedCount = 777;

// The stream seeking uses is the video pin's stream, else the first pin's.
TEST(KeyFrames, CountComparesTheIndexWithTheFrameCount)
{
    const struct {
        const char* fixture;
        int seekStream;
        UINT count;
        HRESULT hr;
    } table[] = {
        {"mpeg4_mp3.avi", 0, 50, S_OK},    // 50 entries, 51 frames
        {"h264_aac.mp4", 0, 50, S_FALSE},  // every frame indexed
        {"aac_only.m4a", 0, 142, S_FALSE}, // audio only
        {"flv1_mp3.flv", 1, 2, S_OK},      // video is stream 1, frames not given
        {"h264_mp2.ts", 0, 0, S_FALSE},    // no index and no frame count
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.fixture);
        CLoadedFilter f;
        ASSERT_EQ(f.Load(row.fixture), S_OK);
        ASSERT_EQ(avformat_index_get_entries_count(f->FormatContext()->streams[row.seekStream]), int(row.count));
        UINT count = kUntouchedCount;
        EXPECT_EQ(f->GetKeyFrameCount(count), row.hr);
        EXPECT_EQ(count, row.count);
    }
}

// mpeg4_mp3.avi: video index of 50 entries in time base 1/25.
TEST(KeyFrames, TimesOfEveryEntryBoundedByTheCallersCount)
{
    CLoadedFilter f;
    ASSERT_EQ(f.Load("mpeg4_mp3.avi"), S_OK);
    AVStream* s = f->FormatContext()->streams[0];
    ASSERT_EQ(s->time_base.num, 1);
    ASSERT_EQ(s->time_base.den, 25);
    const int entries = avformat_index_get_entries_count(s);

    for (UINT capacity : {UINT(100), UINT(50), UINT(10), UINT(0)}) {
        SCOPED_TRACE(capacity);
        std::vector<REFERENCE_TIME> times(capacity + 1, kUntouchedTime);
        UINT count = capacity;
        ASSERT_EQ(f->GetKeyFrames(&TIME_FORMAT_MEDIA_TIME, times.data(), count), S_OK);
        const UINT expected = std::min(capacity, UINT(entries));
        EXPECT_EQ(count, expected);
        for (UINT i = 0; i < expected; ++i) {
            EXPECT_EQ(times[i], avformat_index_get_entry(s, int(i))->timestamp * 400000) << i;
        }
        for (UINT i = expected; i <= capacity; ++i) {
            EXPECT_EQ(times[i], kUntouchedTime) << i;
        }
    }
}

// h264_mp2.ts: time base 1/90000, container start 1.4 s, empty index.
TEST(KeyFrames, ContainerStartIsSubtractedWhenKnown)
{
    CLoadedFilter f;
    ASSERT_EQ(f.Load("h264_mp2.ts"), S_OK);
    AVFormatContext* fc = f->FormatContext();
    ASSERT_EQ(fc->start_time, 1400000);
    AVStream* s = fc->streams[0];
    ASSERT_GE(av_add_index_entry(s, 0, 90000, 100, 0, AVINDEX_KEYFRAME), 0);
    ASSERT_GE(av_add_index_entry(s, 188, 126000, 100, 0, AVINDEX_KEYFRAME), 0);
    ASSERT_GE(av_add_index_entry(s, 376, 135000, 100, 0, 0), 0); // not a key frame: reported too

    const struct {
        int64_t start;
        REFERENCE_TIME times[3];
    } table[] = {
        {1400000, {-4000000, 0, 1000000}},
        {AV_NOPTS_VALUE, {10000000, 14000000, 15000000}},
        {0, {10000000, 14000000, 15000000}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.start);
        fc->start_time = row.start;
        REFERENCE_TIME times[3] = {};
        UINT count = 3;
        ASSERT_EQ(f->GetKeyFrames(&TIME_FORMAT_MEDIA_TIME, times, count), S_OK);
        ASSERT_EQ(count, 3u);
        for (int i = 0; i < 3; ++i) {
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
