// orva-play as a user meets it: the help and the version, one line with the
// reason for a file that cannot be played, FFmpeg's log kept off stderr
// unless --verbose asks for it, and the media types named in the summary.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fixtures/fixture_path.h"
#include "tools/run_tool.h"

namespace {

namespace fs = std::filesystem;

const std::string kPlayer = BuiltProgram("orva-play");

ToolRun Play(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), kPlayer);
    return RunTool(arguments);
}

// A fresh folder under the system's temporary folder, removed afterwards.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "orva-play-test-XXXXXX").string();
        m_path = mkdtemp(&pattern[0]) ? pattern : std::string();
    }
    ~TempFolder()
    {
        if (!m_path.empty()) {
            std::error_code ec;
            fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
            fs::remove_all(m_path, ec);
        }
    }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

TEST(OrvaPlayCommandLine, HelpPrintsTheUsageWithEveryOptionAndExitsZero)
{
    const ToolRun longForm = Play({"--help"});
    const ToolRun shortForm = Play({"-h"});
    EXPECT_EQ(longForm.status, 0);
    EXPECT_EQ(longForm.err, "");
    EXPECT_EQ(longForm.out.rfind("usage: orva-play", 0), 0u) << longForm.out;
    for (const char* option : {"--json", "--registered", "--seek", "--select", "--chapters", "--keyframes", "--rate",
                               "--verbose", "--help", "--version"}) {
        EXPECT_NE(longForm.out.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(shortForm.status, 0);
    EXPECT_EQ(shortForm.out, longForm.out);
    // Help wins over a file: nothing is played.
    const ToolRun withFile = Play({"--help", FixturePath("h264_aac.mkv")});
    EXPECT_EQ(withFile.status, 0);
    EXPECT_EQ(withFile.out, longForm.out);
}

TEST(OrvaPlayCommandLine, VersionIsTheProjectVersion)
{
    const ToolRun run = Play({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "orva-play " ORVA_PROJECT_VERSION " (orva source filter)\n");
    EXPECT_EQ(run.err, "");
}

TEST(OrvaPlayCommandLine, CommandLinesNotUnderstoodExitTwoWithTheUsage)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--no-such-option", FixturePath("h264_aac.mkv")},
        {},
        {"--seek", "soon", FixturePath("h264_aac.mkv")},
    };
    for (const auto& arguments : cases) {
        const ToolRun run = Play(arguments);
        EXPECT_EQ(run.status, 2) << arguments.size();
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(run.err.empty());
    }
    EXPECT_NE(Play({"--no-such-option", "x"}).err.find("unknown option --no-such-option"), std::string::npos);
}

// Each reason, as the one line on stderr, the same with --json; nothing on stdout.
TEST(OrvaPlayErrors, EachReasonIsOneLineOnStderr)
{
    TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    struct Case {
        const char* what;
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {"a missing file", folder / "absent.mkv", "no such file"},
        {"a missing folder", folder / "none/absent.mkv", "no such file"},
        {"a file taken for a folder", FixturePath("text.txt") + "/x.mkv", "no such file"},
        {"a directory", folder.Path(), "a directory"},
        {"a zero-byte file", FixturePath("empty.bin"), "not a media file the library can read"},
        {"a text file", FixturePath("text.txt"), "not a media file the library can read"},
    };
    for (const Case& c : cases) {
        for (const bool bJson : {false, true}) {
            const ToolRun run = bJson ? Play({"--json", c.path}) : Play({c.path});
            EXPECT_EQ(run.status, 1) << c.what;
            EXPECT_EQ(run.err, "orva-play: " + c.path + ": " + c.reason + "\n") << c.what;
            EXPECT_EQ(run.out, "") << c.what;
        }
    }
}

TEST(OrvaPlayErrors, UnreadableFileIsPermissionDenied)
{
    TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    const std::string file = folder / "locked.mkv";
    fs::copy_file(FixturePath("h264_aac.mkv"), file);
    fs::permissions(file, fs::perms::none);
    // As root the file stays readable unless the run gives up the
    // capabilities that override file permissions.
    std::vector<std::string> prefix;
    if (geteuid() == 0) {
        prefix = {"setpriv", "--inh-caps=-all", "--bounding-set=-dac_override,-dac_read_search", "--"};
        std::vector<std::string> probe = prefix;
        probe.insert(probe.end(), {"cat", file});
        if (RunTool(probe).status == 0) {
            GTEST_SKIP() << "this machine does not let root give up reading any file";
        }
    }
    std::vector<std::string> command = prefix;
    command.insert(command.end(), {kPlayer, file});
    const ToolRun run = RunTool(command);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "orva-play: " + file + ": permission denied\n");
}

