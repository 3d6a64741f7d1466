// The command line of orva-play.
#pragma once

#include <string>
#include <vector>

struct PlayOptions {
    std::string file;
    bool bJson = false;
    bool bRegistered = false; // find the source filter through the registry
    bool bSplitter = false;   // the file source (async) and our splitter behind it
    bool bChapters = false;
    bool bKeyFrames = false;
    bool bSeek = false;
    double seekSeconds = 0;
    bool bRate = false;
    double rate = 1.0;
    std::vector<long> select; // IAMStreamSelect indexes, enabled in order
    bool bDecode = false;     // a reference decoder behind each pin
    bool bHelp = false;       // -h/--help: the usage, then exit 0
    bool bVersion = false;    // --version: the versions, then exit 0
    bool bVerbose = false;    // FFmpeg's log on stderr
};

// False (with a message on stderr) for a command line that is not understood.
bool ParsePlayOptions(int argc, char** argv, PlayOptions* options);

extern const char kPlayUsage[];
// The usage with a line on each option (play_help.cpp).
extern const char kPlayHelp[];
