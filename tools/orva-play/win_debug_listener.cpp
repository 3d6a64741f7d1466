/*
 * Runs a thread that takes each debug text from the shared buffer and prints those of this
 * process. Start creates the mapping, the events and the thread. The thread then takes turns with
 * the writers: they wait for buffer-ready while it waits for data-ready. Stop signals the thread,
 * waits for it to end and only then releases the handles it was using.
 */
#include "win_debug_listener.h"

#include <cstring>
#include <initializer_list>

namespace {

// The shared buffer of OutputDebugString: the writer's process id, then the
// text with its terminator.
constexpr DWORD kBufferBytes = 4096;
constexpr const WCHAR* kBufferName = OLESTR("DBWIN_BUFFER");
constexpr const WCHAR* kBufferReadyName = OLESTR("DBWIN_BUFFER_READY");
constexpr const WCHAR* kDataReadyName = OLESTR("DBWIN_DATA_READY");

} // namespace

CDebugListener::~CDebugListener()
{
    Stop();
}

bool CDebugListener::Start(FILE* out)
{
    m_out = out;
    m_hMapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBufferBytes, kBufferName);
    // An existing mapping still comes back as a valid handle, so only ERROR_ALREADY_EXISTS tells
    // that another viewer has it. The events are then not created and the check below takes the
    // failure path.
    const bool bTaken = m_hMapping && GetLastError() == ERROR_ALREADY_EXISTS;
    if (m_hMapping && !bTaken) {
        m_pBuffer = MapViewOfFile(m_hMapping, FILE_MAP_READ, 0, 0, kBufferBytes);
        m_hBufferReady = CreateEventW(nullptr, FALSE, FALSE, kBufferReadyName);
        m_hDataReady = CreateEventW(nullptr, FALSE, FALSE, kDataReadyName);
        // The stop event is manual-reset, while the two DBWIN events are auto-reset, so each of
        // their signals releases one waiter.
        m_hStop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    if (!m_pBuffer || !m_hBufferReady || !m_hDataReady || !m_hStop) {
        std::fprintf(stderr, bTaken ? "orva-play: another debug-output viewer is running; it shows FFmpeg's log\n"
                                    : "orva-play: cannot listen to the debug output (%lu)\n",
                     static_cast<unsigned long>(GetLastError()));
        Close();
        return false;
    }
    m_hThread = CreateThread(nullptr, 0, ThreadProc, this, 0, nullptr);
    if (!m_hThread) {
        Close();
        return false;
    }
    // The buffer is free: the first writer may fill it.
    SetEvent(m_hBufferReady);
    return true;
}

void CDebugListener::Stop()
{
    if (m_hThread) {
        SetEvent(m_hStop);
        WaitForSingleObject(m_hThread, INFINITE);
        CloseHandle(m_hThread);
        m_hThread = nullptr;
    }
    Close();
}

void CDebugListener::Close()
{
    if (m_pBuffer) {
        UnmapViewOfFile(m_pBuffer);
        m_pBuffer = nullptr;
    }
    // Handles are set to null once closed, so a second call, as from the destructor after Stop,
    // does nothing.
    for (HANDLE* p : {&m_hMapping, &m_hBufferReady, &m_hDataReady, &m_hStop}) {
        if (*p) {
            CloseHandle(*p);
            *p = nullptr;
        }
    }
}

DWORD WINAPI CDebugListener::ThreadProc(LPVOID pParam)
{
    static_cast<CDebugListener*>(pParam)->Listen();
    return 0;
}

void CDebugListener::Listen()
{
    const DWORD self = GetCurrentProcessId();
    const auto* pBytes = static_cast<const char*>(m_pBuffer);
    // 4096 - 4 = 4092 bytes of text, plus one for the terminator set below.
    char text[kBufferBytes - sizeof(DWORD) + 1];
    // Data first: a text written just before the stop is still copied.
    const HANDLE handles[] = {m_hDataReady, m_hStop};
    while (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0) {
        DWORD pid = 0;
        std::memcpy(&pid, pBytes, sizeof pid);
        std::memcpy(text, pBytes + sizeof pid, kBufferBytes - sizeof pid);
        text[sizeof text - 1] = 0;
        // Both copies must be done by now: once the buffer is released, another writer may
        // overwrite it.
        SetEvent(m_hBufferReady);
        // Other processes' text belongs to other viewers.
        if (pid == self) {
            std::fputs(text, m_out);
            std::fflush(m_out);
        }
    }
}
