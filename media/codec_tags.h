// Codec id -> DirectShow tag tables: the FourCC of a video format's
// biCompression, the WAVE format tag of an audio format.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavcodec/codec_id.h>
}

struct CodecTagRow {
    AVCodecID id;
    uint32_t tag;
};

// A FourCC with its first character in the lowest byte, as RIFF stores it.
constexpr uint32_t FourCCTag(const char (&chars)[5])
{
    return static_cast<uint32_t>(static_cast<unsigned char>(chars[0])) |
           (static_cast<uint32_t>(static_cast<unsigned char>(chars[1])) << 8) |
           (static_cast<uint32_t>(static_cast<unsigned char>(chars[2])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(chars[3])) << 24);
}

// Each table ends with the row {AV_CODEC_ID_NONE, 0}.
extern const CodecTagRow codecWavTags[];
extern const CodecTagRow extraAudioTags[];
extern const CodecTagRow codecBmpTags[];
extern const CodecTagRow extraVideoTags[];

// Tables in search order, ending with a null pointer.
extern const CodecTagRow* const audioTagLists[];
extern const CodecTagRow* const videoTagLists[];

// The tag of a codec: in each table of the list, in order, the first row of that
// codec decides; a tag of 0 there passes on to the next table. 0 when none has one.
uint32_t CodecGetTag(const CodecTagRow* const* lists, AVCodecID id);

// Rows of a table before its end row (0 for a null table).
size_t CodecTagRowCount(const CodecTagRow* table);
