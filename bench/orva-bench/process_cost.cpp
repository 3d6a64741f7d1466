/*
 * Runs a shell command as a child process and takes its cost from the kernel's totals when the
 * child is reaped, so nothing is sampled while it runs.
 */
#include "process_cost.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>

extern char** environ;

bool RunMeasured(const std::string& command, CProcessCost* pCost)
{
    // exec: the shell gives its process to the command, so what is counted
    // is the command's own.
    const std::string line = "exec " + command;
    char shell[] = "sh";
    char flag[] = "-c";
    char* argv[] = {shell, flag, const_cast<char*>(line.c_str()), nullptr};
    const auto begin = std::chrono::steady_clock::now();
    pid_t child = 0;
    if (posix_spawn(&child, "/bin/sh", nullptr, nullptr, argv, environ) != 0) {
        return false;
    }
    int status = 0;
    rusage usage{};
    // Gives the usage of this child, where RUSAGE_CHILDREN would add up earlier runs.
    if (wait4(child, &status, 0, &usage) != child) {
        return false;
    }
    pCost->wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    pCost->cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    pCost->switches = static_cast<unsigned long long>(usage.ru_nvcsw + usage.ru_nivcsw);
    // The figures are filled in even when the command fails; death by a signal also returns false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
