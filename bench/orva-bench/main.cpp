// orva-bench FILE [REPEATS]: side by side in one process, on the same file,
// a bare libavformat read loop (and the same loop over two threads) against
// the whole filter playing into null sinks; Load against a bare open; the seek
// figures (as --seek); and the wake-ups and CPU of the filter's threads while
// nothing can move.
// orva-bench --memory FILE: the queues and the peak resident set while sinks
// that keep real time play the file, every pin connected and with the last
// pin left unconnected.
// orva-bench --bare FILE: only the bare read loop, for whole-process timings.
// orva-bench --seek FILE: only the seek figures: random seeks, seeks to 0 and
// restarts while sinks that keep real time play the file, from the call to
// the video sink's first sample of the new segment, each against the bare
// library's same seek taken just after it.
// orva-bench --realtime FILE [REPEATS [NAME COMMAND]]: what watching costs:
// the CPU time per minute of media and the wake-ups per second of the
// filter's threads while sinks that keep real time play a stretch of the
// file; with NAME, beside it in interleaved runs, the /bin/sh COMMAND that
// plays the same stretch in another program (see realtime_cost.h for "{N}").
// One figure a line; no test asserts any of them.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bare_read.h"
#include "handoff_read.h"
#include "play_graph.h"
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pins/output_pin.h"
#include "platform/graph/filter_graph.h"
#include "realtime_cost.h"
#include "seek_latency.h"
#include "thread_stats.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultRepeats = 3;
constexpr DWORD kSampleWaitMs = 10000;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Context switches of the whole process so far, its ended threads included
// (Linux only; 0 elsewhere).
unsigned long long ProcessSwitches()
{
#ifndef _WIN32
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) == 0) {
        return static_cast<unsigned long long>(usage.ru_nvcsw + usage.ru_nivcsw);
    }
#endif
    return 0;
}

// The filter plays the whole file; false when it cannot be loaded.
bool FilterPlay(const std::string& path, double* pSeconds, unsigned long long* pSamples,
                unsigned long long* pSwitches)
{
    CPlayGraph play;
    if (!play.Build(path)) {
        return false;
    }
    const unsigned long long switches = ProcessSwitches();
    const Clock::time_point begin = Clock::now();
    if (!play.RunToCompletion()) {
        return false;
    }
    *pSeconds = Seconds(begin);
    *pSwitches = ProcessSwitches() - switches;
    *pSamples = play.Drain();
    play.Control()->Stop();
    return true;
}

// The best of the repeats for each side: packets per second, and the file's
// whole time, which counts what the filter need not read at all. The bare
// loop split over two threads runs beside them: the part of the ratio that
// any two-thread reader pays on this machine.
bool ReadAgainstFilter(const std::string& path, int repeats)
{
    ReadCount bare;
    ReadCount handoff;
    double filterSeconds = 0;
    unsigned long long samples = 0;
    unsigned long long switches = 0;
    for (int i = 0; i < repeats; ++i) {
        ReadCount b;
        ReadCount h;
        if (!BareReadLoop(path, &b) || !HandoffReadLoop(path, &h)) {
            std::fprintf(stderr, "orva-bench: %s: cannot open\n", path.c_str());
            return false;
        }
        double seconds = 0;
        unsigned long long playSamples = 0;
        unsigned long long playSwitches = 0;
        if (!FilterPlay(path, &seconds, &playSamples, &playSwitches)) {
            std::fprintf(stderr, "orva-bench: %s: the filter cannot open it\n", path.c_str());
            return false;
        }
        if (bare.seconds == 0 || b.seconds < bare.seconds) {
            bare = b;
        }
        if (handoff.seconds == 0 || h.seconds < handoff.seconds) {
            handoff = h;
        }
        if (filterSeconds == 0 || seconds < filterSeconds) {
            filterSeconds = seconds;
            samples = playSamples;
            switches = playSwitches;
        }
    }
    const double bareRate = double(bare.packets) / bare.seconds;
    const double handoffRate = double(handoff.packets) / handoff.seconds;
    const double filterRate = filterSeconds > 0 ? double(samples) / filterSeconds : 0;
    std::printf("read: bare %.0f packets/s (%llu packets, %.1f MB), filter %.0f packets/s (%llu samples, "
                "%.2f context switches each), ratio %.3f, per file %.3f\n",
                bareRate, static_cast<unsigned long long>(bare.packets), double(bare.bytes) / 1e6, filterRate,
                samples, samples > 0 ? double(switches) / double(samples) : 0, filterRate / bareRate,
                filterSeconds > 0 ? bare.seconds / filterSeconds : 0);
    std::printf("handoff: the bare loop over two threads %.0f packets/s, ratio %.3f; the filter to it %.3f\n",
                handoffRate, handoffRate / bareRate, filterRate / handoffRate);
    return true;
}

