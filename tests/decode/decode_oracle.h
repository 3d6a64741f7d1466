// What decoding a stream of a file gives when libavcodec decodes the packets
// that libavformat reads, with the file's own codec parameters: the oracle
// that the reference decoder behind the filter's pins is held to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct COracleDecode {
    std::string codec;           // the file's codec, as libavcodec names it
    bool bHasDecoder = false;    // libavcodec has a decoder for it
    std::string decoder;         // its name
    std::vector<uint32_t> crcs;  // one per frame, in the order the decoder gave them out
    int errors = 0;
};

// Decodes stream `index` of the file: every non-empty packet of that stream in
// file order, then the decoder drained; one thread. Packets go to the decoder
// without the container's trimming (skip-samples side data, the discard
// flag): a pin's samples carry only bytes, times and flags (preroll for what
// comes before the start), and trimming at the edges is the renderer's
// business, not what decoding needs. False when the file does not open.
bool DecodeStreamOfFile(const std::string& path, int index, COracleDecode* pResult);

// The frame CRCs of this test, written apart from the tool's: each frame's
// planes packed without padding (FFmpeg's copy-to-buffer functions with
// alignment 1), then the CRC-32 of the sample bytes over the whole.
uint32_t PackedVideoCrc(const struct AVFrame* frame);
uint32_t PackedAudioCrc(const struct AVFrame* frame);
uint32_t SubtitleTextCrc(const struct AVSubtitle* subtitle);
