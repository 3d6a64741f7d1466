// The conformance program's groups of checks, each run on filters of its own.
#pragma once

#include "checks.h"
#include "module_filter.h"

// The module: its class factory, aggregation and unload test.
void CheckModule(CChecks& checks, const CFilterModule& module);
// The filter's interfaces, and IFileSourceFilter's Load and GetCurFile.
void CheckFilterInterfaces(CChecks& checks, const CFilterModule& module);
void CheckFileSource(CChecks& checks, const CFilterModule& module);
// The pins: interfaces, direction, names, media types, unconnected answers.
void CheckPins(CChecks& checks, const CFilterModule& module);
// Titles and chapter names of UTF-8 metadata.
void CheckMetadataText(CChecks& checks, const CFilterModule& module);
// State changes with the pins unconnected and connected, and a second Load
// while the pins are connected.
void CheckStatesUnconnected(CChecks& checks, const CFilterModule& module);
void CheckStatesConnected(CChecks& checks, const CFilterModule& module);
// IMediaSeeking's return codes on the filter and through a pin.
void CheckSeekingCodes(CChecks& checks, const CFilterModule& module);
// Streaming into sinks: a play to the end, a seek while running.
void CheckStreamingPlay(CChecks& checks, const CFilterModule& module);
void CheckStreamingSeek(CChecks& checks, const CFilterModule& module);

// The stop position honoured, and a seek to the current position.
void CheckStopPosition(CChecks& checks, const CFilterModule& module);
void CheckSeekToCurrentPosition(CChecks& checks, const CFilterModule& module);
// Sync points where the file has key frames, also after a seek and for key
// frames without a duration.
void CheckSyncPoints(CChecks& checks, const CFilterModule& module);
// A seek while the pins hold their end of stream: none of it after the seek.
void CheckSeekAfterEndQueued(CChecks& checks, const CFilterModule& module);

// The splitter behind a File Source (Async): its input pin alone before a
// connection, the streams' pins after it, refusal of a stream that is not
// media, and disconnection.
void CheckSplitter(CChecks& checks, const CFilterModule& module);
