// orva-play's --json traces as two runs of one file are compared: each pin's
// lines together in their order (between pins the order is the threads'),
// and after a seek what each pin took since its last new segment, which does
// not depend on when the seek landed.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tools/run_tool.h"

inline std::string TracePin(const std::string& line)
{
    const size_t at = line.find("\"pin\":\"");
    return at == std::string::npos ? std::string() : line.substr(at + 7, line.find('"', at + 7) - at - 7);
}

// The lines of no pin first, in their order, then each pin's.
inline std::vector<std::string> ByPin(const std::string& trace)
{
    std::vector<std::pair<std::string, std::string>> keyed;
    for (const std::string& line : Lines(trace)) {
        keyed.emplace_back(TracePin(line), line);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> lines;
    for (auto& entry : keyed) {
        lines.push_back(std::move(entry.second));
    }
    return lines;
}

// No flushes, no summaries, no lines of no pin.
inline std::vector<std::string> SinceLastSegment(const std::vector<std::string>& byPin)
{
    std::vector<std::string> kept;
    std::string pin;
    size_t pinStart = 0;
    for (const std::string& line : byPin) {
        const std::string linePin = TracePin(line);
        if (linePin.empty() || line.find("\"event\":\"flush\"") != std::string::npos ||
            line.find("\"event\":\"summary\"") != std::string::npos) {
            continue;
        }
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

// The two traces line for line (after a seek, since the last new segment);
// the first difference is reported under the two runs' names.
inline void ExpectSameTrace(const std::string& want, const std::string& got, bool bSeek, const char* wantName,
                            const char* gotName)
{
    const std::vector<std::string> wantLines = bSeek ? SinceLastSegment(ByPin(want)) : ByPin(want);
    const std::vector<std::string> gotLines = bSeek ? SinceLastSegment(ByPin(got)) : ByPin(got);
    EXPECT_EQ(gotLines.size(), wantLines.size());
    const auto diff = std::mismatch(wantLines.begin(), wantLines.end(), gotLines.begin(), gotLines.end());
    if (diff.first != wantLines.end() || diff.second != gotLines.end()) {
        ADD_FAILURE() << "first difference, " << wantName << ":\n  "
                      << (diff.first != wantLines.end() ? *diff.first : "(end)") << "\n"
                      << gotName << ":\n  " << (diff.second != gotLines.end() ? *diff.second : "(end)");
    }
}

inline bool HasSeek(const std::vector<std::string>& options)
{
    return std::find(options.begin(), options.end(), "--seek") != options.end();
}
