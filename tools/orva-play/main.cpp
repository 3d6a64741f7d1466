// orva-play: plays a file through the filter into null sinks and shows what
// the filter delivers (see --help for the options).
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <io.h>
#define ORVA_ISATTY(fd) _isatty(fd)
#else
#include <unistd.h>
#define ORVA_ISATTY(fd) isatty(fd)
#endif

#include "decoding_sink.h"
#include "filter/orva_splitter.h"
#include "filter/stream_splitter.h"
#include "json_line.h"
#include "media/reference_time.h"
#include "open_failure.h"
#include "play_options.h"
#include "play_trace.h"
#include "play_version.h"
#include "platform/common/interface_ptr.h"
#include "platform/graph/recording_sink.h"
#ifdef _WIN32
#include <cstdlib>
#include <cstring>

#include "win_arguments.h"
#include "win_debug_listener.h"
#include "win_filter_class.h"
#include "win_render.h"
#include "platform/graph/system_graph_sink.h"
#else
#include "platform/graph/filter_graph.h"
#include "platform/linux/debug_output.h"
#endif

namespace {

constexpr LONG kEventWaitMs = 20;
constexpr int kProgressBarWidth = 40;

// --decode: every sink made here, or rendered by the graph for a stream
// switch, has a reference decoder behind its input pin.
bool g_bDecode = false;

#ifndef _WIN32
// For the sinks that the test graph renders.
void PrepareSink(CRecordingSink* pSink)
{
    if (g_bDecode) {
        AttachDecoder(pSink);
    }
}
#endif

// A failure that ends the program: one line on stderr.
int Fail(const PlayOptions& options, const char* what, HRESULT hr)
{
    std::fprintf(stderr, "orva-play: %s: %s (0x%08X)\n", options.file.c_str(), what, unsigned(hr));
    return 1;
}

// A file that cannot be played: one line on stderr with the reason.
int FailBecause(const PlayOptions& options, const char* reason)
{
    std::fprintf(stderr, "orva-play: %s: %s\n", options.file.c_str(), reason);
    return 1;
}

#ifdef _WIN32
// The system's graph holds filters of others too: only the sinks made here
// are ours, and they stay alive while the trace reads them, even once the
// graph has let one go (a stream switch removes the audio pin's sink).
std::vector<CInterfacePtr<IBaseFilter>> g_sinks;
// Where the stream switch while running applies: the stream's number, or
// -1 for none (Windows only: --select-running N).
constexpr long kNoSwitch = -1;
long g_lSwitchWhileRunning = kNoSwitch;
// A bound for a hang: the first sample before the switch while running.
constexpr DWORD kFirstSampleWaitMs = 30000;
// --render: the graph renders each pin through decoders of its own into a
// sink of ours (win_render.h); the trace follows those sinks.
bool g_bRender = false;
std::vector<std::pair<std::string, CRecordingSink*>> g_renderedSinks;

CRecordingSink* NewSink(IGraphBuilder* pGraph, const char* name, bool bDecoder = g_bDecode)
{
    auto* pSink = new CGraphSink();
    CInterfacePtr<IBaseFilter> sink(pSink);
    if (bDecoder) {
        AttachDecoder(pSink);
    }
    g_sinks.push_back(sink);
    const std::string text = name;
    std::vector<WCHAR> wide(text.begin(), text.end());
    wide.push_back(0);
    if (pGraph && FAILED(pGraph->AddFilter(sink.Get(), wide.data()))) {
        return nullptr;
    }
    return pSink;
}

// IAMStreamSelect::Enable with a spare sink of ours in the graph: the switch
// has the graph render the pin anew, and the graph tries the filters that it
// holds before any it would have to create. A spare left unconnected goes
// again, since an unconnected renderer would never complete.
HRESULT EnableWithSpareSink(IGraphBuilder* pGraph, IAMStreamSelect* pSelect, LONG lIndex,
                            CRecordingSink** ppSpare = nullptr)
{
    CRecordingSink* pSpare = NewSink(pGraph, "sink spare");
    const HRESULT hr = pSelect->Enable(lIndex, AMSTREAMSELECTENABLE_ENABLE);
    if (pSpare && !pSpare->IsInputConnected()) {
        pGraph->RemoveFilter(static_cast<CGraphSink*>(pSpare));
        pSpare = nullptr;
    }
    if (ppSpare) {
        *ppSpare = pSpare;
    }
    return hr;
}

CRecordingSink* OurSink(IBaseFilter* pFilter)
{
    for (const CInterfacePtr<IBaseFilter>& sink : g_sinks) {
        if (sink.Get() == pFilter) {
            return static_cast<CGraphSink*>(pFilter);
        }
    }
    return nullptr;
}
#else
CRecordingSink* OurSink(IBaseFilter* pFilter)
{
    return CRecordingSink::FromFilter(pFilter);
}
#endif

std::string PinName(IPin* pPin)
{
    PIN_INFO info{};
    if (FAILED(pPin->QueryPinInfo(&info))) {
        return "?";
    }
    if (info.pFilter) {
        info.pFilter->Release();
    }
    return WideToUtf8(info.achName);
}

// The source's pins, each with the pin it is connected to (or none).
std::vector<std::pair<CInterfacePtr<IPin>, CInterfacePtr<IPin>>> SourcePins(IBaseFilter* pSource)
{
    std::vector<std::pair<CInterfacePtr<IPin>, CInterfacePtr<IPin>>> pins;
    CInterfacePtr<IEnumPins> pEnum;
    if (FAILED(pSource->EnumPins(pEnum.Receive()))) {
        return pins;
    }
    IPin* pPin = nullptr;
    while (pEnum->Next(1, &pPin, nullptr) == S_OK) {
        CInterfacePtr<IPin> pin;
        pin.Attach(pPin);
        CInterfacePtr<IPin> peer;
        pin->ConnectedTo(peer.Receive());
        pins.emplace_back(std::move(pin), std::move(peer));
    }
    return pins;
}

// The filter's first pin of that direction, or null.
CInterfacePtr<IPin> FirstPin(IBaseFilter* pFilter, PIN_DIRECTION want)
{
    for (const auto& entry : SourcePins(pFilter)) {
        PIN_DIRECTION dir = PINDIR_INPUT;
        if (SUCCEEDED(entry.first->QueryDirection(&dir)) && dir == want) {
            return entry.first;
        }
    }
    return CInterfacePtr<IPin>();
}

// The system's File Source (Async) with the file, and our splitter connected
// behind it; *pSource is the splitter, which the rest plays as the source.
HRESULT AddSourceAndSplitter(const std::vector<WCHAR>& name, IGraphBuilder* pGraph,
                             CInterfacePtr<IBaseFilter>* pSource)
{
    CInterfacePtr<IBaseFilter> pReader;
    HRESULT hr = CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  pReader.ReceiveVoid());
    if (SUCCEEDED(hr)) {
        hr = pGraph->AddFilter(pReader.Get(), OLESTR("file source"));
    }
    CInterfacePtr<IFileSourceFilter> pFile;
    if (SUCCEEDED(hr)) {
        hr = pReader->QueryInterface(IID_IFileSourceFilter, pFile.ReceiveVoid());
    }
    if (SUCCEEDED(hr)) {
        hr = pFile->Load(name.data(), nullptr);
    }
    if (FAILED(hr)) {
        return hr;
    }
#ifdef _WIN32
    CLSID clsid{};
    hr = FindRegisteredFilter(kSplitterName, &clsid);
    if (SUCCEEDED(hr)) {
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, pSource->ReceiveVoid());
    }
