// The media library's byte I/O over an upstream IAsyncReader: the splitter's
// way of reading a container that another filter's output pin delivers. The
// context reads with SyncRead at its own position and seeks within Length's
// total; libavformat is handed Context() as its pb (a custom I/O, so closing
// the format context leaves the context to this object, which must outlive
// it).
//
// A still-growing file (Length's available below its total): bytes below
// "available" are read as they are; a read that reaches "available" asks the
// reader for the rest anyway, since only the reader knows when more bytes
// come (Windows' URL source waits inside SyncRead until they have), and when
// the reader cannot give them the context reports the end of the file there,
// not a failure. Nothing here waits or polls; each read asks Length anew, so
// a seek after the file has grown reads the new bytes.
//
// A read that fails (SyncRead or Length failing, or a reader that gives fewer
// bytes than it says are available) ends the read with AVERROR(EIO) and is
// kept: the first such failure is ReadFailure(), so that the owner tells "the
// byte source failed" from the container's own end, whatever the demuxer makes
// of the error.
//
// A custom context is not covered by the format context's interrupt
// callback, which the library asks only of its own protocols: given one
// (SetInterruptCallback), the context asks it before every read and ends the
// read with AVERROR_EXIT while it says so, so that a stop does not wait for a
// demuxer that scans on through a large file. That is no failure of the byte
// source. A SyncRead already under way is the reader's to finish.
//
// The context is read and seeked from one thread at a time (the demux
// thread); ReadFailure and Length may be asked from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/dshow.h"
#include "platform/common/interface_ptr.h"

extern "C" {
#include <libavformat/avio.h>
}

// The context's buffer: reads reach the reader in pieces of at most this
// many bytes, unless the library asks for more at once.
constexpr int kReaderIOBufferSize = 64 * 1024;

class CAsyncReaderIO
{
public:
    // A context at position 0 over pReader (a reference is kept): S_OK,
    // E_POINTER, E_OUTOFMEMORY.
    static HRESULT Create(IAsyncReader* pReader, std::unique_ptr<CAsyncReaderIO>* ppIO);
    ~CAsyncReaderIO();

    CAsyncReaderIO(const CAsyncReaderIO&) = delete;
    CAsyncReaderIO& operator=(const CAsyncReaderIO&) = delete;

    AVIOContext* Context() const { return m_pContext; }
    IAsyncReader* Reader() const { return m_pReader.Get(); }
    // The first failure of the byte source, or S_OK while there has been none.
    HRESULT ReadFailure() const { return m_hrFailure.load(); }
    // The reader's Length, from any thread.
    HRESULT Length(LONGLONG* pTotal, LONGLONG* pAvailable) const;
    // Asked before every read from now on (a null callback: none); set it
    // before the context is read, usually to the format context's own.
    void SetInterruptCallback(const AVIOInterruptCB& interrupt) { m_interrupt = interrupt; }

private:
    explicit CAsyncReaderIO(IAsyncReader* pReader);

    static int ReadCallback(void* opaque, uint8_t* pBuffer, int cb);
    static int64_t SeekCallback(void* opaque, int64_t offset, int whence);
    int Read(uint8_t* pBuffer, int cb);
    int64_t Seek(int64_t offset, int whence);
    void NoteFailure(HRESULT hr);

    const CInterfacePtr<IAsyncReader> m_pReader;
    AVIOContext* m_pContext;
    // The next byte to read; the reading thread's alone.
    LONGLONG m_llPosition;
    // Written once by the reading thread, read by any.
    std::atomic<HRESULT> m_hrFailure;
    // Set before reading starts; called on the reading thread.
    AVIOInterruptCB m_interrupt;
};
