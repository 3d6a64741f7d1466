// A player that snaps its seek bar to the times IKeyFrameInfo lists lands on
// exactly those key frames: after a seek to the n-th listed time the video
// pin's first sample is the file's n-th sync point, as the play from the start
// delivered it (at the listed time itself, but in MP4 with B-frames, whose
// list holds the decoding times).
#include <gtest/gtest.h>

#include <algorithm>

#include "seeking_support.h"

namespace {

// Enough of each list to cover the first, a middle and the last key frame of
// the short fixtures without replaying a long file many times over.
constexpr size_t kMaxListedSeeks = 6;

class SeekToListedKeyFrame : public ::testing::TestWithParam<const char*>
{
};

TEST_P(SeekToListedKeyFrame, LandsOnThatKeyFrame)
{
    CSplitterGraph graph;
    ASSERT_EQ(graph.Open(GetParam()), S_OK);
    CInterfacePtr<IKeyFrameInfo> pKeys;
    ASSERT_EQ(graph.Filter()->QueryInterface(IID_IKeyFrameInfo, pKeys.ReceiveVoid()), S_OK);
    const CInterfacePtr<CRecordingSink> pVideo = graph.SinkOfPin(0);
    ASSERT_TRUE(pVideo);
    ASSERT_EQ(graph.Graph()->Pause(), S_OK);
    ASSERT_TRUE(graph.WaitForEndOfStreams(1));

    std::vector<REFERENCE_TIME> syncPoints;
    for (const CSinkEvent& e : EventsOfKind(pVideo->Events(), SinkEventKind::kSample)) {
        if (e.m_bSyncPoint && e.m_bHasStart)
            syncPoints.push_back(e.m_rtStart);
    }
    UINT cKeys = 0;
    ASSERT_TRUE(SUCCEEDED(pKeys->GetKeyFrameCount(cKeys)));
    ASSERT_GE(cKeys, 2u);
    std::vector<REFERENCE_TIME> listed(cKeys);
    ASSERT_EQ(pKeys->GetKeyFrames(&TIME_FORMAT_MEDIA_TIME, listed.data(), cKeys), S_OK);
    listed.resize(cKeys);
    ASSERT_EQ(listed.size(), syncPoints.size());
    // From the last down, so that every seek moves back.
    std::vector<size_t> targets;
    for (size_t n = listed.size(); n-- > 0;)
        targets.push_back(n);
    if (targets.size() > kMaxListedSeeks)
        targets.erase(targets.begin() + 1, targets.end() - long(kMaxListedSeeks - 1));

    ULONG cSegments = 1;
    for (const size_t n : targets) {
        const REFERENCE_TIME rtKey = listed[n];
        SCOPED_TRACE(testing::Message() << "listed key frame " << n << " at " << rtKey);
        LONGLONG position = rtKey;
        ASSERT_EQ(graph.Seeking()->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
        cSegments++;
        ASSERT_TRUE(graph.WaitForEndOfStreams(cSegments));
        // What the video sink took since the seek's new segment.
        const std::vector<CSinkEvent> all = pVideo->Events();
        auto from = all.end();
        while (from != all.begin() && (from - 1)->m_kind != SinkEventKind::kNewSegment)
            --from;
        ASSERT_NE(from, all.begin()) << "no new segment";
        EXPECT_EQ((from - 1)->m_rtStart, rtKey);
        const std::vector<CSinkEvent> events(from, all.end());
        const std::vector<CSinkEvent> samples = EventsOfKind(events, SinkEventKind::kSample);
        ASSERT_FALSE(samples.empty());
        EXPECT_TRUE(samples.front().m_bSyncPoint) << DescribeEvents(events);
        ASSERT_TRUE(samples.front().m_bHasStart);
        EXPECT_EQ(samples.front().m_rtStart + rtKey, syncPoints[n]) << DescribeEvents(events);
    }
}

INSTANTIATE_TEST_SUITE_P(Containers, SeekToListedKeyFrame,
                         ::testing::Values("h264_aac.mkv", "h264_aac.mp4", "vp9_opus.webm", "chapters_ns.mkv", "mpeg4_mp3.avi",
                                           "h264_annexb.avi", "h264_aac.flv", "flv1_mp3.flv", "prores.mov"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::replace_if(name.begin(), name.end(), [](char c) { return !isalnum(c); }, '_');
                             return name;
                         });

}  // namespace
