// What ends the library's blocked calls on a network source, and how far an
// open has got. The library asks the callback on the thread that opens and
// on the demux thread, often and while it holds the core's source lock: the
// callback reads atomics only, and the other threads (QueryProgress,
// AbortOperation, Stop) write nothing else.
#pragma once

#include <atomic>
#include <cstdint>

extern "C" {
#include <libavformat/avformat.h>
}

class CSourceInterrupt {
public:
    CSourceInterrupt() = default;
    CSourceInterrupt(const CSourceInterrupt&) = delete;
    CSourceInterrupt& operator=(const CSourceInterrupt&) = delete;

    // The format context's callback; every nested open of the library
    // inherits it.
    AVIOInterruptCB Callback() { return {&CSourceInterrupt::Check, this}; }

    // The opening thread's: an open begins (progress counts from nothing),
    // and ends, true when it was aborted meanwhile.
    void BeginOpen();
    bool EndOpen();
    // The context the opening thread is opening, whose I/O the progress
    // comes from; null once its open is over. Only the thread that opens
    // sets it, and only that thread's calls of the callback read it.
    void Watch(AVFormatContext* pContext) { m_pWatched = pContext; }
    // Any thread: ends the open under way; false when none is.
    bool AbortOpen();
    // Any thread: how far into the source the open has read (the furthest
    // byte, not counting what it read twice), and the source's length once
    // it has told it (-1 before).
    void Progress(int64_t* pTotal, int64_t* pCurrent) const;

    // Any thread: every blocked call of the library ends from now on, until
    // ResumeReads.
    void StopReads() { m_bStopReads.store(true); }
    void ResumeReads() { m_bStopReads.store(false); }
    bool ReadsStopped() const { return m_bStopReads.load(); }

private:
    static int Check(void* opaque);

    enum : int { kIdle, kOpening, kAborted };
    std::atomic<int> m_openState{kIdle};
    std::atomic<bool> m_bStopReads{false};
    std::atomic<int64_t> m_furthestByte{0};
    std::atomic<int64_t> m_totalBytes{-1};
    AVFormatContext* m_pWatched = nullptr;
};
