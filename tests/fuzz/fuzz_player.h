// Plays a loaded splitter through the test graph as a player would: every
// pin rendered, the stream list, chapters and key frames read, the graph run
// with the script's steps (seeks, pauses, switches, each followed by reads of
// the positions), then a seek to the middle while running, the graph run to
// its end, and Stop, Run, Stop again.
//
// A file that loads must play to its end: a graph that does not complete
// within a bound aborts the run, so that the input is kept as a finding.
#pragma once

#include "platform/dshow.h"
#include "tests/fuzz/fuzz_script.h"

class CTestGraph;

void PlayLoadedFile(CTestGraph* pGraph, IBaseFilter* pSource, const FuzzScript& script);