// A seek to 0 where the filter is at 0 (or at the end of what it can read)
// still ends every stream again: the player ends. `timeout` bounds a hang.
TEST(OrvaPlaySeek, SeekToZeroEnds)
{
    for (const char* fixture : {"truncated.mkv", "subs_only.mkv", "one_byte.bin"}) {
        const ToolRun run =
            RunTool({"timeout", "60", BuiltProgram("orva-play"), "--json", "--seek", "0", FixturePath(fixture)});
        EXPECT_EQ(run.status, 0) << fixture << ": " << run.err;
        EXPECT_NE(run.out.find("\"flush\""), std::string::npos) << fixture;
    }
}

// The text between `"KEY":"` and the next quote in LINE, or "" when LINE has
// no such member. (Plain searches rather than <regex>, whose inlined parts gcc 12
// warns about under the sanitizers.)
std::string StringMember(const std::string& line, const std::string& key)
{
    const std::string opening = "\"" + key + "\":\"";
    const size_t start = line.find(opening);
    if (start == std::string::npos) {
        return std::string();
    }
    const size_t begin = start + opening.size();
    const size_t end = line.find('"', begin);
    return end == std::string::npos ? std::string() : line.substr(begin, end - begin);
}

// The lines of a --json trace by the pin they name ("" for none), in order.
std::map<std::string, std::vector<std::string>> LinesByPin(const std::string& out)
{
    std::map<std::string, std::vector<std::string>> byPin;
    for (const std::string& line : Lines(out)) {
        byPin[StringMember(line, "pin")].push_back(line);
    }
    return byPin;
}

// FFmpeg logs while these files open or play (the prefix is the library's
// own "[name @ 0x...]"): nothing of it reaches stderr unless --verbose.
TEST(OrvaPlayLog, LibraryLinesOnlyWithVerbose)
{
    struct Case {
        const char* file;
        const char* prefix;
    };
    const Case cases[] = {
        {"truncated.mkv", "[matroska,webm @ 0x"},  // at the end of reading
        {"vc1_reorder.ts", "[mpegts @ 0x"},         // while opening
    };
    for (const Case& c : cases) {
        const ToolRun quiet = Play({"--json", FixturePath(c.file)});
        EXPECT_EQ(quiet.status, 0) << c.file;
        EXPECT_EQ(quiet.err, "") << c.file;
        const ToolRun verbose = Play({"--json", "--verbose", FixturePath(c.file)});
        EXPECT_EQ(verbose.status, 0) << c.file;
        // Pin by pin: how the pins' lines interleave follows the threads.
        EXPECT_EQ(LinesByPin(verbose.out), LinesByPin(quiet.out)) << c.file;
        const std::vector<std::string> lines = Lines(verbose.err);
        ASSERT_FALSE(lines.empty()) << c.file;
        for (const std::string& line : lines) {
            if (line.rfind("[", 0) == 0) {
                EXPECT_EQ(line.rfind(c.prefix, 0), 0u) << line;
            }
        }
        EXPECT_EQ(lines.front().rfind(c.prefix, 0), 0u) << verbose.err;
    }
}

// The JSON stream line's cbFormat for the first stream of a major type, or -1.
long FormatBytes(const std::string& json, const std::string& majortype)
{
    for (const std::string& line : Lines(json)) {
        if (StringMember(line, "majortype") != majortype) {
            continue;
        }
        const std::string key = "\"cbFormat\":";
        const size_t at = line.find(key);
        if (at == std::string::npos) {
            continue;
        }
        const size_t begin = at + key.size();
        const size_t end = line.find_first_not_of("0123456789", begin);
        if (end != begin) {
            return std::stol(line.substr(begin, end - begin));
        }
    }
    return -1;
}

