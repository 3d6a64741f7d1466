// libFuzzer target: the input bytes as a media file, loaded into the splitter
// and played through the test graph as a player would (fuzz_player.h), with
// the seeks, pauses and stream switches that the input's last bytes choose
// (fuzz_script.h). The file is the whole input, those bytes included.
//
// A call that never returns is caught by libFuzzer's -timeout.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

#include "filter/orva_splitter.h"
#include "platform/graph/filter_graph.h"
#include "platform/common/interface_ptr.h"
#include "tests/fuzz/fuzz_player.h"
#include "tests/fuzz/fuzz_script.h"

namespace {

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
        PlayLoadedFile(pGraph.Get(), pSource.Get(), ReadFuzzScript(data, size));
    }
    pGraph->Stop();
    pFile.Reset();
    pSource.Reset();
    pGraph.Reset();
    return 0;
}
