// A caller's own I/O for the core's tests: a file's bytes through stdio, as
// the library's read, seek and size callbacks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/mem.h>
}

// Lets libavformat read a file through an AVIOContext whose callbacks work on one stdio FILE and
// share its position. If the file or the context cannot be had, Get() returns null. The object
// must outlive the use of its context.
constexpr int kIOBufferSize = 4096;

// The file's bytes through stdio: the library's read, seek and size callbacks.
class CStdioIO {
public:
    explicit CStdioIO(const std::string& path) : m_file(std::fopen(path.c_str(), "rb"))
    {
        auto* buffer = static_cast<unsigned char*>(av_malloc(kIOBufferSize));
        if (m_file && buffer) {
            m_pb = avio_alloc_context(buffer, kIOBufferSize, 0, this, &CStdioIO::Read, nullptr, &CStdioIO::Seek);
        }
        // Without a context nothing else owns the buffer; av_free accepts null.
        if (!m_pb) {
            av_free(buffer);
        }
    }
    ~CStdioIO()
    {
        if (m_pb) {
            // Freed through the context, since the library may have replaced the first buffer and
            // avio_context_free leaves it alone.
            av_freep(&m_pb->buffer);
            avio_context_free(&m_pb);
        }
        if (m_file) {
            std::fclose(m_file);
        }
    }
    // The context holds this object's address, and a copy would free both handles twice.
    CStdioIO(const CStdioIO&) = delete;
    CStdioIO& operator=(const CStdioIO&) = delete;

    AVIOContext* Get() const { return m_pb; }

private:
    static int Read(void* opaque, uint8_t* buf, int size)
    {
        auto* self = static_cast<CStdioIO*>(opaque);
        const size_t n = std::fread(buf, 1, size_t(size), self->m_file);
        // A short read returns its count; zero bytes must become AVERROR_EOF.
        return n == 0 ? AVERROR_EOF : int(n);
    }
    static int64_t Seek(void* opaque, int64_t offset, int whence)
    {
        auto* self = static_cast<CStdioIO*>(opaque);
        // A size query, not a move: the position is restored afterwards.
        if (whence & AVSEEK_SIZE) {
            const long here = std::ftell(self->m_file);
            std::fseek(self->m_file, 0, SEEK_END);
            const long size = std::ftell(self->m_file);
            std::fseek(self->m_file, here, SEEK_SET);
            return size;
        }
        // fseek knows no AVSEEK_FORCE, so that bit is masked off.
        if (std::fseek(self->m_file, long(offset), whence & ~AVSEEK_FORCE) != 0) {
            return AVERROR(EIO);
        }
        return std::ftell(self->m_file);
    }

    FILE* m_file;
    AVIOContext* m_pb = nullptr;
};
