// What watching costs, as a laptop's battery sees it: the CPU time and the
// wake-ups of the filter's threads while sinks that keep real time play a
// fixed stretch of a file, and beside it, interleaved, another program's
// pipeline run as a process of its own. Linux only.
#pragma once

#include <string>

// Each run plays kRealtimeLeadSeconds of media, which are left out (the start,
// the first filling of the queues), then the kRealtimeMeasuredSeconds that
// are counted: long enough that a run is steady, short enough that a whole
// bench stays reasonable.
constexpr int kRealtimeLeadSeconds = 5;
constexpr int kRealtimeMeasuredSeconds = 20;

// A pipeline of another program as a /bin/sh command that plays a stretch of
// the file from its start and ends: "{N}" in it stands for the number of
// packets of stream N (libavformat's index) that start within the stretch.
// It runs twice, over the lead and over the lead and the measured stretch;
// what the second costs more is its figure.
struct CBesidePipeline {
    std::string name;
    std::string command;
};

// Prints the `realtime:` lines (medians and ranges of `repeats` runs): the
// filter's, then the pipeline's when one is given. False when the file
// cannot be played or the pipeline fails.
bool RealtimeCost(const std::string& path, int repeats, const CBesidePipeline* pBeside);
