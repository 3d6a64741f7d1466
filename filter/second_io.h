// The bytes of a caller's own I/O read a second time, beside the playing
// context, for the seek index (Matroska cues, FLV tags): a fresh context from
// the caller, read through one of the core's that bounds what it reads. The
// library does not ask a custom context's interrupt callback, so the bound
// is kept here.
#pragma once

#include <cstdint>

extern "C" {
#include <libavformat/avio.h>
}

// What a caller with its own I/O may offer for those reads, which run on
// graph threads while the demux thread reads the first context.
class CSecondReader {
public:
    // A fresh context over the same bytes at their start, the caller's; null
    // when none can be made.
    virtual AVIOContext* OpenSecond() = 0;
    // Gives back a context that OpenSecond made, once nothing reads it.
    virtual void CloseSecond(AVIOContext* pb) = 0;

protected:
    ~CSecondReader() = default;
};

// For one side open: the caller's context and the core's bounded one over it.
// Outlives the format context that reads it.
class CSecondIO {
public:
    // The buffer of the bounding context.
    static constexpr int kBufferSize = 32 * 1024;

    CSecondIO(CSecondReader* pReader, int64_t cbMaxRead);
    ~CSecondIO();
    CSecondIO(const CSecondIO&) = delete;
    CSecondIO& operator=(const CSecondIO&) = delete;

    // The context to read, or null when the caller gave none (or no memory).
    AVIOContext* Get() const { return m_pBounded; }

private:
    static int Read(void* opaque, uint8_t* buf, int size);
    static int64_t Seek(void* opaque, int64_t offset, int whence);

    CSecondReader* const m_pReader;
    const int64_t m_cbMaxRead;
    AVIOContext* m_pCallers = nullptr;
    AVIOContext* m_pBounded = nullptr;
    int64_t m_cbRead = 0;
};
