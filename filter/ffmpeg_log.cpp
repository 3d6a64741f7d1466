#include "filter/ffmpeg_log.h"

#include <cstdarg>
#include <cstring>
#include <mutex>

#include "platform/dshow.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

// One piece of a log line as the library formats it; a longer one is cut, as
// the library's own callback cuts it.
constexpr int kLogLineBytes = 1024;

void LogToDebugOutput(void* avcl, int level, const char* fmt, va_list vl)
{
    if (level > av_log_get_level()) {
        return;
    }
    // Whether the next piece starts a line and takes the "[name @ 0x...]"
    // prefix. The pieces of one line come from one thread.
    thread_local int t_printPrefix = 1;
    char line[kLogLineBytes];
    va_list args;
    va_copy(args, vl);
    const int length = av_log_format_line2(avcl, level, fmt, args, line, sizeof line, &t_printPrefix);
    va_end(args);
    if (length < 0) {
        return;
    }
    if (length >= kLogLineBytes) {
        // Cut: the line still ends as it would have.
        line[kLogLineBytes - 2] = '\n';
        t_printPrefix = 1;
    }
    // UTF-16 needs no more code units than UTF-8 has bytes.
    WCHAR wide[kLogLineBytes];
    if (MultiByteToWideChar(CP_UTF8, 0, line, -1, wide, kLogLineBytes) > 0) {
        OutputDebugStringW(wide);
    }
}

std::once_flag g_installOnce;

// The library keeps the callback for the rest of the process, so the code
// behind it stays loaded too: a host that frees this module while it (or
// another module) still uses the same FFmpeg DLLs must not call into freed
// memory.
void PinThisModule()
{
    HMODULE hModule = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&g_installOnce), &hModule);
}

} // namespace

void RouteFFmpegLogToDebugOutput()
{
    std::call_once(g_installOnce, [] {
        PinThisModule();
        av_log_set_callback(LogToDebugOutput);
    });
}