// Names as the SDK calls them: the major types MEDIATYPE_Video and _Audio, a
// FourCC subtype by its characters, a WAVE format tag by its WAVE_FORMAT_
// name, the format block by its structure.
TEST(OrvaPlaySummary, NamesTheMediaTypes)
{
    const std::string kVideo = "73646976-0000-0010-8000-00AA00389B71";
    const std::string kAudio = "73647561-0000-0010-8000-00AA00389B71";
    struct Case {
        const char* file;
        const std::string& majortype;
        const char* name;
    };
    const Case cases[] = {
        {"h264_aac.mkv", kVideo, "Video / AVC1 / MPEG2VIDEOINFO"},
        {"h264_aac.mkv", kAudio, "Audio / RAW_AAC1 / WAVEFORMATEX"},
        {"mpeg4_mp3.avi", kVideo, "Video / FMP4 / VIDEOINFOHEADER"},
        {"mpeg4_mp3.avi", kAudio, "Audio / MPEGLAYER3 / WAVEFORMATEX"},
        {"mpeg1_mp2.mpg", kVideo, "Video / MPEG1Payload / MPEG1VIDEOINFO"},
        {"mpeg1_mp2.mpg", kAudio, "Audio / MPEG / WAVEFORMATEX"},
        {"flv1_mp3.flv", kVideo, "Video / FLV1 / VIDEOINFOHEADER2"},
        {"pcm_s16.wav", kAudio, "Audio / PCM / WAVEFORMATEX"},
    };
    for (const Case& c : cases) {
        const ToolRun text = Play({FixturePath(c.file)});
        const ToolRun json = Play({"--json", FixturePath(c.file)});
        ASSERT_EQ(text.status, 0) << c.file;
        const long bytes = FormatBytes(json.out, c.majortype);
        ASSERT_GT(bytes, 0) << c.file;
        const std::string line = std::string("          ") + c.name + ", " + std::to_string(bytes) + " bytes";
        const std::vector<std::string> lines = Lines(text.out);
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << c.file << "\n" << text.out;
    }
    // The MPEG-1 video block: 96 bytes of header and the 12-byte sequence header.
    EXPECT_NE(Play({FixturePath("mpeg1_mp2.mpg")}).out.find("MPEG1VIDEOINFO, 108 bytes"), std::string::npos);
}

// The file's title and artist (as ffmpeg set them in media_content.mkv), on
// a line before the stream table; a file without them prints no such line.
TEST(OrvaPlayMedia, TitleAndAuthorBeforeTheStreamTable)
{
    const ToolRun text = Play({FixturePath("media_content.mkv")});
    ASSERT_EQ(text.status, 0) << text.err;
    const std::vector<std::string> lines = Lines(text.out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "media: title \"Caf\xC3\xA9 \xC3\xA0 la carte\", author \"Zo\xC3\xAB \xC3\x85ngstr\xC3\xB6m\"");
    EXPECT_EQ(lines[1].rfind("index group", 0), 0u) << lines[1];

    const ToolRun json = Play({"--json", FixturePath("media_content.mkv")});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(Lines(json.out).at(0),
              "{\"event\":\"media\",\"title\":\"Caf\xC3\xA9 \xC3\xA0 la carte\",\"author\":\"Zo\xC3\xAB \xC3\x85ngstr\xC3\xB6m\"}");

    for (const char* options : {"", "--json"}) {
        std::vector<std::string> arguments;
        if (*options) {
            arguments.push_back(options);
        }
        arguments.push_back(FixturePath("h264_aac.mkv"));
        const ToolRun plain = Play(arguments);
        ASSERT_EQ(plain.status, 0) << plain.err;
        EXPECT_EQ(plain.out.rfind("media: ", 0), std::string::npos) << plain.out;
        EXPECT_EQ(plain.out.find("\"event\":\"media\""), std::string::npos) << plain.out;
    }
}

} // namespace