#else
    hr = CORVAStreamSplitter::CreateFilter(pSource->Receive());
#endif
    if (SUCCEEDED(hr)) {
        hr = pGraph->AddFilter(pSource->Get(), OLESTR("source"));
    }
    if (FAILED(hr)) {
        return hr;
    }
    const CInterfacePtr<IPin> pOut = FirstPin(pReader.Get(), PINDIR_OUTPUT);
    const CInterfacePtr<IPin> pIn = FirstPin(pSource->Get(), PINDIR_INPUT);
    if (!pOut || !pIn) {
        return E_UNEXPECTED;
    }
    return pGraph->ConnectDirect(pOut.Get(), pIn.Get(), nullptr);
}

HRESULT AddSource(const PlayOptions& options, IGraphBuilder* pGraph, CInterfacePtr<IBaseFilter>* pSource)
{
    const std::vector<WCHAR> name = Widen(options.file);
    if (options.bSplitter) {
        return AddSourceAndSplitter(name, pGraph, pSource);
    }
    if (options.bRegistered) {
        return pGraph->AddSourceFilter(name.data(), OLESTR("source"), pSource->Receive());
    }
#ifdef _WIN32
    // The filter as COM creates it for any program: registered with regsvr32.
    CLSID clsid{};
    HRESULT hr = FindRegisteredFilter(kFilterName, &clsid);
    if (FAILED(hr)) {
        return hr;
    }
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, pSource->ReceiveVoid());
    if (FAILED(hr)) {
        return hr;
    }
