// The media library reading a container through CAsyncReaderIO over the
// layer's async file source: the same streams and packets as the library
// reading the file by name, before and after the same seeks; a byte source
// that fails half-way ends the reading with an error and is reported as
// failed; a file that is still arriving ends where its bytes end.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <sys/stat.h>

#include "fixtures/fixture_path.h"
#include "pins/reader_support.h"

namespace {

// More packets than any fixture below holds: reading ends at the file's end.
constexpr size_t kAllPackets = 100000;
constexpr size_t kFirstPackets = 30;

LONGLONG FileSize(const std::string& path)
{
    struct stat st = {};
    return stat(path.c_str(), &st) == 0 ? static_cast<LONGLONG>(st.st_size) : -1;
}

class ReaderIO : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK); }
    void TearDown() override
    {
        m_pFormat.reset();
        m_pIO.reset();
        m_source = LoadedSource();
        CoUninitialize();
    }

    // The fixture through the async source and the io; the open's result.
    int Open(const std::string& name)
    {
        m_path = FixturePath(name);
        EXPECT_EQ(LoadAsyncSource(m_path, &m_source), S_OK);
        EXPECT_EQ(CAsyncReaderIO::Create(m_source.m_pReader.Get(), &m_pIO), S_OK);
        return m_pIO ? OpenOverIO(m_pIO.get(), &m_pFormat) : -1;
    }

    std::string m_path;
    LoadedSource m_source;
    std::unique_ptr<CAsyncReaderIO> m_pIO;
    FormatPtr m_pFormat;
};

class ReaderIOContainers : public ReaderIO, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(ReaderIOContainers, GiveTheStreamsAndPacketsOfTheFileReadByName)
{
    ASSERT_EQ(Open(GetParam()), 0);
    const FormatPtr pByName = OpenByName(m_path);
    ASSERT_TRUE(pByName);
    EXPECT_STREQ(m_pFormat->iformat->name, pByName->iformat->name);
    ASSERT_EQ(m_pFormat->nb_streams, pByName->nb_streams);
    for (unsigned i = 0; i < pByName->nb_streams; i++) {
        const AVStream* pOurs = m_pFormat->streams[i];
        const AVStream* pTheirs = pByName->streams[i];
        EXPECT_EQ(pOurs->codecpar->codec_id, pTheirs->codecpar->codec_id) << i;
        EXPECT_EQ(av_cmp_q(pOurs->time_base, pTheirs->time_base), 0) << i;
        EXPECT_EQ(pOurs->codecpar->extradata_size, pTheirs->codecpar->extradata_size) << i;
    }
    EXPECT_EQ(m_pFormat->duration, pByName->duration);
    EXPECT_EQ(m_pFormat->start_time, pByName->start_time);

    // The first packets, then seeks forward and back, each followed by the
    // same reads on both.
    EXPECT_EQ(ReadPackets(m_pFormat.get(), kFirstPackets), ReadPackets(pByName.get(), kFirstPackets));
    const int64_t seeks[] = {pByName->duration / 2, 0, pByName->duration * 3 / 4, pByName->duration / 4};
    for (const int64_t target : seeks) {
        const int64_t ts = (pByName->start_time == AV_NOPTS_VALUE ? 0 : pByName->start_time) + target;
        const int hrTheirs = av_seek_frame(pByName.get(), -1, ts, AVSEEK_FLAG_BACKWARD);
        EXPECT_EQ(av_seek_frame(m_pFormat.get(), -1, ts, AVSEEK_FLAG_BACKWARD), hrTheirs) << target;
        EXPECT_EQ(ReadPackets(m_pFormat.get(), kFirstPackets), ReadPackets(pByName.get(), kFirstPackets))
            << "after a seek to " << target;
    }
    // And on to the end.
    int ours = 0;
    int theirs = 0;
    EXPECT_EQ(ReadPackets(m_pFormat.get(), kAllPackets, &ours), ReadPackets(pByName.get(), kAllPackets, &theirs));
    EXPECT_EQ(ours, theirs);
    EXPECT_EQ(m_pIO->ReadFailure(), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ReaderIOContainers,
                         ::testing::Values("h264_aac.mkv", "h264_aac.mp4", "h264_mp2.ts", "mpeg4_mp3.avi",
                                           "vp9_opus.webm", "flv1_mp3.flv", "theora_vorbis_3s.ogg", "mpeg2_mp2.mpg"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '.')
                                     c = '_';
                             return name;
                         });

class ReaderIOFailure : public ReaderIO, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(ReaderIOFailure, ReadsThatFailHalfWayEndTheReadingAndAreReported)
{
    ASSERT_EQ(Open(GetParam()), 0);
    const FormatPtr pByName = OpenByName(m_path);
    ASSERT_TRUE(pByName);
    const size_t cAll = ReadPackets(pByName.get(), kAllPackets).size();

