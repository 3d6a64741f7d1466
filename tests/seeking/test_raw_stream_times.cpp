// An elementary stream carries no times, only a duration on every packet:
// each sample starts where the packets before it end (the running sum of
// their durations), so that the frames play at their rate, 40 ms apart at
// 25 fps, instead of all at once.
#include <gtest/gtest.h>

#include <sstream>

#include "file_packets.h"
#include "seeking_support.h"

namespace {

// Time bases rounded to 100 ns units; frames lie 40 ms apart.
constexpr REFERENCE_TIME kTolerance = Ms(1);

// The larger minus the smaller, so the order of the arguments does not matter: 400000 and 400400
// give 400 either way.
REFERENCE_TIME Distance(REFERENCE_TIME a, REFERENCE_TIME b)
{
    return a > b ? a - b : b - a;
}

class RawStreamTimes : public ::testing::TestWithParam<const char*>
{
};

// Reads the file by itself first, then plays it to the end and pairs sample i with packet i. The
// expected times are the reader's running sums, not anything the filter reports.
TEST_P(RawStreamTimes, SamplesStartAtTheSumOfTheDurationsBefore)
{
    CFilePackets file;
    ASSERT_TRUE(ReadFilePackets(FixturePath(GetParam()), &file));
    const CFileStream* pStream = file.FirstOfType(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(pStream, nullptr);
    ASSERT_FALSE(pStream->m_packets.empty());
    // A packet without a duration would leave the next one at the same start, and the sums would
    // no longer space the frames.
    for (const CFilePacket& packet : pStream->m_packets)
        ASSERT_GT(packet.m_rtDuration, 0) << "a packet of the file without a duration";

    CSplitterGraph graph;
    ASSERT_EQ(graph.Open(GetParam()), S_OK);
    const std::vector<CInterfacePtr<CRecordingSink>> sinks = graph.Sinks();
    ASSERT_EQ(sinks.size(), 1u);
    ASSERT_EQ(graph.Graph()->Run(), S_OK);
    LONG lEvCode = 0;
    // The samples are looked at only after completion; before that the list could still be
    // growing.
    ASSERT_EQ(graph.Graph()->WaitForCompletion(LONG(kWaitMs), &lEvCode), S_OK);

    const std::vector<CSinkEvent> samples = EventsOfKind(sinks[0]->Events(), SinkEventKind::kSample);
    // The counts must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(samples.size(), pStream->m_packets.size());
    size_t cWrong = 0;
    std::ostringstream first;
    for (size_t i = 0; i < samples.size(); i++) {
        const CSinkEvent& sample = samples[i];
        const CFilePacket& packet = pStream->m_packets[i];
        // Nothing was sought, so sample times compare directly with the file's. The tolerance is
        // 10000 units against 400000 between frames, so a sample one frame off fails; size and key
        // flag must match exactly.
        const bool bRight = sample.m_bHasStart && sample.m_bHasStop &&
            Distance(sample.m_rtStart, packet.m_rtStart) <= kTolerance &&
            Distance(sample.m_rtStop, packet.m_rtStart + packet.m_rtDuration) <= kTolerance &&
            sample.m_lLength == packet.m_cbSize && sample.m_bSyncPoint == packet.m_bKey;
        // The count rises only for wrong samples, and the text is written only while it was still
        // 0, so one early slip does not flood the message.
        if (!bRight && cWrong++ == 0) {
            first << "sample " << i << ": " << sample.m_rtStart << ".." << sample.m_rtStop << ", "
                  << sample.m_lLength << " bytes" << (sample.m_bSyncPoint ? ", sync" : "") << "; the file's packet "
                  << packet.m_rtStart << ".." << packet.m_rtStart + packet.m_rtDuration << ", " << packet.m_cbSize
                  << " bytes" << (packet.m_bKey ? ", key" : "");
        }
    }
    EXPECT_EQ(cWrong, 0u) << "samples off the file's packets; the first: " << first.str();
}

INSTANTIATE_TEST_SUITE_P(Files, RawStreamTimes, ::testing::Values("h264_raw.h264", "hevc_raw.hevc"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& ch : name) {
                                 // Test names cannot hold a dot: "h264_raw.h264" becomes
                                 // "h264_raw_h264". The cast matters because isalnum is undefined
                                 // for negative char values.
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             }
                             return name;
                         });

}  // namespace