#else
    HRESULT hr = CORVASplitter::CreateFilter(pSource->Receive());
    if (FAILED(hr)) {
        return hr;
    }
#endif
    hr = pGraph->AddFilter(pSource->Get(), OLESTR("source"));
    if (FAILED(hr)) {
        return hr;
    }
    CInterfacePtr<IFileSourceFilter> pFile;
    hr = (*pSource)->QueryInterface(IID_IFileSourceFilter, pFile.ReceiveVoid());
    return SUCCEEDED(hr) ? pFile->Load(name.data(), nullptr) : hr;
}

// A new sink of ours on the pin, with a decoder behind it or not; it stays
// in the graph only when it connects.
HRESULT ConnectNewSink(IGraphBuilder* pGraph, IPin* pPin, bool bDecoder)
{
    const std::string name = "sink " + PinName(pPin);
#ifdef _WIN32
    CRecordingSink* pSink = NewSink(pGraph, name.c_str(), bDecoder);
    if (!pSink) {
        return E_FAIL;
    }
    const HRESULT hr = pGraph->ConnectDirect(pPin, pSink->InputPin(), nullptr);
    if (FAILED(hr)) {
        pGraph->RemoveFilter(static_cast<CGraphSink*>(pSink));
    }
#else
    auto* pSink = new CRecordingSink();
    CInterfacePtr<IBaseFilter> sink(pSink);
    if (bDecoder) {
        AttachDecoder(pSink);
    }
    const std::vector<WCHAR> sinkName = Widen(name);
    HRESULT hr = pGraph->AddFilter(sink.Get(), sinkName.data());
    if (SUCCEEDED(hr)) {
        hr = pGraph->ConnectDirect(pPin, pSink->InputPin(), nullptr);
        if (FAILED(hr)) {
            pGraph->RemoveFilter(sink.Get());
        }
    }
#endif
    return hr;
}

CRecordingSink* SinkOfPeer(IPin* pPeer);

// Every output pin of the source gets a sink of its own. A pin whose types
// no decoder takes plays into a sink without one, so that the file still
// plays; that sink takes no other type, so that a stream switch renders the
// pin anew, with a decoder.
void ConnectSinks(const PlayOptions& options, IGraphBuilder* pGraph, IBaseFilter* pSource)
{
    for (const auto& [pin, connected] : SourcePins(pSource)) {
        if (connected) {
            continue;
        }
        const HRESULT hr = ConnectNewSink(pGraph, pin.Get(), g_bDecode);
        if (FAILED(hr) && g_bDecode) {
            std::fprintf(stderr, "orva-play: %s: no decoder takes a media type of pin %s (0x%08X)\n",
                         options.file.c_str(), PinName(pin.Get()).c_str(), unsigned(hr));
            CInterfacePtr<IPin> peer;
            CMediaType mt;
            if (SUCCEEDED(ConnectNewSink(pGraph, pin.Get(), false)) && SUCCEEDED(pin->ConnectedTo(peer.Receive()))) {
                CRecordingSink* pSink = SinkOfPeer(peer.Get());
                if (pSink && SUCCEEDED(pSink->GetConnectionType(&mt))) {
                    pSink->SetAcceptedType(&mt);
                }
            }
        }
    }
}

#ifdef _WIN32
void RenderPins(const PlayOptions& options, IGraphBuilder* pGraph, IBaseFilter* pSource, FILE* out)
{
    for (const auto& [pin, connected] : SourcePins(pSource)) {
        if (connected) {
            continue;
        }
        const CRenderedChain chain = RenderPin(
            pGraph, pin.Get(), PinName(pin.Get()),
            [pGraph](const std::string& name) { return NewSink(pGraph, name.c_str(), false); }, OurSink);
        WriteChain(chain, options.bJson, out);
        if (chain.pSink) {
            g_renderedSinks.emplace_back(chain.pin, chain.pSink);
        }
    }
}
#endif

// The sink of ours that owns a connected peer pin, or null.
CRecordingSink* SinkOfPeer(IPin* pPeer)
{
    PIN_INFO info{};
    if (FAILED(pPeer->QueryPinInfo(&info)) || !info.pFilter) {
        return nullptr;
    }
    CRecordingSink* pSink = OurSink(info.pFilter);
    info.pFilter->Release();
    return pSink;
}

