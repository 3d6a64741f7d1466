// orva-conformance MODULE FIXTURES [--all]: the filter checked as Windows'
// source filters behave for a DirectShow client: the module and its factory,
// the filter's and the pins' interfaces, Load and GetCurFile, state changes
// with the pins unconnected and connected, seeking's return codes, and
// streaming into sinks of a filter graph (Windows' own on Windows, the test
// graph on Linux). MODULE is ORVASplitter.ax, loaded as COM loads it;
// FIXTURES is the folder of the test media. One line per check; the last is
// "conformance: N passed, M failed", and the exit status is 1 on a failure.
#include <cstdio>
#include <cstring>

#include "checks_list.h"
#ifndef _WIN32
#include "platform/graph/async_file_source.h"
#include "platform/graph/filter_graph.h"
#endif

namespace {

struct CGroup {
    void (*run)(CChecks&, const CFilterModule&);
    // Off: a behaviour still to come; --all runs it.
    bool bOn;
};

const CGroup kGroups[] = {
    {CheckModule, true},
    {CheckFilterInterfaces, true},
    {CheckFileSource, true},
    {CheckPins, true},
    {CheckMetadataText, true},
    {CheckStatesUnconnected, true},
    {CheckStatesConnected, true},
    {CheckSeekingCodes, true},
    {CheckStreamingPlay, true},
    {CheckStreamingSeek, true},
    {CheckStopPosition, true},
    {CheckSeekToCurrentPosition, true},
    {CheckSyncPoints, true},
    {CheckSeekAfterEndQueued, true},
    {CheckSplitter, true},
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "--all") != 0)) {
        std::fprintf(stderr, "usage: orva-conformance MODULE FIXTURES [--all]\n");
        return 2;
    }
    const bool bAll = argc == 4;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
#ifndef _WIN32
    OrvaRegisterBuiltinFilterGraph();
    OrvaRegisterBuiltinAsyncReader();
#endif
    SetFixtureDir(argv[2]);
    CChecks checks(stdout);
    {
        CFilterModule module(argv[1]);
        if (checks.Expect(module.Loaded(), std::string("the module loads: ") + argv[1])) {
            for (const CGroup& group : kGroups) {
                if (group.bOn || bAll) {
                    group.run(checks, module);
                }
            }
        }
    }
    checks.Summary();
    CoUninitialize();
    return checks.Failed() == 0 ? 0 : 1;
}
