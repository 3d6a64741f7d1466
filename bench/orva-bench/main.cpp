// orva-bench FILE [REPEATS]: side by side in one process, on the same file,
// a bare libavformat read loop against the whole filter playing into null
// sinks; Load against a bare open; and seek latency while playing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bare_read.h"
#include "filter/orva_splitter.h"
#include "platform/graph/filter_graph.h"
#include "platform/graph/interface_ptr.h"
#include "platform/graph/recording_sink.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultRepeats = 3;
constexpr int kSeekCount = 20;
constexpr DWORD kSampleWaitMs = 10000;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

std::vector<WCHAR> Widen(const std::string& text)
{
    return std::vector<WCHAR>(text.begin(), text.end() + 1);
}

// A graph holding the filter with the file loaded and a null sink on each pin.
struct PlayGraph {
    CInterfacePtr<IGraphBuilder> graph;
    CInterfacePtr<IBaseFilter> source;
    std::vector<CRecordingSink*> sinks;

    bool Build(const std::string& path)
    {
        if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                    graph.ReceiveVoid()))) {
            return false;
        }
        HRESULT hr = S_OK;
        CUnknown* pUnk = CORVASplitter::CreateInstance(nullptr, &hr);
        pUnk->NonDelegatingAddRef();
        pUnk->NonDelegatingQueryInterface(IID_IBaseFilter, source.ReceiveVoid());
        pUnk->NonDelegatingRelease();
        graph->AddFilter(source.Get(), OLESTR("source"));
        CInterfacePtr<IFileSourceFilter> file;
        source->QueryInterface(IID_IFileSourceFilter, file.ReceiveVoid());
        if (FAILED(file->Load(Widen(path).data(), nullptr))) {
            return false;
        }
        CInterfacePtr<IEnumPins> pins;
        source->EnumPins(pins.Receive());
        IPin* pPin = nullptr;
        while (pins->Next(1, &pPin, nullptr) == S_OK) {
            auto* pSink = new CRecordingSink();
            pSink->Record().SetKeepSamples(false);
            CInterfacePtr<IBaseFilter> sink(pSink);
            graph->AddFilter(sink.Get(), nullptr);
            graph->ConnectDirect(pPin, pSink->InputPin(), nullptr);
            pPin->Release();
            sinks.push_back(pSink);
        }
        return true;
    }

    // Samples taken so far, emptying the sinks' records as they go.
    unsigned long long Drain()
    {
        unsigned long long total = 0;
        for (CRecordingSink* pSink : sinks) {
            pSink->Record().TakeEvents();
            total += pSink->Counters().m_cSamples;
        }
        return total;
    }
};

double FilterPlay(const std::string& path, unsigned long long* pPackets)
{
    PlayGraph play;
    if (!play.Build(path)) {
        return -1;
    }
    CInterfacePtr<IMediaControl> control;
    CInterfacePtr<IMediaEvent> events;
    play.graph->QueryInterface(IID_IMediaControl, control.ReceiveVoid());
    play.graph->QueryInterface(IID_IMediaEvent, events.ReceiveVoid());
    const Clock::time_point begin = Clock::now();
    control->Run();
    LONG code = 0;
    while (events->WaitForCompletion(50, &code) != S_OK) {
        play.Drain();
    }
    const double seconds = Seconds(begin);
    *pPackets = play.Drain();
    control->Stop();
    return seconds;
}

void SeekLatency(const std::string& path)
{
    PlayGraph play;
    if (!play.Build(path)) {
        return;
    }
    CInterfacePtr<IMediaControl> control;
    CInterfacePtr<IMediaSeeking> seeking;
    play.graph->QueryInterface(IID_IMediaControl, control.ReceiveVoid());
    play.graph->QueryInterface(IID_IMediaSeeking, seeking.ReceiveVoid());
    LONGLONG duration = 0;
    seeking->GetDuration(&duration);
    control->Run();
    std::vector<double> returns;
    std::vector<double> firsts;
    for (int i = 0; i < kSeekCount; ++i) {
        LONGLONG target = duration * (i % 10) / 10;
        play.Drain();
        const unsigned long long before = play.sinks.empty() ? 0 : play.sinks[0]->Counters().m_cSamples;
        const Clock::time_point begin = Clock::now();
        seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
        returns.push_back(Seconds(begin));
        if (!play.sinks.empty() && play.sinks[0]->WaitForSamples(ULONG(before + 1), kSampleWaitMs)) {
            firsts.push_back(Seconds(begin));
        }
    }
    control->Stop();
    std::sort(returns.begin(), returns.end());
    std::sort(firsts.begin(), firsts.end());
    std::printf("seek: SetPositions returns in %.2f ms (median of %d)", returns[returns.size() / 2] * 1e3,
                kSeekCount);
    if (!firsts.empty()) {
        std::printf(", first sample after %.2f ms", firsts[firsts.size() / 2] * 1e3);
    }
    std::printf("\n");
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
        HRESULT hr = S_OK;
        CUnknown* pUnk = CORVASplitter::CreateInstance(nullptr, &hr);
        pUnk->NonDelegatingAddRef();
        static_cast<CORVASplitter*>(pUnk)->Load(Widen(path).data(), nullptr);
        pUnk->NonDelegatingRelease();
        load += Seconds(begin);
    }
    std::printf("open: bare %.2f ms, Load %.2f ms, ratio %.3f\n", bare / repeats * 1e3, load / repeats * 1e3,
                load > 0 ? bare / load : 0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: orva-bench FILE [REPEATS]\n");
        return 2;
    }
    const std::string path = argv[1];
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : kDefaultRepeats;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    OrvaRegisterBuiltinFilterGraph();

    double bareBest = 0;
    double filterBest = 0;
    ReadCount count;
    unsigned long long filterPackets = 0;
    for (int i = 0; i < repeats; ++i) {
        ReadCount c;
        if (!BareReadLoop(path, &c)) {
            std::fprintf(stderr, "orva-bench: %s: cannot open\n", path.c_str());
            return 1;
        }
        unsigned long long packets = 0;
        const double seconds = FilterPlay(path, &packets);
        if (seconds < 0) {
            std::fprintf(stderr, "orva-bench: %s: the filter cannot open it\n", path.c_str());
            return 1;
        }
        const double bareRate = double(c.packets) / c.seconds;
        const double filterRate = double(packets) / seconds;
        if (bareRate > bareBest) {
            bareBest = bareRate;
            count = c;
        }
        filterBest = std::max(filterBest, filterRate);
        filterPackets = packets;
    }
    std::printf("read: bare %.0f packets/s (%llu packets, %.1f MB), filter %.0f packets/s (%llu samples), "
                "ratio %.3f\n",
                bareBest, static_cast<unsigned long long>(count.packets), double(count.bytes) / 1e6, filterBest,
                filterPackets, bareBest > 0 ? filterBest / bareBest : 0);
    LoadAgainstOpen(path, repeats);
    SeekLatency(path);
    CoUninitialize();
    return 0;
}