// The sinks now connected to the source's pins, after any stream switch.
void FindSinks(IBaseFilter* pSource, CPlayTrace* pTrace)
{
#ifdef _WIN32
    if (g_bRender) {
        for (const auto& [name, pSink] : g_renderedSinks) {
            pTrace->AddPin(name, pSink);
        }
        return;
    }
#endif
    for (const auto& [pin, peer] : SourcePins(pSource)) {
        if (!peer) {
            continue;
        }
        if (CRecordingSink* pSink = SinkOfPeer(peer.Get())) {
            pTrace->AddPin(PinName(pin.Get()), pSink);
        }
    }
}

#ifdef _WIN32
// The name of the source's pin that carries a stream group, or "".
std::string PinOfGroup(DWORD group)
{
    static const char* const kPinNames[] = {"Video", "Audio", "Subtitle"};
    return group < sizeof kPinNames / sizeof kPinNames[0] ? kPinNames[group] : "";
}

// The source's pin of a stream group and the pin it is connected to.
std::pair<CInterfacePtr<IPin>, CInterfacePtr<IPin>> ConnectionOfGroup(IBaseFilter* pSource, DWORD group)
{
    for (auto& [pin, peer] : SourcePins(pSource)) {
        if (peer && PinName(pin.Get()) == PinOfGroup(group)) {
            return {pin, peer};
        }
    }
    return {};
}

// The sink of ours on the source's pin named for a stream group: directly
// on the pin, or (--render) at the end of the chain that the graph built.
CRecordingSink* SinkOfGroup(IBaseFilter* pSource, DWORD group)
{
    if (g_bRender) {
        for (const auto& [name, pSink] : g_renderedSinks) {
            if (name == PinOfGroup(group)) {
                return pSink;
            }
        }
        return nullptr;
    }
    const auto connection = ConnectionOfGroup(pSource, group);
    return connection.second ? SinkOfPeer(connection.second.Get()) : nullptr;
}

// --render: the switch while running goes through the system's graph as a
// player's would, with no spare sink of ours: the graph keeps the decoder
// when it takes the new stream, else renders the pin anew through its
// decoders into the sink left waiting behind the old one. A failed switch
// plays the old stream on, so the line tells the path taken, the answer,
// the decoders now behind the pin and the graph's state. True when the
// graph runs on (and so can complete).
bool SwitchRendered(IBaseFilter* pSource, IAMStreamSelect* pSelect, IMediaControl* pControl, DWORD group,
                       bool bJson, FILE* out)
{
    const CInterfacePtr<IPin> peerBefore = ConnectionOfGroup(pSource, group).second;
    const HRESULT hr = pSelect->Enable(LONG(g_lSwitchWhileRunning), AMSTREAMSELECTENABLE_ENABLE);
    const auto [pin, peer] = ConnectionOfGroup(pSource, group);
    const char* path = FAILED(hr) ? "failed" : peer.Get() == peerBefore.Get() ? "kept" : "reconnected";
    CRenderedChain chain;
    if (pin) {
        chain = ReadRenderedChain(pin.Get(), PinOfGroup(group), OurSink);
    }
    const std::string filters = ChainFilters(chain);
    OAFilterState state = State_Stopped;
    const HRESULT hrState = pControl->GetState(INFINITE, &state);
    const char* stateName = FAILED(hrState)              ? "unknown"
                            : state == State_Running ? "running"
                            : state == State_Paused  ? "paused"
                                                     : "stopped";
    if (bJson) {
        CJsonLine json("switch");
        json.Field("path", path).Field("hr", HResultText(hr)).Field("filters", filters).Field("state", stateName);
        if (chain.pSink && !chain.links.empty()) {
            AddDecodedFormat(chain.links.back().mt, &json);
        }
        std::fputs(json.Str().c_str(), out);
    } else {
        std::fprintf(out, "switched: %s (%s), filters '%s', graph %s\n", path, HResultText(hr).c_str(),
                     filters.c_str(), stateName);
    }
    return SUCCEEDED(hrState) && state == State_Running;
}

// The name of the source's pin that a sink of ours is connected to.
std::string PinOfSink(IBaseFilter* pSource, CRecordingSink* pSink)
{
    for (const auto& [pin, peer] : SourcePins(pSource)) {
        if (peer && peer.Get() == pSink->InputPin()) {
            return PinName(pin.Get());
        }
    }
    return "?";
}
#endif

