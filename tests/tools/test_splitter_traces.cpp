// The splitter behind the platform's File Source (Async) plays every fixture
// as the source filter does: orva-play's trace with --splitter equals the one
// without, pin by pin (types, samples with their times, sizes, flags and CRCs,
// flushes, new segments, ends of stream), with the stream table, chapters and
// key frames, after a seek and after a stream selection, and the same exit
// status for the files the library cannot read.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/fixture_path.h"
#include "tools/run_tool.h"

namespace {

namespace fs = std::filesystem;

// One run may not outlast this (a hang fails rather than blocks).
constexpr const char* kRunTimeoutSeconds = "120";

ToolRun Play(const std::vector<std::string>& options, const std::string& file)
{
    std::vector<std::string> command{"timeout", kRunTimeoutSeconds, BuiltProgram("orva-play"), "--json"};
    command.insert(command.end(), options.begin(), options.end());
    command.push_back(FixturePath(file));
    return RunTool(command);
}

// The lines of a trace with each pin's lines together, in their order; the
// lines of no pin first, in theirs. Between pins the order is the threads'.
std::vector<std::string> ByPin(const std::string& trace)
{
    std::vector<std::pair<std::string, std::string>> keyed;
    for (const std::string& line : Lines(trace)) {
        const size_t at = line.find("\"pin\":\"");
        std::string pin;
        if (at != std::string::npos) {
            const size_t begin = at + 7;
            pin = line.substr(begin, line.find('"', begin) - begin);
        }
        keyed.emplace_back(pin, line);
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> lines;
    for (auto& entry : keyed) {
        lines.push_back(std::move(entry.second));
    }
    return lines;
}

// After a seek: per pin, what it took since its last new segment, which no
// longer depends on when the seek landed (no flushes, no summaries).
std::vector<std::string> SinceLastSegment(const std::vector<std::string>& byPin)
{
    std::vector<std::string> kept;
    std::string pin;
    size_t pinStart = 0;
    for (const std::string& line : byPin) {
        const size_t at = line.find("\"pin\":\"");
        if (at == std::string::npos || line.find("\"event\":\"flush\"") != std::string::npos ||
            line.find("\"event\":\"summary\"") != std::string::npos) {
            continue;
        }
        const std::string linePin = line.substr(at + 7, line.find('"', at + 7) - at - 7);
        if (linePin != pin) {
            pin = linePin;
            pinStart = kept.size();
        }
        if (line.find("\"event\":\"segment\"") != std::string::npos) {
            kept.resize(pinStart);
        }
        kept.push_back(line);
    }
    return kept;
}

void ExpectSamePlay(const std::vector<std::string>& options, const std::string& file)
{
    std::vector<std::string> throughSplitter = options;
    throughSplitter.insert(throughSplitter.begin(), "--splitter");
    const ToolRun source = Play(options, file);
    const ToolRun splitter = Play(throughSplitter, file);
    EXPECT_EQ(splitter.status, source.status) << splitter.err;
    const bool bSeek = std::find(options.begin(), options.end(), "--seek") != options.end();
    const std::vector<std::string> want = bSeek ? SinceLastSegment(ByPin(source.out)) : ByPin(source.out);
    const std::vector<std::string> got = bSeek ? SinceLastSegment(ByPin(splitter.out)) : ByPin(splitter.out);
    EXPECT_EQ(got.size(), want.size());
    const auto diff = std::mismatch(want.begin(), want.end(), got.begin(), got.end());
    if (diff.first != want.end() || diff.second != got.end()) {
        ADD_FAILURE() << "first difference, source:\n  " << (diff.first != want.end() ? *diff.first : "(end)")
                      << "\nsplitter:\n  " << (diff.second != got.end() ? *diff.second : "(end)");
    }
}

TEST(SplitterTraces, EveryFixturePlaysAsThroughTheSourceFilter)
{
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(ORVA_FIXTURE_DIR)) {
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') {
            files.push_back(entry.path().filename().string());
        }
    }
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        ExpectSamePlay({}, file);
    }
}

struct CTraceCase {
    const char* file;
    std::vector<std::string> options;
};

TEST(SplitterTraces, SeeksSelectionChaptersAndKeyFramesAsThroughTheSourceFilter)
{
    const CTraceCase cases[] = {
        {"h264_aac.mkv", {"--seek", "1.5"}},
        {"h264_aac.mp4", {"--seek", "0.5"}},
        {"mpeg2_ac3.ts", {"--seek", "1.2"}},
        {"h264_raw.h264", {"--seek", "1.5"}},
        {"multi.mkv", {"--select", "2"}},
        {"chapters.mkv", {"--chapters", "--keyframes"}},
        {"h264_aac.mp4", {"--keyframes"}},
        {"flv1_mp3.flv", {"--keyframes"}},
        {"h264_aac.mkv", {"--rate", "2"}},
    };
    for (const CTraceCase& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.options.front());
        ExpectSamePlay(c.options, c.file);
    }
}

} // namespace
