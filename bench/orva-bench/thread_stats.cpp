#include "thread_stats.h"

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// The value of a "Name:   value" line of a /proc status file, or 0.
unsigned long long StatusField(const std::string& path, const char* name)
{
    std::ifstream in(path);
    std::string line;
    const size_t length = std::strlen(name);
    while (std::getline(in, line)) {
        // The match starts at column 0 and needs the colon, so "voluntary_ctxt_switches" does not
        // pick up the "nonvoluntary_ctxt_switches" line.
        if (line.compare(0, length, name) == 0 && line.size() > length && line[length] == ':') {
            return std::strtoull(line.c_str() + length + 1, nullptr, 10);
        }
    }
    return 0;
}

// User and system time of a task, from fields 14 and 15 of its stat file.
double CpuSeconds(const std::string& path)
{
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name in parentheses may hold spaces: count from its end.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long ticks = 0;
    // Counting starts at 3 because the pid and the name are already cut off: in "7 (a b) S 1", the
    // first field read is S.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i >= 14) {
            ticks += std::strtoull(field.c_str(), nullptr, 10);
        }
    }
    // The kernel reports clock ticks; at 100 ticks a second, 250 ticks are 2.5 seconds.
    return double(ticks) / double(sysconf(_SC_CLK_TCK));
}

// Time on a CPU in nanoseconds, the first field of a task's schedstat file,
// where the kernel keeps it: finer than stat's clock ticks, which a thread
// that wakes briefly a few hundred times a second may never be caught in.
bool ScheduledSeconds(const std::string& path, double* pSeconds)
{
    std::ifstream in(path);
    unsigned long long ns = 0;
    if (!(in >> ns)) {
        return false;
    }
    *pSeconds = double(ns) / 1e9;
    return true;
}

} // namespace

std::map<int, CThreadStat> ReadThreadStats()
{
    std::map<int, CThreadStat> stats;
    const int self = int(syscall(SYS_gettid));
    DIR* dir = opendir("/proc/self/task");
    if (!dir) {
        return stats;
    }
    while (const dirent* entry = readdir(dir)) {
        const int tid = std::atoi(entry->d_name);
        if (tid <= 0 || tid == self) {
            continue;
        }
        const std::string base = std::string("/proc/self/task/") + entry->d_name;
        CThreadStat& stat = stats[tid];
        stat.switches = StatusField(base + "/status", "voluntary_ctxt_switches") +
                        StatusField(base + "/status", "nonvoluntary_ctxt_switches");
        if (!ScheduledSeconds(base + "/schedstat", &stat.cpuSeconds)) {
            stat.cpuSeconds = CpuSeconds(base + "/stat");
        }
    }
    closedir(dir);
    return stats;
}

unsigned long long PeakResidentBytes()
{
    // The kernel gives VmHWM in units of 1024 bytes.
    return StatusField("/proc/self/status", "VmHWM") * 1024;
}

std::string FilterThreadName(size_t i, size_t cThreads, size_t cPins)
{
    if (cThreads != cPins + 1) {
        return "thread " + std::to_string(i + 1);
    }
    return i < cPins ? "pin " + std::to_string(i + 1) : std::string("demux");
}
