#include "realtime_cost.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

#include "bare_read.h"
#include "play_graph.h"
#include "process_cost.h"
#include "thread_stats.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kSecondsPerMinute = 60;

// The median and the range of one figure over the runs.
struct CSpread {
    double median = 0;
    double low = 0;
    double high = 0;
};

CSpread Spread(std::vector<double> values)
{
    CSpread spread;
    if (values.empty()) {
        return spread;
    }
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    spread.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    spread.low = values.front();
    spread.high = values.back();
    return spread;
}

// One run of the filter: its threads' figures over the measured stretch, by
// thread.
struct CFilterRun {
    std::vector<CThreadStat> threads;  // in thread id order
    size_t cPins = 0;
    double wallSeconds = 0;
};

// The threads in `now` that are not in `before`.
std::map<int, CThreadStat> NewThreads(std::map<int, CThreadStat> now, const std::map<int, CThreadStat>& before)
{
    for (const auto& entry : before) {
        now.erase(entry.first);
    }
    return now;
}

// The filter plays the file into sinks that keep real time; the threads that
// are new since just before Run are the filter's (the test graph and its
// sinks start none: a sink's Receive and its wait for the sample's time run
// on the pin's delivery thread that calls it, as a renderer's do). They are
// read after the lead and after the measured stretch, both while running.
bool FilterRun(const std::string& path, CFilterRun* pRun)
{
    CPlayGraph play;
    if (!play.Build(path, {}, [](CRecordingSink* pSink) { pSink->SetRealTime(true); })) {
        return false;
    }
    const std::map<int, CThreadStat> before = ReadThreadStats();
    if (FAILED(play.Control()->Run())) {
        return false;
    }
    // Measured windows, not waits for anything: the sinks keep time.
    std::this_thread::sleep_for(std::chrono::seconds(kRealtimeLeadSeconds));
    const std::map<int, CThreadStat> lead = NewThreads(ReadThreadStats(), before);
    const Clock::time_point begin = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(kRealtimeMeasuredSeconds));
    const std::map<int, CThreadStat> end = NewThreads(ReadThreadStats(), before);
    pRun->wallSeconds = std::chrono::duration<double>(Clock::now() - begin).count();
    bool bPlaying = true;
    for (CRecordingSink* pSink : play.Sinks()) {
        const CSinkCounters counters = pSink->Counters();
        bPlaying = bPlaying && counters.m_cSamples > 0 && counters.m_cEndOfStreams == 0;
    }
    play.Control()->Stop();
    for (const auto& [tid, last] : end) {
        CThreadStat counted = last;
        const auto it = lead.find(tid);
        if (it != lead.end()) {
            counted.switches -= it->second.switches;
            counted.cpuSeconds -= it->second.cpuSeconds;
        }
        pRun->threads.push_back(counted);
    }
    pRun->cPins = play.Sinks().size();
    return bPlaying && !pRun->threads.empty() && lead.size() == end.size();
}

// The packets of each stream that start within `seconds` of the stream's
// first: what a sink that stops after that many takes.
std::vector<unsigned> PacketsWithin(const std::string& path, int seconds)
{
    std::vector<unsigned> counts;
    AVFormatContext* ctx = OpenWithStreamInfo(path);
    if (!ctx) {
        return counts;
    }
    counts.assign(ctx->nb_streams, 0);
    std::vector<int64_t> first(ctx->nb_streams, AV_NOPTS_VALUE);
    AVPacket* pkt = av_packet_alloc();
    while (pkt && av_read_frame(ctx, pkt) >= 0) {
        const unsigned i = unsigned(pkt->stream_index);
        const int64_t pts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        if (i < counts.size() && pts != AV_NOPTS_VALUE) {
            if (first[i] == AV_NOPTS_VALUE || pts < first[i]) {
                first[i] = pts; // the reordered pictures that come early start the stream
            }
            const int64_t since = av_rescale_q(pts - first[i], ctx->streams[i]->time_base, AV_TIME_BASE_Q);
            if (since < int64_t(seconds) * AV_TIME_BASE) {
                ++counts[i];
            }
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&ctx);
    return counts;
}

// The command with each "{N}" replaced by counts[N].
std::string WithCounts(const std::string& command, const std::vector<unsigned>& counts)
{
    std::string text = command;
    for (size_t i = 0; i < counts.size(); ++i) {
        const std::string key = "{" + std::to_string(i) + "}";
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
            text.replace(at, key.size(), std::to_string(counts[i]));
        }
    }
    return text;
}

