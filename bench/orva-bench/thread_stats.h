// Linux only: what the kernel counts for the threads of this process (context
// switches, CPU time) and its memory (resident set, its peak).
#pragma once

#include <map>
#include <string>

struct CThreadStat {
    unsigned long long switches = 0; // voluntary and involuntary context switches
    double cpuSeconds = 0;           // user and system time
};

// Every thread of the process but the calling one, by thread id.
std::map<int, CThreadStat> ReadThreadStats();

// The process's peak resident set, in bytes.
unsigned long long PeakResidentBytes();
