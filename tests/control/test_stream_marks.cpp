// The tracks a file marks (dispositions): the stream each pin starts on, as
// IAMStreamSelect::Info and the pins show it right after the open, and the
// marks that close the stream descriptions. The files are made by ffmpeg
// with -disposition set; each expectation is checked against the file's
// dispositions as libavformat reads them (what ffprobe prints).
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "control/access.h"
#include "pins/output_pin.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

using WString = std::basic_string<WCHAR>;

// The stream that a type's pin is expected on: a container stream index, the
// no-subtitles entry, the first entry of the list (the choice without marks),
// or no pin at all.
constexpr int kNoSubtitles = -1;
constexpr int kFirstEntry = -2;
constexpr int kNoPin = -3;

// The dispositions of a file as libavformat reads it, apart from the filter.
std::vector<int> FileDispositions(const std::string& fixture)
{
    std::vector<int> dispositions;
    AVFormatContext* fc = nullptr;
    if (avformat_open_input(&fc, FixturePath(fixture).c_str(), nullptr, nullptr) < 0) {
        return dispositions;
    }
    for (unsigned i = 0; i < fc->nb_streams; ++i) {
        dispositions.push_back(fc->streams[i]->disposition);
    }
    avformat_close_input(&fc);
    return dispositions;
}

struct StartCase;
void PrintTo(const StartCase& c, std::ostream* os);

struct StartCase {
    const char* fixture;
    int start[kStreamTypeCount]; // video, audio, subtitle
    // The mark that the file sets on each expected stream (0: none needed).
    int because[kStreamTypeCount];
};

const StartCase kStartCases[] = {
    // Default on the second video and the second audio stream only; the
    // subtitle stream is not forced.
    {"marks_default.mkv", {1, 3, kNoSubtitles}, {AV_DISPOSITION_DEFAULT, AV_DISPOSITION_DEFAULT, 0}},
    // Two forced subtitle streams; the second one is in the audio's language.
    {"marks_forced.mkv", {kNoPin, 0, 2}, {0, 0, AV_DISPOSITION_FORCED}},
    // Two forced, neither in the audio's language: the first forced one.
    {"marks_forced_other.mkv", {kNoPin, 0, 2}, {0, 0, AV_DISPOSITION_FORCED}},
    // Every audio stream marked default: the mark tells nothing.
    {"marks_all_default.mkv", {kNoPin, kFirstEntry, kNoPin}, {0, AV_DISPOSITION_DEFAULT, 0}},
    // No marks of its own (ffmpeg's Matroska marks the first of a type):
    // exactly today's choice.
    {"multi.mkv", {kFirstEntry, kFirstEntry, kNoSubtitles}, {0, 0, 0}},
    // No dispositions at all.
    {"h264_mp2.ts", {kFirstEntry, kFirstEntry, kNoPin}, {0, 0, 0}},
};

void PrintTo(const StartCase& c, std::ostream* os)
{
    *os << c.fixture;
}

class StreamMarksStart : public testing::TestWithParam<StartCase> {};

