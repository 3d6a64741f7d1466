// OutputDebugString: silent unless a program has named a stream for it.
#include <atomic>
#include <mutex>
#include <string>

#include "platform/linux/debug_output.h"
#include "platform/linux/win32.h"

namespace {

struct CDebugOutput {
    // Guards m_pStream and keeps each text whole on it. Taken by
    // OutputDebugString on any thread and by OrvaSetDebugOutput; no lock of
    // the layer is held before it.
    std::mutex m_mutex;
    FILE* m_pStream = nullptr;
    // Whether a stream is set, read without the lock so that the silent case
    // converts nothing.
    std::atomic<bool> m_bOn{false};
};

CDebugOutput& Output()
{
    // Never destroyed: threads may still write while the process exits.
    static CDebugOutput* s_pOutput = new CDebugOutput;
    return *s_pOutput;
}

void Write(const char* text)
{
    CDebugOutput& output = Output();
    std::lock_guard<std::mutex> lock(output.m_mutex);
    if (output.m_pStream) {
        std::fputs(text, output.m_pStream);
        std::fflush(output.m_pStream);
    }
}

}  // namespace

void OrvaSetDebugOutput(FILE* pStream)
{
    CDebugOutput& output = Output();
    std::lock_guard<std::mutex> lock(output.m_mutex);
    output.m_pStream = pStream;
    output.m_bOn = pStream != nullptr;
}

void WINAPI OutputDebugStringA(LPCSTR lpOutputString)
{
    if (lpOutputString && Output().m_bOn)
        Write(lpOutputString);
}

void WINAPI OutputDebugStringW(LPCWSTR lpOutputString)
{
    if (!lpOutputString || !Output().m_bOn)
        return;
    const int n = WideCharToMultiByte(CP_UTF8, 0, lpOutputString, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1)
        return;
    std::string text(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, lpOutputString, -1, &text[0], n, nullptr, nullptr);
    Write(text.c_str());
}
