// A host process as many players are: one that has loaded an FFmpeg of its own
// under FFmpeg's default DLL names before it builds a graph with our filter.
//   ffmpeg-name-host.exe OTHER_DLL CLSID FILE
// loads OTHER_DLL (a DLL named avformat-59.dll that is not ours), creates the
// filter of CLSID through COM, loads FILE and plays every output pin through
// a sample grabber into a null renderer to the end. It prints one line per pin,
// "pin NAME: N samples", and last "ffmpeg-name-host: the filter loaded
// MODULE beside OTHER" with the file name of the avformat module that the
// filter's module took. The exit code is 0 when the file played to EC_COMPLETE.
// Built by scripts/wine-tests.sh with mingw-w64; not part of the package.
#include <windows.h>
#include <dshow.h>
#include <qedit.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/common/interface_ptr.h"

namespace {

// From Microsoft's documentation of qedit.dll; mingw-w64's qedit.h names the
// interfaces but not these classes.
const CLSID kClsidSampleGrabber = {0xC1F400A0, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
const CLSID kClsidNullRenderer = {0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
// How long the file may take to play; a hang fails instead of blocking.
constexpr long kCompletionTimeoutMs = 60000;
// The file name of the avformat module that our filter's module imports.
constexpr wchar_t kOurAvformat[] = L"avformat-orva-59.dll";

// Counts the samples that reach one grabber; the graph's streaming thread calls it.
class CountingCallback final : public ISampleGrabberCB {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_ISampleGrabberCB) {
            *ppv = static_cast<ISampleGrabberCB*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Lives on the stack of main, beyond the graph: no counting of references.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP SampleCB(double, IMediaSample*) override { ++samples_; return S_OK; }
    STDMETHODIMP BufferCB(double, BYTE*, long) override { return S_OK; }
    long Samples() const { return samples_.load(); }
private:
    std::atomic<long> samples_{0};
};

int Fail(const char* what, HRESULT hr) {
    std::fprintf(stderr, "ffmpeg-name-host: %s (0x%08lX)\n", what, static_cast<unsigned long>(hr));
    return 1;
}

std::string Narrow(const wchar_t* text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, &s[0], n, nullptr, nullptr);
    return s;
}

HRESULT FirstPin(IBaseFilter* filter, PIN_DIRECTION direction, IPin** pin) {
    CInterfacePtr<IEnumPins> pins;
    HRESULT hr = filter->EnumPins(pins.Receive());
    if (FAILED(hr)) return hr;
    IPin* p = nullptr;
    while (pins->Next(1, &p, nullptr) == S_OK) {
        PIN_DIRECTION d;
        if (SUCCEEDED(p->QueryDirection(&d)) && d == direction) { *pin = p; return S_OK; }
        p->Release();
    }
    return E_FAIL;
}

int Play(int argc, wchar_t** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: ffmpeg-name-host.exe OTHER_DLL CLSID FILE\n");
        return 2;
    }
    HMODULE other = LoadLibraryW(argv[1]);
    if (!other) return Fail("the other DLL does not load", HRESULT_FROM_WIN32(GetLastError()));
    CLSID clsid;
    HRESULT hr = CLSIDFromString(argv[2], &clsid);
    if (FAILED(hr)) return Fail("no class id", hr);

    CInterfacePtr<IGraphBuilder> graph;
    hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.ReceiveVoid());
    if (FAILED(hr)) return Fail("no filter graph", hr);
    CInterfacePtr<IBaseFilter> source;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, source.ReceiveVoid());
    if (FAILED(hr)) return Fail("the filter is not created", hr);
    hr = graph->AddFilter(source.Get(), L"source");
    if (FAILED(hr)) return Fail("AddFilter", hr);
    CInterfacePtr<IFileSourceFilter> file;
    hr = source->QueryInterface(IID_IFileSourceFilter, file.ReceiveVoid());
    if (FAILED(hr)) return Fail("no IFileSourceFilter", hr);
    hr = file->Load(argv[3], nullptr);
    if (FAILED(hr)) return Fail("Load", hr);

    // One grabber and null renderer behind each output pin.
    struct Branch { std::string pin; CountingCallback counter; };
    std::vector<Branch> branches(16);
    size_t used = 0;
    CInterfacePtr<IEnumPins> pins;
    hr = source->EnumPins(pins.Receive());
    if (FAILED(hr)) return Fail("EnumPins", hr);
    IPin* out = nullptr;
    while (pins->Next(1, &out, nullptr) == S_OK) {
        CInterfacePtr<IPin> held;
        held.Attach(out);
        PIN_INFO info;
        if (FAILED(out->QueryPinInfo(&info))) continue;
        if (info.pFilter) info.pFilter->Release();
        if (info.dir != PINDIR_OUTPUT || used == branches.size()) continue;
        Branch& branch = branches[used++];
        branch.pin = Narrow(info.achName);
        CInterfacePtr<IBaseFilter> grabber, sink;
        CInterfacePtr<ISampleGrabber> grab;
        CInterfacePtr<IPin> grabIn, grabOut, sinkIn;
        if (FAILED(hr = CoCreateInstance(kClsidSampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                         grabber.ReceiveVoid())) ||
            FAILED(hr = CoCreateInstance(kClsidNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                         sink.ReceiveVoid())) ||
            FAILED(hr = grabber->QueryInterface(IID_ISampleGrabber, grab.ReceiveVoid())) ||
            FAILED(hr = grab->SetCallback(&branch.counter, 0)) ||
            FAILED(hr = graph->AddFilter(grabber.Get(), nullptr)) ||
            FAILED(hr = graph->AddFilter(sink.Get(), nullptr)) ||
            FAILED(hr = FirstPin(grabber.Get(), PINDIR_INPUT, grabIn.Receive())) ||
            FAILED(hr = FirstPin(grabber.Get(), PINDIR_OUTPUT, grabOut.Receive())) ||
            FAILED(hr = FirstPin(sink.Get(), PINDIR_INPUT, sinkIn.Receive())) ||
            FAILED(hr = graph->ConnectDirect(out, grabIn.Get(), nullptr)) ||
            FAILED(hr = graph->ConnectDirect(grabOut.Get(), sinkIn.Get(), nullptr))) {
            return Fail(("a branch for pin " + branch.pin).c_str(), hr);
        }
    }
    if (used == 0) return Fail("no output pin", E_FAIL);

    // No clock: the file plays as fast as it is read.
    CInterfacePtr<IMediaFilter> timing;
    if (SUCCEEDED(graph->QueryInterface(IID_IMediaFilter, timing.ReceiveVoid()))) timing->SetSyncSource(nullptr);
    CInterfacePtr<IMediaControl> control;
    CInterfacePtr<IMediaEvent> events;
    if (FAILED(hr = graph->QueryInterface(IID_IMediaControl, control.ReceiveVoid())) ||
        FAILED(hr = graph->QueryInterface(IID_IMediaEvent, events.ReceiveVoid()))) {
        return Fail("no IMediaControl or IMediaEvent", hr);
    }
    hr = control->Run();
    if (FAILED(hr)) return Fail("Run", hr);
    long code = 0;
    hr = events->WaitForCompletion(kCompletionTimeoutMs, &code);
    control->Stop();
    if (hr != S_OK || code != EC_COMPLETE) return Fail("no EC_COMPLETE", hr);
    for (size_t i = 0; i < used; ++i) {
        std::printf("pin %s: %ld samples\n", branches[i].pin.c_str(), branches[i].counter.Samples());
    }

    // Which avformat module the process holds for our filter, and that the
    // other one is still loaded under its own name.
    HMODULE ours = GetModuleHandleW(kOurAvformat);
    wchar_t ours_path[MAX_PATH] = L"", other_path[MAX_PATH] = L"";
    if (ours) GetModuleFileNameW(ours, ours_path, MAX_PATH);
    GetModuleFileNameW(GetModuleHandleW(L"avformat-59.dll"), other_path, MAX_PATH);
    std::printf("ffmpeg-name-host: the filter loaded %s beside %s\n", ours ? Narrow(ours_path).c_str() : "(none)",
                Narrow(other_path).c_str());
    return ours && ours != other ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
    int rc = Play(argc, argv);
    CoUninitialize();
    return rc;
}
