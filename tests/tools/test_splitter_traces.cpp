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
#include "tools/trace_lines.h"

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

void ExpectSamePlay(const std::vector<std::string>& options, const std::string& file)
{
    std::vector<std::string> throughSplitter = options;
    throughSplitter.insert(throughSplitter.begin(), "--splitter");
    const ToolRun source = Play(options, file);
    const ToolRun splitter = Play(throughSplitter, file);
    EXPECT_EQ(splitter.status, source.status) << splitter.err;
    ExpectSameTrace(source.out, splitter.out, HasSeek(options), "source", "splitter");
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
