// Media types for the codecs and stream forms that the tag tables predate. A row
// is consulted only where the tag tables give no tag, or where the type that
// their rules build is not one that a decoder of today takes (a format block
// short of what the format's documentation asks for among them); that older
// type is then still offered after the new one when the row keeps it.
#pragma once

#include <cstdint>

#include "platform/dshow.h"

extern "C" {
#include <libavcodec/codec_par.h>
}

// Which streams of a codec a row serves, told apart by their parameters.
enum class StreamForm {
    kAny,
    kHevcRecord,   // extradata is an hvcC record (its first byte, the version, is 1)
    kHevcAnnexB,   // start-code parameter sets as extradata, or none
    kAacInAdts,    // no AudioSpecificConfig: the configuration rides in ADTS headers
    kNarrowPcm,    // at most 16 bits and 2 channels: a plain WAVEFORMATEX says it all
    kWidePcm,      // more bits or channels: only WAVEFORMATEXTENSIBLE describes it
    kNoExtradata,  // the container gave no bytes after WAVEFORMATEX
};

// How the row's format block is made.
enum class BlockRule {
    kByFormatType,    // the block that the format type gives, with the row's tag in it
    kHevcRecord,      // MPEG2VIDEOINFO with the parameter sets of the hvcC record
    kWaveExtensible,  // WAVEFORMATEXTENSIBLE
    kMpeg1Wave,       // MPEG1WAVEFORMAT
    kMpegLayer3Wave,  // MPEGLAYER3WAVEFORMAT
    kGsm610Wave,      // GSM610WAVEFORMAT
};

// Tag column values besides a FourCC or a WAVE format tag.
constexpr uint32_t kTagFromTables = 0;            // the tag tables' tag stays
constexpr uint32_t kTagFromContainer = 0xFFFFFFFF; // the FourCC the demuxer reported

struct TypeExtensionRow {
    AVCodecID id;
    StreamForm form;
    const GUID* majortype;
    const GUID* subtype;    // null: the FourCC subtype of the tag
    const GUID* formattype;
    uint32_t tag;           // FourCC (video) or WAVE format tag (audio)
    BlockRule block;
    bool bKeepsOlderType;   // the type of the tables' rules follows as the second
};

// The first row of the stream's codec whose form the stream has; null when none.
const TypeExtensionRow* FindTypeExtension(const AVCodecParameters* par);