void LoadAgainstOpen(const std::string& path, int repeats)
{
    double bare = 0;
    double load = 0;
    for (int i = 0; i < repeats; ++i) {
        Clock::time_point begin = Clock::now();
        BareOpen(path);
        bare += Seconds(begin);
        begin = Clock::now();
        CInterfacePtr<IBaseFilter> pFilter;
        if (SUCCEEDED(CORVASplitter::CreateFilter(pFilter.Receive()))) {
            static_cast<CORVASplitter*>(pFilter.Get())->Load(Widen(path).data(), nullptr);
        }
        pFilter.Reset();
        load += Seconds(begin);
    }
    std::printf("open: bare %.2f ms, Load %.2f ms, ratio %.3f\n", bare / repeats * 1e3, load / repeats * 1e3,
                load > 0 ? bare / load : 0);
}

#ifndef _WIN32
// ---- idle: what the threads do while nothing can move -------------------------

// Time for the queues to fill and the threads to come to rest, then the
// window over which their wake-ups are counted.
constexpr auto kIdleSettle = std::chrono::milliseconds(500);
constexpr auto kIdleWindow = std::chrono::seconds(2);

// The wake-ups and CPU of the threads that are new since `before` (the
// filter's: one delivery thread per connected pin in pin order, then the
// demux thread), over the window.
void ReportIdle(const char* what, const std::map<int, CThreadStat>& before, size_t cPins)
{
    std::this_thread::sleep_for(kIdleSettle);
    std::map<int, CThreadStat> start = ReadThreadStats();
    for (const auto& entry : before) {
        start.erase(entry.first);
    }
    std::this_thread::sleep_for(kIdleWindow);
    const std::map<int, CThreadStat> end = ReadThreadStats();
    const double window = std::chrono::duration<double>(kIdleWindow).count();
    double total = 0;
    double cpu = 0;
    std::string perThread;
    size_t i = 0;
    for (const auto& [tid, first] : start) {
        const auto it = end.find(tid);
        if (it == end.end()) {
            continue;
        }
        const double wakeUps = double(it->second.switches - first.switches) / window;
        total += wakeUps;
        cpu += it->second.cpuSeconds - first.cpuSeconds;
        const std::string name = FilterThreadName(i, start.size(), cPins);
        char text[64];
        std::snprintf(text, sizeof text, "%s%s %.1f", perThread.empty() ? "" : ", ", name.c_str(), wakeUps);
        perThread += text;
        ++i;
    }
    std::printf("idle: %.1f wake-ups/s %s (%s), CPU %.2f %% of one core\n", total, what, perThread.c_str(),
                cpu / window * 100);
}

void IdleWakeUps(const std::string& path)
{
    {
        // Sinks that keep what they take, as a paused renderer holds its
        // first sample: the delivery threads wait for buffers, the queues
        // fill up, and the demux thread waits for room.
        CPlayGraph play;
        if (!play.Build(path, {}, [](CRecordingSink* pSink) { pSink->SetHoldSamples(true); })) {
            return;
        }
        const std::map<int, CThreadStat> before = ReadThreadStats();
        play.Control()->Pause();
        for (CRecordingSink* pSink : play.Sinks()) {
            pSink->WaitForSamples(1, kSampleWaitMs);
        }
        ReportIdle("paused with full queues", before, play.Sinks().size());
        play.Control()->Stop();
    }
    {
        CPlayGraph play;
        if (!play.Build(path)) {
            return;
        }
        const std::map<int, CThreadStat> before = ReadThreadStats();
        play.RunToCompletion();
        ReportIdle("after the end of stream", before, play.Sinks().size());
        play.Control()->Stop();
    }
}

// ---- memory: the queues while sinks keep real time ----------------------------

// How long the play goes on: a second from the start, or a second after the
// first pin's end of stream when that comes later; the queues are looked at
// this often meanwhile.
constexpr auto kMemoryPlay = std::chrono::seconds(1);
constexpr auto kQueueLook = std::chrono::milliseconds(2);