// One of the file's content properties as UTF-8; empty when it has none.
std::string ContentProperty(IAMMediaContent* pContent, HRESULT (STDMETHODCALLTYPE IAMMediaContent::*get)(BSTR*))
{
    BSTR value = nullptr;
    if ((pContent->*get)(&value) != S_OK) {
        return {};
    }
    std::string text = WideToUtf8(value);
    SysFreeString(value);
    return text;
}

// The file's title and author, before the stream table; nothing for a file
// that names neither, so that the trace of such a file stays as it was.
void WriteMediaContent(const PlayOptions& options, IBaseFilter* pSource, FILE* out)
{
    CInterfacePtr<IAMMediaContent> pContent;
    if (FAILED(pSource->QueryInterface(IID_IAMMediaContent, pContent.ReceiveVoid()))) {
        return;
    }
    const std::string title = ContentProperty(pContent.Get(), &IAMMediaContent::get_Title);
    const std::string author = ContentProperty(pContent.Get(), &IAMMediaContent::get_AuthorName);
    if (title.empty() && author.empty()) {
        return;
    }
    if (options.bJson) {
        CJsonLine json("media");
        if (!title.empty()) {
            json.Field("title", title);
        }
        if (!author.empty()) {
            json.Field("author", author);
        }
        std::fputs(json.Str().c_str(), out);
        return;
    }
    std::string line = "media:";
    if (!title.empty()) {
        line += " title \"" + title + "\"";
    }
    if (!author.empty()) {
        line += (title.empty() ? " author \"" : ", author \"") + author + "\"";
    }
    std::fprintf(out, "%s\n", line.c_str());
}

void WriteStreams(const PlayOptions& options, IAMStreamSelect* pSelect, FILE* out)
{
    DWORD count = 0;
    if (FAILED(pSelect->Count(&count))) {
        return;
    }
    if (!options.bJson) {
        std::fprintf(out, "%-5s %-5s %-7s %-10s %s\n", "index", "group", "enabled", "lcid", "description");
    }
    for (DWORD i = 0; i < count; ++i) {
        AM_MEDIA_TYPE* pmt = nullptr;
        DWORD flags = 0;
        LCID lcid = 0;
        DWORD group = 0;
        WCHAR* pName = nullptr;
        if (pSelect->Info(LONG(i), &pmt, &flags, &lcid, &group, &pName, nullptr, nullptr) != S_OK) {
            continue;
        }
        const std::string name = WideToUtf8(pName);
        if (options.bJson) {
            CJsonLine json("stream");
            json.Field("index", int64_t(i))
                .Field("group", int64_t(group))
                .Field("flags", int64_t(flags))
                .Field("lcid", int64_t(lcid))
                .Field("name", name);
            if (pmt) {
                json.Field("majortype", GuidText(pmt->majortype))
                    .Field("subtype", GuidText(pmt->subtype))
                    .Field("formattype", GuidText(pmt->formattype))
                    .Field("cbFormat", int64_t(pmt->cbFormat))
                    .Field("format", HexBytes(pmt->pbFormat, pmt->cbFormat));
            }
            std::fputs(json.Str().c_str(), out);
        } else {
            std::fprintf(out, "%-5lu %-5lu %-7s 0x%08lX %s\n", static_cast<unsigned long>(i),
                         static_cast<unsigned long>(group), (flags & AMSTREAMSELECTINFO_ENABLED) ? "yes" : "no",
                         static_cast<unsigned long>(lcid), name.c_str());
        }
        CoTaskMemFree(pName);
        if (pmt) {
            DeleteMediaType(pmt);
        }
    }
}

void WriteChapters(const PlayOptions& options, IBaseFilter* pSource, FILE* out)
{
    CInterfacePtr<IAMExtendedSeeking> pChapters;
    LONG count = 0;
    if (FAILED(pSource->QueryInterface(IID_IAMExtendedSeeking, pChapters.ReceiveVoid())) ||
        FAILED(pChapters->get_MarkerCount(&count))) {
        return;
    }
    for (LONG m = 1; m <= count; ++m) {
        double seconds = 0;
        BSTR name = nullptr;
        pChapters->GetMarkerTime(m, &seconds);
        pChapters->GetMarkerName(m, &name);
        const std::string text = WideToUtf8(name);
        SysFreeString(name);
        if (options.bJson) {
            std::fputs(CJsonLine("chapter").Field("marker", int64_t(m)).Field("time", seconds).Field("name", text).Str().c_str(),
                       out);
        } else {
            std::fprintf(out, "chapter %ld at %.3f s: %s\n", static_cast<long>(m), seconds, text.c_str());
        }
    }
}

