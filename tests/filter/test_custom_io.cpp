// The core opened through a caller's own AVIOContext (the library's custom
// I/O, here over stdio) reads what the open by name reads: the same streams,
// the same packets from the start, after a return to the start and after a
// seek; and the caller's context stays the caller's.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "filter/demuxer.h"
#include "filter/stdio_io.h"
#include "fixtures/fixture_path.h"
#include "pins/packet.h"
#include "pins/packet_pool.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/mem.h>
}

namespace {

// Enough packets to pass the head marks of a return to the start.
constexpr size_t kComparedPackets = 200;
constexpr REFERENCE_TIME kOneSecond = 10000000;


struct CPacketRecord {
    int stream;
    REFERENCE_TIME rtStart;
    REFERENCE_TIME rtStop;
    DWORD size;
    BOOL bSyncPoint;
    bool operator==(const CPacketRecord& o) const
    {
        return stream == o.stream && rtStart == o.rtStart && rtStop == o.rtStop && size == o.size &&
               bSyncPoint == o.bSyncPoint;
    }
};

std::ostream& operator<<(std::ostream& os, const CPacketRecord& r)
{
    return os << "{stream " << r.stream << ", " << r.rtStart << ".." << r.rtStop << ", " << r.size << " bytes"
              << (r.bSyncPoint ? ", key" : "") << "}";
}

// Each pin's stream chosen as a filter chooses it, every one of them read.
void ReadAsAFilterDoes(CDemuxer* d)
{
    const auto start = d->StartEntries();
    std::vector<int> types(d->StreamCount(), kStreamNotRead);
    for (int type = 0; type < kStreamTypeCount; ++type) {
        if (d->Streams(type).Empty()) {
            continue;
        }
        const int streamIndex = d->Streams(type).At(start[size_t(type)]).streamIndex;
        d->SetCarriedStream(type, streamIndex);
        if (streamIndex >= 0) {
            types[size_t(streamIndex)] = type;
        }
    }
    d->SetReadStreams(types);
}

// Up to kComparedPackets packets from where the core is.
std::vector<CPacketRecord> ReadPackets(CDemuxer* d)
{
    std::vector<CPacketRecord> records;
    while (records.size() < kComparedPackets) {
        Packet* p = nullptr;
        const HRESULT hr = d->NextPacket(&p, 0);
        if (FAILED(hr)) {
            break;
        }
        if (hr == S_OK) {
            records.push_back({p->StreamId, p->rtStart, p->rtStop, p->DataLength(), p->bSyncPoint});
            delete p;
        }
    }
    return records;
}

struct CStreamRecord {
    int type;
    int streamIndex;
    GUID subtype;
    bool operator==(const CStreamRecord& o) const
    {
        return type == o.type && streamIndex == o.streamIndex && subtype == o.subtype;
    }
};

std::vector<CStreamRecord> StreamsOf(const CDemuxer& d)
{
    std::vector<CStreamRecord> records;
    for (int type = 0; type < kStreamTypeCount; ++type) {
        for (const StreamEntry& e : d.Streams(type)) {
            records.push_back({type, e.streamIndex, e.pStreamInfo->mtype.subtype});
        }
    }
    return records;
}

class CustomIO : public ::testing::TestWithParam<const char*> {
protected:
    CPacketPool m_pool;
};

TEST_P(CustomIO, ReadsWhatTheOpenByNameReads)
{
    const std::string path = FixturePath(GetParam());
    const std::basic_string<WCHAR> wide(path.begin(), path.end());
    CDemuxer byName(&m_pool);
    ASSERT_EQ(byName.OpenFile(wide.c_str()), S_OK);
    CStdioIO io(path);
    ASSERT_NE(io.Get(), nullptr);
    CDemuxer byIO(&m_pool);
    ASSERT_EQ(byIO.OpenCustomIO(io.Get()), S_OK);
    EXPECT_TRUE(byIO.FileName().empty());

    ASSERT_EQ(StreamsOf(byIO), StreamsOf(byName));
    ASSERT_FALSE(StreamsOf(byIO).empty());
    EXPECT_EQ(byIO.ContainerDuration(), byName.ContainerDuration());
    EXPECT_EQ(byIO.CannotSeek(), byName.CannotSeek());
    EXPECT_EQ(byIO.SeekStream(), byName.SeekStream());

    for (CDemuxer* d : {&byName, &byIO}) {
        ASSERT_TRUE(d->BeginReading());
        ReadAsAFilterDoes(d);
    }
    const std::vector<CPacketRecord> first = ReadPackets(&byName);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(ReadPackets(&byIO), first) << "from the open";

    // Back to the start after reading on: the head again.
    for (const REFERENCE_TIME rt : {REFERENCE_TIME(0), kOneSecond}) {
        SCOPED_TRACE(rt);
        REFERENCE_TIME keyByName = kNoTime;
        REFERENCE_TIME keyByIO = kNoTime;
        ASSERT_EQ(byName.Seek(rt, 0, &keyByName), S_OK);
        ASSERT_EQ(byIO.Seek(rt, 0, &keyByIO), S_OK);
        EXPECT_EQ(keyByIO, keyByName);
        const std::vector<CPacketRecord> fromName = ReadPackets(&byName);
        EXPECT_EQ(ReadPackets(&byIO), fromName);
        if (rt == 0) {
            EXPECT_EQ(fromName, first) << "the start gives the head again";
        }
    }
    for (CDemuxer* d : {&byName, &byIO}) {
        d->EndReading();
        d->Close();
    }
    // The caller's context is still the caller's, and still reads.
    EXPECT_EQ(avio_seek(io.Get(), 0, SEEK_SET), 0);
}

// Containers with an index, with timestamps only, without times at all, and
// those whose way back to the start is a fresh open of the same I/O (the
// library's seeks there do not give the first read again: flv1_mp3.flv,
// aspect_mpeg2.ts, wmv2_wmav2.asf).
INSTANTIATE_TEST_SUITE_P(Fixtures, CustomIO,
                         ::testing::Values("h264_aac.mkv", "h264_aac.mp4", "h264_mp2.ts", "mpeg1_mp2.mpg",
                                           "h264_raw.h264", "mpeg4_mp3.avi", "flv1_mp3.flv", "aspect_mpeg2.ts",
                                           "wmv2_wmav2.asf"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name) {
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

// A second reader of the same file, as a caller with its own I/O offers one.
class CStdioSecondReader : public CSecondReader {
public:
    explicit CStdioSecondReader(std::string path) : m_path(std::move(path)) {}
    AVIOContext* OpenSecond() override
    {
        m_open.push_back(std::make_unique<CStdioIO>(m_path));
        ++m_cOpened;
        return m_open.back()->Get();
    }
    void CloseSecond(AVIOContext* pb) override
    {
        for (auto it = m_open.begin(); it != m_open.end(); ++it) {
            if ((*it)->Get() == pb) {
                m_open.erase(it);
                return;
            }
        }
        ADD_FAILURE() << "a context given back that was not given";
    }
    size_t m_cOpened = 0;
    std::vector<std::unique_ptr<CStdioIO>> m_open;

private:
    std::string m_path;
};

// The seek index reads the file a second time where the library's index of
// the playing context falls short (Matroska's cues before its first seek,
// FLV's presentation times): through custom I/O, that is the caller's second
// reader, and the key frames equal those of the open by name.
TEST(CustomIOKeyFrames, SecondReaderGivesTheKeyFramesOfTheOpenByName)
{
    for (const char* fixture : {"h264_aac.mkv", "h264_aac.flv"}) {
        SCOPED_TRACE(fixture);
        const std::string path = FixturePath(fixture);
        const std::basic_string<WCHAR> wide(path.begin(), path.end());
        CPacketPool pool;
        CDemuxer byName(&pool);
        ASSERT_EQ(byName.OpenFile(wide.c_str()), S_OK);
        ReadAsAFilterDoes(&byName);
        std::vector<REFERENCE_TIME> expected;
        int64_t cFrames = 0;
        ASSERT_EQ(byName.SeekStreamKeyFrameTimes(&expected, &cFrames), S_OK);
        ASSERT_FALSE(expected.empty());

        CStdioIO io(path);
        CStdioSecondReader second(path);
        CDemuxer byIO(&pool);
        ASSERT_EQ(byIO.OpenCustomIO(io.Get(), &second), S_OK);
        ReadAsAFilterDoes(&byIO);
        std::vector<REFERENCE_TIME> times;
        int64_t cFramesByIO = 0;
        ASSERT_EQ(byIO.SeekStreamKeyFrameTimes(&times, &cFramesByIO), S_OK);
        EXPECT_EQ(times, expected);
        EXPECT_EQ(cFramesByIO, cFrames);
        EXPECT_GT(second.m_cOpened, 0u);
        EXPECT_TRUE(second.m_open.empty()) << "every second context given back";
    }
}

TEST(CustomIOOpen, RefusesBytesThatAreNoContainer)
{
    CPacketPool pool;
    CDemuxer d(&pool);
    EXPECT_EQ(d.OpenCustomIO(nullptr), E_POINTER);
    CStdioIO io(FixturePath("text.txt"));
    ASSERT_NE(io.Get(), nullptr);
    EXPECT_EQ(d.OpenCustomIO(io.Get()), E_FAIL);
    EXPECT_FALSE(d.IsOpen());
    EXPECT_EQ(d.FormatContext(), nullptr);
    for (int type = 0; type < kStreamTypeCount; ++type) {
        EXPECT_TRUE(d.Streams(type).Empty());
    }
}

} // namespace
