// orva-play --decode --json run on a file, and what its lines say: the stream
// table, and per pin the decoded frames and the decoder's summary.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct CTraceStream {
    long index = 0;  // IAMStreamSelect's
    long group = 0;
    bool bEnabled = false;
    std::string name;
    std::string subtype;
};

struct CPinDecode {
    bool bSummary = false;
    std::string subtype;  // of the connection
    std::string formattype;
    std::string codec;
    std::string decoder;
    int64_t decoded = 0;
    int64_t errors = 0;
    std::vector<uint32_t> crcs;  // of the decoded events, in their order
};

struct CDecodeTrace {
    int status = -1;
    std::vector<CTraceStream> streams;
    std::map<std::string, CPinDecode> pins;  // by pin name
};

// Runs the tool with --select `select` first when it is not negative.
bool RunDecodeTrace(const std::string& file, long select, CDecodeTrace* pTrace);

// The value of a field of a JSON line: a string without its quotes (escapes
// left as they are), or the text of a number, true, false or null; empty when
// the line lacks the field.
std::string JsonValue(const std::string& line, const std::string& name);
