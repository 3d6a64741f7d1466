// What orva-play shows of the samples and notifications that reach its sinks:
// a JSON line per event, or per-pin totals at the end.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "decoding_sink.h"
#include "platform/graph/recording_sink.h"

class CPlayTrace {
public:
    CPlayTrace(bool bJson, FILE* out);

    // A sink and the name of the source pin it is connected to; a sink
    // with a decoder behind it also shows the decoded frames.
    void AddPin(const std::string& name, CRecordingSink* pSink);
    // Writes (or counts) what the sinks have taken since the last call.
    void Drain();
    // Per-pin totals: a JSON summary line each, or the text table.
    void WriteSummary();
    size_t PinCount() const { return m_pins.size(); }
    // Samples taken on every pin so far.
    unsigned long long TotalSamples() const;
    // Every sink keeps the samples it takes (true), or gives back all it kept
    // and takes them as they come again (false).
    void HoldSamples(bool bHold);

private:
    struct PinTrace {
        std::string name;
        CRecordingSink* pSink;
        unsigned long long samples = 0;
        unsigned long long bytes = 0;
        bool bHasTime = false;
        REFERENCE_TIME first = 0;
        REFERENCE_TIME last = 0;
    };

    void WriteEvent(const PinTrace& pin, const CSinkEvent& e);
    void WriteDecoded(const PinTrace& pin, const CDecodedFrame& frame);

    const bool m_bJson;
    FILE* const m_out;
    std::vector<PinTrace> m_pins;
    const std::chrono::steady_clock::time_point m_start;
};
