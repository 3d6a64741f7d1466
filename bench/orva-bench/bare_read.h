// The floor no splitter can beat: libavformat reading a file and copying every
// packet once.
#pragma once

#include <cstdint>
#include <string>

struct AVFormatContext;

struct ReadCount {
    uint64_t packets = 0;
    uint64_t bytes = 0;
    double seconds = 0;
};

// Reads every packet of the file once, timing the reads; false when it cannot be opened.
bool BareReadLoop(const std::string& path, ReadCount* count);

// Opens the file and finds its stream information, as the filter's Load does.
bool BareOpen(const std::string& path);
// The same open, the context kept for reading; null when it fails.
AVFormatContext* OpenWithStreamInfo(const std::string& path);
// The one copy of a packet's data that the bare loop makes of each packet.
void CopyOnce(const uint8_t* data, int size);
