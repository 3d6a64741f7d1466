// The bare read loop split over two threads, as any splitter that reads on
// one thread and delivers on another must be: what this machine charges for
// passing packets between cores, with no code of the filter in the way.
#pragma once

#include <string>

#include "bare_read.h"

// As many packets in flight as one of the filter's queues holds.
constexpr unsigned kHandoffDepth = 100;

// Reads every packet on this thread and moves each to a second thread through
// a ring of kHandoffDepth slots; the second thread copies it once, as the bare
// loop does. A packet is freed by the reading thread when it reuses the slot.
// Both threads spin rather than wait, so that no wake-up is counted; this is a
// measurement, not a way to stream. False when the file cannot be opened.
bool HandoffReadLoop(const std::string& path, ReadCount* count);