void WriteKeyFrames(const PlayOptions& options, IBaseFilter* pSource, FILE* out)
{
    CInterfacePtr<IKeyFrameInfo> pKeys;
    UINT count = 0;
    if (FAILED(pSource->QueryInterface(IID_IKeyFrameInfo, pKeys.ReceiveVoid())) ||
        FAILED(pKeys->GetKeyFrameCount(count))) {
        return;
    }
    std::vector<REFERENCE_TIME> times(count);
    if (count == 0 || FAILED(pKeys->GetKeyFrames(&TIME_FORMAT_MEDIA_TIME, times.data(), count))) {
        count = 0;
    }
    times.resize(count);
    std::string list = "[";
    for (size_t i = 0; i < times.size(); ++i) {
        list += (i ? "," : "") + std::to_string(times[i]);
    }
    list += "]";
    if (options.bJson) {
        std::fputs(CJsonLine("keyframes").Field("count", int64_t(count)).RawField("times", list).Str().c_str(), out);
    } else {
        std::fprintf(out, "%u key frames: %s\n", count, list.c_str());
    }
}

void ShowProgress(IMediaSeeking* pSeeking)
{
    LONGLONG current = 0;
    LONGLONG duration = 0;
    pSeeking->GetPositions(&current, nullptr);
    pSeeking->GetDuration(&duration);
    const double fraction = duration > 0 ? double(current) / double(duration) : 0;
    const int filled = int(fraction * kProgressBarWidth + 0.5);
    std::string bar(size_t(filled > kProgressBarWidth ? kProgressBarWidth : (filled < 0 ? 0 : filled)), '#');
    bar.resize(kProgressBarWidth, ' ');
    std::fprintf(stderr, "\r[%s] %8.2f / %.2f s", bar.c_str(), double(current) / kUnitsPerSecond,
                 double(duration) / kUnitsPerSecond);
    std::fflush(stderr);
}

int Play(const PlayOptions& options)
{
    FILE* out = stdout;
    CInterfacePtr<IGraphBuilder> pGraph;
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                  pGraph.ReceiveVoid());
    if (FAILED(hr)) {
        return Fail(options, "no filter graph", hr);
    }
    if (const char* problem = FileProblem(options.file)) {
        return FailBecause(options, problem);
    }
    CInterfacePtr<IBaseFilter> pSource;
    hr = AddSource(options, pGraph.Get(), &pSource);
    if (FAILED(hr)) {
        return FailBecause(options, (options.bSplitter ? ConnectFailureReason(hr) : OpenFailureReason(hr)).c_str());
    }
#ifdef _WIN32
    // The system may pick a source filter of its own by check bytes; ours is
    // the one to play through.
    if (options.bRegistered) {
        CLSID ours{};
        CLSID chosen{};
        hr = FindRegisteredFilter(kFilterName, &ours);
        if (SUCCEEDED(hr)) {
            hr = pSource->GetClassID(&chosen);
        }
        if (FAILED(hr) || chosen != ours) {
            return Fail(options, "the graph chose another source filter", FAILED(hr) ? hr : VFW_E_UNSUPPORTED_STREAM);
        }
    }
#endif
#ifndef _WIN32
    if (auto* pTestGraph = dynamic_cast<CTestGraph*>(pGraph.Get())) {
        pTestGraph->SetRenderSinkSetup(PrepareSink);
    }
#else
    if (g_bRender) {
        RenderPins(options, pGraph.Get(), pSource.Get(), out);
    } else
#endif
    ConnectSinks(options, pGraph.Get(), pSource.Get());

    CInterfacePtr<IAMStreamSelect> pSelect;
    pSource->QueryInterface(IID_IAMStreamSelect, pSelect.ReceiveVoid());
    for (long index : options.select) {
#ifdef _WIN32
        hr = pSelect ? EnableWithSpareSink(pGraph.Get(), pSelect.Get(), LONG(index)) : E_NOINTERFACE;
#else
        hr = pSelect ? pSelect->Enable(LONG(index), AMSTREAMSELECTENABLE_ENABLE) : E_NOINTERFACE;
#endif
        if (hr != S_OK) {
            return Fail(options, ("cannot select stream " + std::to_string(index)).c_str(), hr);
        }
    }
    WriteMediaContent(options, pSource.Get(), out);
    if (pSelect) {
        WriteStreams(options, pSelect.Get(), out);
    }
    if (options.bChapters) {
        WriteChapters(options, pSource.Get(), out);
    }
    if (options.bKeyFrames) {
        WriteKeyFrames(options, pSource.Get(), out);
    }

    CPlayTrace trace(options.bJson, out);
    FindSinks(pSource.Get(), &trace);

    CInterfacePtr<IMediaControl> pControl;
    CInterfacePtr<IMediaEvent> pEvents;
    CInterfacePtr<IMediaSeeking> pSeeking;
    pGraph->QueryInterface(IID_IMediaControl, pControl.ReceiveVoid());
    pGraph->QueryInterface(IID_IMediaEvent, pEvents.ReceiveVoid());
    pGraph->QueryInterface(IID_IMediaSeeking, pSeeking.ReceiveVoid());
    if (!pControl || !pEvents || !pSeeking) {
        return Fail(options, "the graph lacks control, events or seeking", E_NOINTERFACE);
    }
    if (options.bRate) {
        hr = pSeeking->SetRate(options.rate);
        if (FAILED(hr)) {
            return Fail(options, "cannot set the rate", hr);
        }
    }
