#include "seek_latency.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bare_seek.h"
#include "first_sample_watch.h"
#include "play_graph.h"

namespace {

using Clock = CFirstSampleWatch::Clock;

constexpr int kSeekRuns = 20;
// The same targets in every run of the bench, so that runs compare.
constexpr std::mt19937::result_type kTargetSeed = 19;
// Targets fall in the first 95 % of the file: a seek near the end would be
// timed against an end of stream as often as against a sample.
constexpr double kTargetSpan = 0.95;
// How long the play goes on after each first sample: the queues fill and
// the demux thread waits for room, as in a film a user seeks in.
constexpr auto kSeekSettle = std::chrono::milliseconds(100);
constexpr DWORD kFirstSampleWaitMs = 10000;

double Milliseconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The median, the 95th percentile and the range of one kind of time.
struct CSpread {
    explicit CSpread(std::vector<double> values)
    {
        std::sort(values.begin(), values.end());
        const size_t n = values.size();
        if (n == 0) {
            return;
        }
        median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
        p95 = values[std::min(n - 1, (n * 95 + 99) / 100 - 1)];
        low = values.front();
        high = values.back();
    }
    double median = 0;
    double p95 = 0;
    double low = 0;
    double high = 0;
};

// One kind of seek, each filter time beside the bare time of the same seek
// taken just after it.
struct CPairs {
    std::vector<double> filter;
    std::vector<double> bare;
    std::vector<double> Ratios() const
    {
        std::vector<double> r;
        for (size_t i = 0; i < filter.size(); ++i) {
            r.push_back(bare[i] > 0 ? filter[i] / bare[i] : 0);
        }
        return r;
    }
};

class CSeekRun {
public:
    CSeekRun() = default;
    CSeekRun(const CSeekRun&) = delete;
    CSeekRun& operator=(const CSeekRun&) = delete;
    ~CSeekRun()
    {
        if (m_play.Control()) {
            m_play.Control()->Stop();
        }
    }

    bool Start(const std::string& path)
    {
        std::vector<std::pair<CRecordingSink*, std::shared_ptr<CFirstSampleWatch>>> watched;
        const bool bBuilt = m_play.Build(path, {}, [&](CRecordingSink* pSink) {
            pSink->SetRealTime(true);
            watched.emplace_back(pSink, std::make_shared<CFirstSampleWatch>());
            pSink->SetProcessor(watched.back().second);
        });
        if (!bBuilt || watched.empty() || FAILED(m_play.Seeking()->GetDuration(&m_duration))) {
            return false;
        }
        // The figures are the video pin's, as a player's picture; the first
        // pin's for a file without video.
        auto chosen = std::find_if(watched.begin(), watched.end(), [](const auto& w) { return w.second->IsVideo(); });
        if (chosen == watched.end()) {
            chosen = watched.begin();
        }
        m_watch = chosen->second;
        if (FAILED(m_play.Control()->Run()) || !chosen->first->WaitForSamples(1, kFirstSampleWaitMs)) {
            return false;
        }
        std::this_thread::sleep_for(kSeekSettle);
        return true;
    }

    LONGLONG Duration() const { return m_duration; }

    // SetPositions while running, to the first sample of the new segment.
    bool Seek(LONGLONG target, double* pMs)
    {
        m_watch->Arm();
        const Clock::time_point begin = Clock::now();
        if (FAILED(m_play.Seeking()->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr,
                                                  AM_SEEKING_NoPositioning))) {
            return false;
        }
        return Settle(begin, pMs);
    }

    // Stop then Run, to the first sample of the new segment.
    bool Restart(double* pMs)
    {
        m_watch->Arm();
        const Clock::time_point begin = Clock::now();
        if (FAILED(m_play.Control()->Stop()) || FAILED(m_play.Control()->Run())) {
            return false;
        }
        return Settle(begin, pMs);
    }

private:
    bool Settle(Clock::time_point begin, double* pMs)
    {
        Clock::time_point first;
        if (!m_watch->Wait(kFirstSampleWaitMs, &first)) {
            return false;
        }
        *pMs = Milliseconds(begin, first);
        std::this_thread::sleep_for(kSeekSettle);
        m_play.Drain();
        return true;
    }