TEST_P(StreamMarksStart, PinsInfoAndDiscardShowTheChoiceFromTheOpen)
{
    const StartCase& c = GetParam();
    const std::vector<int> dispositions = FileDispositions(c.fixture);
    ASSERT_FALSE(dispositions.empty());
    CLoadedFilter f;
    ASSERT_EQ(f.Load(c.fixture), S_OK);
    const AVFormatContext* fc = f->FormatContext();

    std::vector<int> enabled; // container stream indexes a pin carries
    LONG number = 0;
    for (int type = 0; type < kStreamTypeCount; ++type) {
        SCOPED_TRACE(type);
        const CStreamList& list = f->Streams(type);
        int want = c.start[type];
        if (want == kNoPin) {
            EXPECT_TRUE(list.Empty());
            continue;
        }
        ASSERT_FALSE(list.Empty());
        if (want == kFirstEntry) {
            want = list.At(0).streamIndex;
        }
        if (c.because[type] != 0) {
            ASSERT_GE(want, 0);
            EXPECT_TRUE(dispositions[size_t(want)] & c.because[type]);
        }
        // The pin carries the stream and offers its types.
        CORVAOutputPin* pin = f->GetPinForStream(want);
        ASSERT_NE(pin, nullptr);
        for (const StreamEntry& e : list) {
            if (e.streamIndex == want) {
                EXPECT_EQ(pin->OfferedTypes(), e.pStreamInfo->OfferedTypes());
            }
        }
        // Info: the one stream of the group enabled.
        for (size_t pos = 0; pos < list.Size(); ++pos, ++number) {
            DWORD flags = 0xDEAD;
            ASSERT_EQ(f->Info(number, nullptr, &flags, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
            const bool bChosen = list.At(pos).streamIndex == want;
            EXPECT_EQ(flags, bChosen ? DWORD(AMSTREAMSELECTINFO_ENABLED | AMSTREAMSELECTINFO_EXCLUSIVE) : 0u)
                << "entry " << pos;
        }
        if (want >= 0) {
            enabled.push_back(want);
        }
    }
    // The library reads only the streams that a pin carries.
    for (unsigned i = 0; i < fc->nb_streams; ++i) {
        bool bEnabled = false;
        for (int k : enabled) {
            bEnabled = bEnabled || k == int(i);
        }
        EXPECT_EQ(fc->streams[i]->discard, bEnabled ? AVDISCARD_DEFAULT : AVDISCARD_ALL) << "stream " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, StreamMarksStart, testing::ValuesIn(kStartCases),
                         [](const testing::TestParamInfo<StartCase>& info) {
                             std::string name = info.param.fixture;
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) {
                                     ch = '_';
                                 }
                             }
                             return name;
                         });

WString Wide(const char* text)
{
    return WString(text, text + std::char_traits<char>::length(text));
}

struct MarkCase {
    const char* fixture;
    LONG number; // the IAMStreamSelect number
    int stream;  // its container stream
    // The end of the description: the marks as ffmpeg was told to set them.
    const char* ending;
    bool bWhole; // the ending is the whole description
};

const MarkCase kMarkCases[] = {
    {"marks_default.mkv", 0, 0, "64x48", false},
    {"marks_default.mkv", 1, 1, "64x48 (default)", false},
    {"marks_default.mkv", 2, 2, " kb/s) (commentary)", false},
    {"marks_default.mkv", 3, 3, " kb/s) (default)", false},
    {"marks_default.mkv", 5, 4, "S: English (hearing impaired)", true},
    {"marks_forced.mkv", 2, 1, "S: English (forced)", true},
    {"marks_forced.mkv", 4, 3, "S: French", true},
    {"marks_forced_other.mkv", 2, 1, "S: English", true},
    {"marks_forced_other.mkv", 3, 2, "S: German (forced) (visual impaired)", true},
    {"marks_forced_other.mkv", 4, 3, "S: Spanish (forced)", true},
};

TEST(StreamMarks, DescriptionsEndWithTheFilesMarks)
{
    for (const MarkCase& c : kMarkCases) {
        SCOPED_TRACE(std::string(c.fixture) + " #" + std::to_string(c.number));
        CLoadedFilter f;
        ASSERT_EQ(f.Load(c.fixture), S_OK);
        WCHAR* pName = nullptr;
        ASSERT_EQ(f->Info(c.number, nullptr, nullptr, nullptr, nullptr, &pName, nullptr, nullptr), S_OK);
        ASSERT_NE(pName, nullptr);
        const WString name = pName;
        CoTaskMemFree(pName);
        const WString want = Wide(c.ending);
        if (c.bWhole) {
            EXPECT_EQ(name, want);
        } else {
            ASSERT_GE(name.size(), want.size());
            EXPECT_EQ(name.substr(name.size() - want.size()), want);
        }
    }
}

} // namespace