#ifdef _WIN32
    // No clock: the sinks take samples as fast as they come, as on Linux.
    CInterfacePtr<IMediaFilter> pGraphFilter;
    if (SUCCEEDED(pGraph->QueryInterface(IID_IMediaFilter, pGraphFilter.ReceiveVoid()))) {
        pGraphFilter->SetSyncSource(nullptr);
    }
    // For a switch while running, the pin's sink keeps what it takes: the old
    // stream stays under way until the switch, which gives it all back.
    CRecordingSink* pHeld = nullptr;
    DWORD group = 0;
    if (g_lSwitchWhileRunning != kNoSwitch) {
        if (!pSelect || pSelect->Info(LONG(g_lSwitchWhileRunning), nullptr, nullptr, nullptr, &group, nullptr,
                                      nullptr, nullptr) != S_OK) {
            return Fail(options, "no such stream to switch to", E_INVALIDARG);
        }
        pHeld = SinkOfGroup(pSource.Get(), group);
        if (!pHeld) {
            return Fail(options, "no connected pin for the stream to switch to", VFW_E_NOT_CONNECTED);
        }
        pHeld->SetHoldSamples(true);
    }
#endif
    // Until the seek, the sinks keep what they take: the file cannot play to
    // its end first, so no end of the whole graph can come before the seek and
    // be taken for the end after it.
    if (options.bSeek) {
        trace.HoldSamples(true);
    }
    hr = pControl->Run();
    if (FAILED(hr)) {
        return Fail(options, "cannot run the graph", hr);
    }
#ifdef _WIN32
    if (pHeld) {
        if (!pHeld->WaitForSamples(1, kFirstSampleWaitMs)) {
            return Fail(options, "no sample before the switch", VFW_E_TIMEOUT);
        }
        trace.Drain();
        if (g_bRender) {
            const bool bRunning =
                SwitchRendered(pSource.Get(), pSelect.Get(), pControl.Get(), group, options.bJson, out);
            pHeld->SetHoldSamples(false);
            pHeld->ReleaseHeldSamples();
            const bool bConnected = pHeld->IsInputConnected();
            pHeld = nullptr;
            // Either way the pin must play into the sink again, or no EC_COMPLETE can come.
            if (!bRunning || !bConnected) {
                pControl->Stop();
                trace.Drain();
                return Fail(options, bRunning ? "the pin's sink is left unconnected after the switch"
                                              : "the graph does not run after the switch",
                            bRunning ? VFW_E_NOT_CONNECTED : VFW_E_WRONG_STATE);
            }
        }
    }
    if (pHeld) {
        CRecordingSink* pSpare = nullptr;
        hr = EnableWithSpareSink(pGraph.Get(), pSelect.Get(), LONG(g_lSwitchWhileRunning), &pSpare);
        if (hr != S_OK) {
            return Fail(options, "cannot switch the stream while running", hr);
        }
        // Whether the pin kept its sink (the connection stayed) or the graph
        // rendered the pin anew. A sink kept takes the new stream as it comes.
        const char* sink = SinkOfGroup(pSource.Get(), group) == pHeld ? "kept" : "new";
        pHeld->SetHoldSamples(false);
        pHeld->ReleaseHeldSamples();
        if (options.bJson) {
            std::fputs(CJsonLine("switch").Field("sink", sink).Str().c_str(), out);
        } else {
            std::fprintf(out, "switched: %s sink\n", sink);
        }
        if (pSpare) {
            trace.AddPin(PinOfSink(pSource.Get(), pSpare), pSpare);
        }
    }