    m_source.m_pSource->FailReadsFrom(FileSize(m_path) / 2);
    int result = 0;
    const size_t cRead = ReadPackets(m_pFormat.get(), kAllPackets, &result).size();
    EXPECT_LT(result, 0);
    EXPECT_LT(cRead, cAll);
    EXPECT_EQ(m_pIO->ReadFailure(), HRESULT_FROM_WIN32(ERROR_READ_FAULT));
    // It stays failed: a later read fails again, it does not hang.
    EXPECT_EQ(ReadPackets(m_pFormat.get(), kAllPackets, &result).size(), 0u);
    EXPECT_LT(result, 0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ReaderIOFailure, ::testing::Values("h264_mp2.ts", "mpeg4_mp2_10s.mkv"));

int InterruptWhenSet(void* opaque)
{
    return static_cast<std::atomic<bool>*>(opaque)->load() ? 1 : 0;
}

TEST_F(ReaderIO, AnInterruptEndsTheReadingWithoutAFailureAndReadingGoesOnOnceItIsOver)
{
    std::atomic<bool> bInterrupt(false);
    m_path = FixturePath("mpeg4_mp2_10s.mkv");
    ASSERT_EQ(LoadAsyncSource(m_path, &m_source), S_OK);
    ASSERT_EQ(CAsyncReaderIO::Create(m_source.m_pReader.Get(), &m_pIO), S_OK);
    m_pIO->SetInterruptCallback(AVIOInterruptCB{InterruptWhenSet, &bInterrupt});
    ASSERT_EQ(OpenOverIO(m_pIO.get(), &m_pFormat), 0);
    const FormatPtr pByName = OpenByName(m_path);
    ASSERT_TRUE(pByName);
    const size_t cAll = ReadPackets(pByName.get(), kAllPackets).size();

    bInterrupt = true;
    int result = 0;
    const size_t cBeforeStop = ReadPackets(m_pFormat.get(), kAllPackets, &result).size();
    EXPECT_LT(cBeforeStop, cAll) << "what the buffer held, not the whole file";
    EXPECT_LT(result, 0);
    EXPECT_EQ(m_pIO->ReadFailure(), S_OK);

    // Over: a seek back reads the whole file as by name.
    bInterrupt = false;
    EXPECT_GE(av_seek_frame(m_pFormat.get(), -1, 0, AVSEEK_FLAG_BACKWARD), 0);
    EXPECT_GE(av_seek_frame(pByName.get(), -1, 0, AVSEEK_FLAG_BACKWARD), 0);
    EXPECT_EQ(ReadPackets(m_pFormat.get(), kAllPackets), ReadPackets(pByName.get(), kAllPackets));
}

// truncated.mkv is the first bytes of h264_aac.mkv: the whole file with only
// those bytes arrived reads as that file does, and ends without a failure.
constexpr LONGLONG kTruncatedBytes = 26201;

TEST_F(ReaderIO, AFileStillArrivingEndsWhereItsBytesEndAndReadsOnOnceTheyHaveCome)
{
    ASSERT_EQ(FileSize(FixturePath("truncated.mkv")), kTruncatedBytes);
    m_path = FixturePath("h264_aac.mkv");
    ASSERT_EQ(LoadAsyncSource(m_path, &m_source), S_OK);
    m_source.m_pSource->SetAvailable(kTruncatedBytes);
    ASSERT_EQ(CAsyncReaderIO::Create(m_source.m_pReader.Get(), &m_pIO), S_OK);
    ASSERT_EQ(OpenOverIO(m_pIO.get(), &m_pFormat), 0);
    const FormatPtr pTruncated = OpenByName(FixturePath("truncated.mkv"));
    ASSERT_TRUE(pTruncated);

    int ours = 0;
    const std::vector<PacketRecord> arrived = ReadPackets(m_pFormat.get(), kAllPackets, &ours);
    const std::vector<PacketRecord> expected = ReadPackets(pTruncated.get(), kAllPackets);
    EXPECT_EQ(arrived, expected);
    EXPECT_FALSE(arrived.empty());
    EXPECT_LT(ours, 0);
    EXPECT_EQ(m_pIO->ReadFailure(), S_OK) << "bytes still to come are no failure";

    // The rest arrives: after a seek back, the whole file reads as by name.
    m_source.m_pSource->SetAvailable(-1);
    const FormatPtr pWhole = OpenByName(m_path);
    ASSERT_TRUE(pWhole);
    EXPECT_EQ(av_seek_frame(m_pFormat.get(), -1, 0, AVSEEK_FLAG_BACKWARD),
              av_seek_frame(pWhole.get(), -1, 0, AVSEEK_FLAG_BACKWARD));
    const std::vector<PacketRecord> whole = ReadPackets(pWhole.get(), kAllPackets);
    EXPECT_EQ(ReadPackets(m_pFormat.get(), kAllPackets), whole);
    EXPECT_GT(whole.size(), arrived.size());
    EXPECT_EQ(m_pIO->ReadFailure(), S_OK);
}

}  // namespace
