// Linux only: the seek figures of one file, the filter against the bare
// library, printed as one `seek:` line.
#pragma once

#include <string>

// Random seeks, seeks to 0 and restarts while sinks that keep real time
// play the file, each followed by the bare library's same seek; false when
// the file cannot be played or seeked.
bool SeekLatency(const std::string& path);
