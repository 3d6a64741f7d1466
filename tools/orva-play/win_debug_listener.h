// orva-play.exe --verbose: the text this process sends to OutputDebugString
// (FFmpeg's log, routed there by the filter), copied to a stream. It listens
// as a debug-output viewer does, through the system's shared DBWIN buffer,
// so the filter's own callback stays the only one in the process.
#pragma once

#include <cstdio>

#include "platform/dshow.h"

class CDebugListener {
public:
    CDebugListener() = default;
    CDebugListener(const CDebugListener&) = delete;
    CDebugListener& operator=(const CDebugListener&) = delete;
    ~CDebugListener();

    // Starts the listening thread. False, with a line on stderr, when another
    // viewer holds the buffer: that viewer shows the lines instead.
    bool Start(FILE* out);
    // Copies what is already in the buffer, then ends the thread.
    void Stop();

private:
    static DWORD WINAPI ThreadProc(LPVOID pParam);
    void Listen();
    void Close();

    FILE* m_out = nullptr;
    HANDLE m_hMapping = nullptr;
    void* m_pBuffer = nullptr;
    HANDLE m_hBufferReady = nullptr;
    HANDLE m_hDataReady = nullptr;
    HANDLE m_hStop = nullptr;
    HANDLE m_hThread = nullptr;
};
