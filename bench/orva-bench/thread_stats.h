// Linux only: what the kernel counts for the threads of this process (context
// switches, CPU time) and its memory (resident set, its peak).
#pragma once

#include <map>
#include <string>

struct CThreadStat {
    unsigned long long switches = 0; // voluntary and involuntary context switches
    double cpuSeconds = 0;           // time on a CPU (user and system)
};

// Every thread of the process but the calling one, by thread id.
std::map<int, CThreadStat> ReadThreadStats();

// The name of the i-th of cThreads threads that a play started, in thread id
// order: when they are the filter's (one delivery thread per connected pin,
// started in pin order, then the demux thread), "pin N" and "demux";
// otherwise "thread N".
std::string FilterThreadName(size_t i, size_t cThreads, size_t cPins);

// The process's peak resident set, in bytes.
unsigned long long PeakResidentBytes();
