// The calls a fuzz input makes besides playing to its end: seeks, pauses,
// stream switches. The input's length and last bytes choose them: libFuzzer
// changes the length often (it inserts and erases bytes), so that it tries
// other calls on a file whose bytes elsewhere it keeps, and byte changes
// elsewhere keep the calls. The whole input, its last bytes too, is still
// the file that the demuxer reads.
#pragma once

#include <cstddef>
#include <cstdint>

enum class FuzzStepKind : uint8_t {
    kSeekToKeyFrameTime,      // a time from IKeyFrameInfo
    kSeekToChapterTime,       // a time from IAMExtendedSeeking::GetMarkerTime
    kSeekWithStop,            // a start and a stop
    kSeekTwiceWhilePaused,    // Pause, the same seek twice, Run
    kPauseSeekRun,            // Pause, a relative seek, Run
    kSwitchStreams,           // IAMStreamSelect::Enable of several streams, running or paused
    kSeekSnappingToKeyFrame,  // AM_SEEKING_SeekToKeyFrame | AM_SEEKING_ReturnTime
    kStopSeekRun,             // a seek while stopped, then Run
};
constexpr unsigned kFuzzStepKinds = 8;

// What parameterises a step: an index into the key frames, chapters or
// streams (taken modulo their count), or a fraction of the duration (over
// kMaxFuzzParam).
constexpr unsigned kMaxFuzzParam = 31;

struct FuzzStep {
    FuzzStepKind kind;
    unsigned param;  // 0..kMaxFuzzParam
};

// Steps made while running, after the first sample; more would slow every
// input down.
constexpr size_t kMaxFuzzSteps = 3;

struct FuzzScript {
    // Switch streams before the first Run, from the stream param on.
    bool bSwitchWhileStopped;
    unsigned switchParam;
    size_t cSteps;
    FuzzStep steps[kMaxFuzzSteps];
};

// The script word: the last kFuzzScriptBytes of the input (little-endian;
// an input shorter than that reads as if zeros preceded it), mixed with the
// input's length. Its top byte is the header: bits 0-1 the count of steps (at
// most kMaxFuzzSteps), bit 2 a switch while stopped, bits 3-7 its param. The
// byte of step i is byte i of the word: bits 0-2 the kind, bits 3-7 the param.
constexpr size_t kFuzzScriptBytes = 4;
static_assert(kMaxFuzzSteps < kFuzzScriptBytes, "a byte per step, and the header");

FuzzScript ReadFuzzScript(const uint8_t* data, size_t size);