// In a process of its own, so that the peak resident set is this play's alone.
int MemoryPlay(const std::string& path, const std::vector<bool>& connect)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    OrvaRegisterBuiltinFilterGraph();
    int status = 1;
    {
        CPlayGraph play;
        if (play.Build(path, connect, [](CRecordingSink* pSink) { pSink->SetRealTime(true); })) {
            const Clock::time_point begin = Clock::now();
            Clock::time_point deadline = begin + kMemoryPlay;
            bool bEnded = false;
            size_t peak = 0;
            play.Control()->Run();
            while (Clock::now() < deadline) {
                std::this_thread::sleep_for(kQueueLook);
                for (CORVAOutputPin* pin : play.Splitter()->Pins()) {
                    peak = std::max(peak, pin->QueueSize());
                }
                if (!bEnded) {
                    for (CRecordingSink* pSink : play.Sinks()) {
                        if (pSink->Counters().m_cEndOfStreams > 0) {
                            bEnded = true;
                            deadline = std::max(deadline, Clock::now() + kMemoryPlay);
                        }
                    }
                }
            }
            std::printf("%s: peak queue %zu packets, RSS %.0f MB\n",
                        connect.empty() ? "connected" : "unconnected", peak, double(PeakResidentBytes()) / 1e6);
            play.Control()->Stop();
            status = 0;
        }
    }
    CoUninitialize();
    return status;
}

int MemoryFigures(const std::string& path)
{
    size_t cPins = 0;
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        CInterfacePtr<IBaseFilter> pFilter;
        if (SUCCEEDED(CORVASplitter::CreateFilter(pFilter.Receive()))) {
            auto* pSplitter = static_cast<CORVASplitter*>(pFilter.Get());
            if (SUCCEEDED(pSplitter->Load(Widen(path).data(), nullptr))) {
                cPins = size_t(pSplitter->GetPinCount());
            }
        }
        pFilter.Reset();
        CoUninitialize();
    }
    if (cPins == 0) {
        std::fprintf(stderr, "orva-bench: %s: the filter cannot open it\n", path.c_str());
        return 1;
    }
    std::vector<std::vector<bool>> plays{{}};
    if (cPins > 1) {
        std::vector<bool> lastUnconnected(cPins, true);
        lastUnconnected.back() = false;
        plays.push_back(lastUnconnected);
    }
    for (const std::vector<bool>& connect : plays) {
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            const int status = MemoryPlay(path, connect);
            std::fflush(stdout);
            _exit(status);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "orva-bench: %s: the memory play failed\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
#endif

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: orva-bench FILE [REPEATS]\n       orva-bench --memory FILE\n"
                             "       orva-bench --bare FILE\n       orva-bench --seek FILE\n"
                             "       orva-bench --realtime FILE [REPEATS [NAME COMMAND]]\n");
        return 2;
    }
    if (std::strcmp(argv[1], "--bare") == 0) {
        // The bare read loop once and nothing else: timed as a whole process,
        // what any program built on the library pays to load it, open and read.
        ReadCount count;
        return argc == 3 && BareReadLoop(argv[2], &count) ? 0 : 1;
    }
#ifndef _WIN32
    if (std::strcmp(argv[1], "--memory") == 0) {
        if (argc != 3) {
            std::fprintf(stderr, "usage: orva-bench --memory FILE\n");
            return 2;
        }
        // Before this process has any thread: each play forks a process.
        return MemoryFigures(argv[2]);
    }
    if (std::strcmp(argv[1], "--seek") == 0) {
        if (argc != 3) {
            std::fprintf(stderr, "usage: orva-bench --seek FILE\n");
            return 2;
        }
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        OrvaRegisterBuiltinFilterGraph();
        const int status = SeekLatency(argv[2]) ? 0 : 1;
        CoUninitialize();
        return status;
    }
    if (std::strcmp(argv[1], "--realtime") == 0) {
        if (argc != 3 && argc != 4 && argc != 6) {
            std::fprintf(stderr, "usage: orva-bench --realtime FILE [REPEATS [NAME COMMAND]]\n");
            return 2;
        }
        const int repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : kDefaultRepeats;
        CBesidePipeline beside;
        if (argc == 6) {
            beside = {argv[4], argv[5]};
        }
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        OrvaRegisterBuiltinFilterGraph();
        const int status = RealtimeCost(argv[2], repeats, argc == 6 ? &beside : nullptr) ? 0 : 1;
        CoUninitialize();
        return status;
    }
#endif
    const std::string path = argv[1];
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : kDefaultRepeats;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
#ifndef _WIN32
    OrvaRegisterBuiltinFilterGraph();
#endif
    int status = ReadAgainstFilter(path, repeats) ? 0 : 1;
    if (status == 0) {
        LoadAgainstOpen(path, repeats);
#ifndef _WIN32
        SeekLatency(path);
        IdleWakeUps(path);
#endif
    }
    CoUninitialize();
    return status;
}
