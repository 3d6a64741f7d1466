// Linux only: notes the moment a sink takes the first sample of a new
// segment, standing behind the sink's input pin as a decoder would.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/graph/recording_sink.h"

class CFirstSampleWatch : public CSinkProcessor {
public:
    using Clock = std::chrono::steady_clock;

    // Whether the connection carries video (set once connected).
    bool IsVideo() const;
    // From now on, the first sample taken after the next end of flush (a
    // seek) or stop (a restart) is noted; what comes before it belongs to
    // the segment that the seek ends.
    void Arm();
    // When that sample came; false when none came within timeoutMs.
    bool Wait(DWORD timeoutMs, Clock::time_point* pWhen);

    // CSinkProcessor: every type is taken; the calls come on the sink's
    // streaming and graph threads.
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    HRESULT CompleteConnect(const CMediaType& mt) override;
    void BreakConnect() override {}
    void Receive(IMediaSample*) override;
    void EndOfStream() override {}
    void BeginFlush() override {}
    void EndFlush() override { SegmentEnds(); }
    void Inactive() override { SegmentEnds(); }

private:
    enum class State { kIdle, kArmed, kAwaitingSample, kNoted };

    void SegmentEnds();

    // Guards the fields below: taken by the bench's thread that arms and
    // waits, and by the sink's threads that call the processor; nothing is
    // taken while it is held.
    mutable std::mutex m_mtx;
    std::condition_variable m_cvNoted;
    State m_state = State::kIdle;
    Clock::time_point m_when;
    bool m_bVideo = false;
};
