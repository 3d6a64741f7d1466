// What the kernel counts for a whole child process: its CPU time and context
// switches, all its threads included. Linux only.
#pragma once

#include <string>

struct CProcessCost {
    double cpuSeconds = 0;            // user and system time
    unsigned long long switches = 0;  // voluntary and involuntary context switches
    double wallSeconds = 0;
};

// Runs `command` with /bin/sh and waits for it; false when it cannot be
// started or does not exit with 0.
bool RunMeasured(const std::string& command, CProcessCost* pCost);