    CPlayGraph m_play;
    // The sink's processor; the sink holds it too.
    std::shared_ptr<CFirstSampleWatch> m_watch;
    LONGLONG m_duration = 0;
};

bool BareSeekMs(CBareSeeker* pBare, LONGLONG target, double* pMs)
{
    double seconds = 0;
    if (!pBare->Seek(target, &seconds)) {
        return false;
    }
    *pMs = seconds * 1e3;
    return true;
}

// The filter's seek, then the bare library's same seek at once: the
// machine's speed drifts within minutes, and a pair shares the moment.
bool TimePair(CPairs* pPairs, CBareSeeker* pBare, LONGLONG target, const std::function<bool(double*)>& filter)
{
    double filterMs = 0;
    double bareMs = 0;
    if (!filter(&filterMs) || !BareSeekMs(pBare, target, &bareMs)) {
        return false;
    }
    pPairs->filter.push_back(filterMs);
    pPairs->bare.push_back(bareMs);
    return true;
}

std::string Extension(const std::string& path)
{
    const size_t dot = path.rfind('.');
    return dot == std::string::npos || path.find('/', dot) != std::string::npos ? path : path.substr(dot + 1);
}

} // namespace

bool SeekLatency(const std::string& path)
{
    CSeekRun run;
    CBareSeeker bare;
    if (!run.Start(path) || !bare.Open(path)) {
        std::fprintf(stderr, "orva-bench: %s: cannot play it for the seek figures\n", path.c_str());
        return false;
    }
    std::mt19937 targets(kTargetSeed);
    CPairs seeks;
    CPairs zeros;
    CPairs restarts;
    bool bDone = true;
    for (int i = 0; i < kSeekRuns && bDone; ++i) {
        // The whole 32 bits of the generator, the same on every library.
        const LONGLONG target = LONGLONG(double(run.Duration()) * kTargetSpan * double(targets()) / 4294967296.0);
        // A restart right after the seek to 0 starts at 0 too, after packets
        // were read: a player's stop and play again.
        bDone = TimePair(&seeks, &bare, target, [&](double* pMs) { return run.Seek(target, pMs); }) &&
                TimePair(&zeros, &bare, 0, [&](double* pMs) { return run.Seek(0, pMs); }) &&
                TimePair(&restarts, &bare, 0, [&](double* pMs) { return run.Restart(pMs); });
    }
    if (!bDone) {
        std::fprintf(stderr, "orva-bench: %s: a seek brought no first sample within %lu ms\n", path.c_str(),
                     static_cast<unsigned long>(kFirstSampleWaitMs));
        return false;
    }
    const CSpread seek(seeks.filter);
    const CSpread zero(zeros.filter);
    const CSpread restart(restarts.filter);
    const CSpread bareSeek(seeks.bare);
    const CSpread bareZero(zeros.bare);
    const CSpread seekRatio(seeks.Ratios());
    const CSpread zeroRatio(zeros.Ratios());
    const CSpread restartRatio(restarts.Ratios());
    std::printf("seek: %s random median %.2f ms p95 %.2f ms (%.2f-%.2f); to 0 median %.2f ms p95 %.2f ms "
                "(%.2f-%.2f); restart median %.2f ms p95 %.2f ms (%.2f-%.2f); bare median %.3f ms (%.3f-%.3f), "
                "to 0 %.3f ms (%.3f-%.3f); ratio %.1f (%.1f-%.1f), to 0 %.1f (%.1f-%.1f), restart %.1f "
                "(%.1f-%.1f); to 0 / random %.1f, restart / random %.1f\n",
                Extension(path).c_str(), seek.median, seek.p95, seek.low, seek.high, zero.median, zero.p95,
                zero.low, zero.high, restart.median, restart.p95, restart.low, restart.high, bareSeek.median,
                bareSeek.low, bareSeek.high, bareZero.median, bareZero.low, bareZero.high, seekRatio.median,
                seekRatio.low, seekRatio.high, zeroRatio.median, zeroRatio.low, zeroRatio.high,
                restartRatio.median, restartRatio.low, restartRatio.high,
                seek.median > 0 ? zero.median / seek.median : 0, seek.median > 0 ? restart.median / seek.median : 0);
    return true;
}
