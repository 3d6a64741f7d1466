// libFuzzer target: the input bytes as a media file, loaded into the splitter
// and played through the test graph as a player would: every pin rendered,
// the stream list, chapters and key frames read, the graph run to its end
// with a seek while it runs, then Stop, Run and Stop again.
//
// A file that loads must play to its end: a graph that does not complete
// within kCompletionWaitMs aborts the run, so that it is kept as a finding.
// A call that never returns is caught by libFuzzer's -timeout.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

#include "filter/orva_splitter.h"
#include "platform/graph/filter_graph.h"
#include "platform/graph/interface_ptr.h"
#include "platform/graph/recording_sink.h"

namespace {

// Far more than any file of a fuzzing size takes to play into null sinks.
constexpr LONG kCompletionWaitMs = 5000;
// The seek lands once a sample has come, or after this long without one.
constexpr DWORD kFirstSampleWaitMs = 1000;
constexpr char kTempTemplate[] = "/orva-fuzz-XXXXXX";

std::string g_path;

void RemoveTempFile()
{
    if (!g_path.empty()) {
        unlink(g_path.c_str());
    }
}

bool WriteInput(const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(g_path.c_str(), "wb");
    if (!f) {
        return false;
    }
    const bool bOk = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && bOk;
}

CInterfacePtr<IBaseFilter> NewSplitter()
{
    CInterfacePtr<IBaseFilter> pFilter;
    CORVASplitter::CreateFilter(pFilter.Receive());
    return pFilter;
}

// What a player reads before it plays: the stream list with its names and
// types, the chapters and the key frames.
void ReadDescriptions(IBaseFilter* pSource)
{
    CInterfacePtr<IAMStreamSelect> pSelect;
    DWORD cStreams = 0;
    if (SUCCEEDED(pSource->QueryInterface(IID_IAMStreamSelect, pSelect.ReceiveVoid())) &&
        SUCCEEDED(pSelect->Count(&cStreams))) {
        for (DWORD i = 0; i < cStreams; ++i) {
            AM_MEDIA_TYPE* pmt = nullptr;
            WCHAR* pName = nullptr;
            DWORD flags = 0, group = 0;
            LCID lcid = 0;
            if (SUCCEEDED(pSelect->Info(LONG(i), &pmt, &flags, &lcid, &group, &pName, nullptr, nullptr))) {
                CoTaskMemFree(pName);
                if (pmt) {
                    DeleteMediaType(pmt);
                }
            }
        }
    }
    CInterfacePtr<IAMExtendedSeeking> pChapters;
    LONG cMarkers = 0;
    if (SUCCEEDED(pSource->QueryInterface(IID_IAMExtendedSeeking, pChapters.ReceiveVoid())) &&
        SUCCEEDED(pChapters->get_MarkerCount(&cMarkers))) {
        for (LONG m = 1; m <= cMarkers; ++m) {
            double seconds = 0;
            BSTR name = nullptr;
            pChapters->GetMarkerTime(m, &seconds);
            pChapters->GetMarkerName(m, &name);
            SysFreeString(name);
        }
    }
    CInterfacePtr<IKeyFrameInfo> pKeys;
    UINT cKeys = 0;
    if (SUCCEEDED(pSource->QueryInterface(IID_IKeyFrameInfo, pKeys.ReceiveVoid())) &&
        SUCCEEDED(pKeys->GetKeyFrameCount(cKeys)) && cKeys > 0) {
        std::vector<REFERENCE_TIME> times(cKeys);
        pKeys->GetKeyFrames(&TIME_FORMAT_MEDIA_TIME, times.data(), cKeys);
    }
}

void Play(CTestGraph* pGraph, IBaseFilter* pSource)
{
    std::vector<CInterfacePtr<CRecordingSink>> sinks;
    CInterfacePtr<IEnumPins> pEnum;
    if (SUCCEEDED(pSource->EnumPins(pEnum.Receive()))) {
        IPin* pPin = nullptr;
        while (pEnum->Next(1, &pPin, nullptr) == S_OK) {
            CInterfacePtr<IPin> pin;
            pin.Attach(pPin);
            CInterfacePtr<CRecordingSink> pSink;
            if (SUCCEEDED(pGraph->Render(pin.Get())) && SUCCEEDED(pGraph->GetSinkForPin(pin.Get(), &pSink))) {
                pSink->Record().SetKeepSamples(false);
                sinks.push_back(pSink);
            }
        }
    }
    ReadDescriptions(pSource);
    if (sinks.empty()) {
        pGraph->Run();
        pGraph->Stop();
        return;
    }

    if (FAILED(pGraph->Run())) {
        pGraph->Stop();
        return;
    }
    sinks.front()->WaitForSamples(1, kFirstSampleWaitMs);
    // A seek while running, to the middle (for a file without a duration, to
    // 0, where the filter may be already: a seek all the same).
    LONGLONG duration = 0;
    pGraph->GetDuration(&duration);
    LONGLONG target = duration / 2;
    pGraph->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    LONG code = 0;
    const HRESULT hrComplete = pGraph->WaitForCompletion(kCompletionWaitMs, &code);
    if (hrComplete != S_OK) {
        std::fprintf(stderr, "orva-fuzz: the graph did not complete (0x%08X)\n", unsigned(hrComplete));
        std::abort();
    }
    pGraph->Stop();
    pGraph->Run();
    pGraph->Stop();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    av_log_set_level(AV_LOG_QUIET);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir && *dir ? dir : "/tmp") + kTempTemplate;
    const int fd = mkstemp(&path[0]);
    if (fd < 0) {
        std::perror("orva-fuzz: mkstemp");
        std::abort();
    }
    close(fd);
    g_path = path;
    std::atexit(RemoveTempFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!WriteInput(data, size)) {
        std::abort();
    }
    CInterfacePtr<CTestGraph> pGraph(new CTestGraph);
    CInterfacePtr<IBaseFilter> pSource = NewSplitter();
    if (!pSource || FAILED(pGraph->AddFilter(pSource.Get(), OLESTR("source")))) {
        std::abort();
    }
    CInterfacePtr<IFileSourceFilter> pFile;
    pSource->QueryInterface(IID_IFileSourceFilter, pFile.ReceiveVoid());
    const std::basic_string<WCHAR> name(g_path.begin(), g_path.end());
    if (pFile && pFile->Load(name.c_str(), nullptr) == S_OK) {
        Play(pGraph.Get(), pSource.Get());
    }
    pGraph->Stop();
    pFile.Reset();
    pSource.Reset();
    pGraph.Reset();
    return 0;
}
