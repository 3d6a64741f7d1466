// The bare library's side of a seek: what libavformat alone pays to seek as
// the filter asks it to and read forward to the first key frame there.
#pragma once

#include <cstdint>
#include <string>

struct AVFormatContext;
struct AVPacket;

class CBareSeeker {
public:
    CBareSeeker() = default;
    ~CBareSeeker();
    CBareSeeker(const CBareSeeker&) = delete;
    CBareSeeker& operator=(const CBareSeeker&) = delete;

    // Opens the file with its stream information, as the filter's Load does;
    // false when it cannot.
    bool Open(const std::string& path);
    // avformat_seek_file with the filter's arguments for a target in 100 ns
    // units from the file's start (the first video stream, else the first
    // stream; any time on either side), then av_read_frame, each packet
    // copied once, until the first key packet of that stream. The seconds
    // it took; false when the seek fails or no key packet follows.
    bool Seek(int64_t target, double* pSeconds);

private:
    AVFormatContext* m_ctx = nullptr;
    AVPacket* m_pkt = nullptr;
    int m_stream = 0;
};