#endif

    const bool bProgress = !options.bJson && ORVA_ISATTY(2);
    bool bSeekPending = options.bSeek;
    // A file without pins has no renderer to complete: no graph would ever
    // send EC_COMPLETE.
#ifdef _WIN32
    bool bAnySink = false;
    for (const CInterfacePtr<IBaseFilter>& sink : g_sinks) {
        bAnySink = bAnySink || static_cast<CGraphSink*>(sink.Get())->IsInputConnected();
    }
#else
    const bool bAnySink = trace.PinCount() > 0;
#endif
    while (bAnySink) {
        LONG code = 0;
        LONG_PTR p1 = 0;
        LONG_PTR p2 = 0;
        const HRESULT hrEvent = pEvents->GetEvent(&code, &p1, &p2, kEventWaitMs);
        trace.Drain();
        bool bComplete = false;
        if (SUCCEEDED(hrEvent)) {
            pEvents->FreeEventParams(code, p1, p2);
            bComplete = code == EC_COMPLETE;
#ifdef _WIN32
            // A decoder of the system's that stops on an error sends no EC_COMPLETE.
            if (g_bRender && IsGraphFailureEvent(code)) {
                pControl->Stop();
                trace.Drain();
                return Fail(options, "the graph stopped on an error", HRESULT(p1));
            }
            if (g_bRender && bComplete) {
                WriteGraphComplete(options.bJson, out);
            }
#endif
        }
        if (bComplete && !bSeekPending) {
            break;
        }
        // The seek lands while the file plays: after its first samples, or
        // at its end when no pin takes any.
        if (bSeekPending && (trace.TotalSamples() > 0 || bComplete)) {
            LONGLONG position = LONGLONG(options.seekSeconds * kUnitsPerSecond);
            pSeeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
            trace.HoldSamples(false);
            bSeekPending = false;
        }
        if (bProgress) {
            ShowProgress(pSeeking.Get());
        }
    }
    pControl->Stop();
    trace.Drain();
    if (bProgress) {
        std::fprintf(stderr, "\n");
    }
    trace.WriteSummary();
    return 0;
}

} // namespace

#ifdef _WIN32
// The wide command line (-municode), so that a file name outside the ANSI
// code page arrives whole; from here on the arguments are UTF-8, as Load is
// given the name.
int wmain(int argc, WCHAR** wargv)
{
    std::vector<std::string> utf8Args = Utf8Arguments(argc, wargv);
    std::vector<char*> utf8Argv;
    for (std::string& arg : utf8Args) {
        utf8Argv.push_back(&arg[0]);
    }
    utf8Argv.push_back(nullptr);
    char** argv = utf8Argv.data();
#else
int main(int argc, char** argv)
{
#endif
    PlayOptions options;
#ifdef _WIN32
    // --select-running N: IAMStreamSelect::Enable of stream N once the graph
    // runs and its pin has taken a sample. The trace goes on with the new sink.
    std::vector<char*> args(argv, argv + argc);
    for (size_t i = 1; i + 1 < args.size(); ++i) {
        if (std::strcmp(args[i], "--select-running") == 0) {
            char* end = nullptr;
            g_lSwitchWhileRunning = std::strtol(args[i + 1], &end, 10);
            if (end == args[i + 1] || *end != 0 || g_lSwitchWhileRunning < 0) {
                std::fprintf(stderr, "orva-play: --select-running takes a stream index\n");
                return 2;
            }
            args.erase(args.begin() + long(i), args.begin() + long(i) + 2);
            break;
        }
    }
    g_bRender = TakeRenderOption(&args);
    argc = int(args.size());
    argv = args.data();
#endif
    if (!ParsePlayOptions(argc, argv, &options)) {
        return 2;
    }
    if (options.bHelp) {
        std::printf("%s\n%s", kPlayUsage, kPlayHelp);
        return 0;
    }
    if (options.bVersion) {
        WriteVersion(stdout);
        return 0;
    }
    // FFmpeg's log reaches the debug output only; --verbose shows it.
#ifdef _WIN32
    CDebugListener listener;
    if (options.bVerbose) {
        listener.Start(stderr);
    }
#else
    if (options.bVerbose) {
        OrvaSetDebugOutput(stderr);
    }
#endif
    g_bDecode = options.bDecode;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
#ifndef _WIN32
    OrvaRegisterBuiltinFilterGraph();
#endif
    const int status = Play(options);
#ifdef _WIN32
    g_sinks.clear();
#endif
    CoUninitialize();
#ifdef _WIN32
    listener.Stop();
#endif
    return status;
}