void PrintLine(const char* name, const std::vector<double>& cpuPerMinute, const std::vector<double>& wakeUps,
               const std::string& tail)
{
    const CSpread cpu = Spread(cpuPerMinute);
    const CSpread wake = Spread(wakeUps);
    std::printf("realtime: %s %.3f s CPU per minute of media (range %.3f-%.3f), %.1f wake-ups/s "
                "(range %.1f-%.1f), median of %zu runs of %d s after %d s%s\n",
                name, cpu.median, cpu.low, cpu.high, wake.median, wake.low, wake.high, cpuPerMinute.size(),
                kRealtimeMeasuredSeconds, kRealtimeLeadSeconds, tail.c_str());
}

} // namespace

bool RealtimeCost(const std::string& path, int repeats, const CBesidePipeline* pBeside)
{
    std::string shortPlay;
    std::string longPlay;
    if (pBeside) {
        const std::vector<unsigned> lead = PacketsWithin(path, kRealtimeLeadSeconds);
        const std::vector<unsigned> whole = PacketsWithin(path, kRealtimeLeadSeconds + kRealtimeMeasuredSeconds);
        if (lead.empty()) {
            std::fprintf(stderr, "orva-bench: %s: cannot open\n", path.c_str());
            return false;
        }
        shortPlay = WithCounts(pBeside->command, lead);
        longPlay = WithCounts(pBeside->command, whole);
    }
    std::vector<double> filterCpu;
    std::vector<double> filterWake;
    std::vector<std::vector<double>> threadWake;
    size_t cPins = 0;
    std::vector<double> besideCpu;
    std::vector<double> besideWake;
    for (int r = 0; r < repeats; ++r) {
        CFilterRun run;
        if (!FilterRun(path, &run)) {
            std::fprintf(stderr, "orva-bench: %s: the filter did not play the stretch\n", path.c_str());
            return false;
        }
        double cpu = 0;
        double switches = 0;
        threadWake.resize(std::max(threadWake.size(), run.threads.size()));
        for (size_t i = 0; i < run.threads.size(); ++i) {
            cpu += run.threads[i].cpuSeconds;
            switches += double(run.threads[i].switches);
            threadWake[i].push_back(double(run.threads[i].switches) / run.wallSeconds);
        }
        cPins = run.cPins;
        filterCpu.push_back(cpu / kRealtimeMeasuredSeconds * kSecondsPerMinute);
        filterWake.push_back(switches / run.wallSeconds);

        if (!pBeside) {
            continue;
        }
        CProcessCost whole;
        CProcessCost lead;
        if (!RunMeasured(longPlay, &whole) || !RunMeasured(shortPlay, &lead)) {
            std::fprintf(stderr, "orva-bench: %s failed: %s\n", pBeside->name.c_str(), longPlay.c_str());
            return false;
        }
        besideCpu.push_back((whole.cpuSeconds - lead.cpuSeconds) / kRealtimeMeasuredSeconds * kSecondsPerMinute);
        const double wall = whole.wallSeconds - lead.wallSeconds;
        besideWake.push_back(wall > 0 ? (double(whole.switches) - double(lead.switches)) / wall : 0);
    }

    std::string perThread;
    for (size_t i = 0; i < threadWake.size(); ++i) {
        char text[64];
        std::snprintf(text, sizeof text, "%s%s %.1f", i == 0 ? " (" : ", ",
                      FilterThreadName(i, threadWake.size(), cPins).c_str(), Spread(threadWake[i]).median);
        perThread += text;
    }
    if (!perThread.empty()) {
        perThread += ")";
    }
    PrintLine("filter", filterCpu, filterWake, perThread);
    if (pBeside) {
        PrintLine(pBeside->name.c_str(), besideCpu, besideWake, ", the whole process");
        const double theirCpu = Spread(besideCpu).median;
        const double theirWake = Spread(besideWake).median;
        std::printf("realtime: filter to %s, CPU ratio %.3f, wake-ups ratio %.3f\n", pBeside->name.c_str(),
                    theirCpu > 0 ? Spread(filterCpu).median / theirCpu : 0,
                    theirWake > 0 ? Spread(filterWake).median / theirWake : 0);
    }
    return true;
}
