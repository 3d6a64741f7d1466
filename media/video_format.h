// Video format blocks (VIDEOINFOHEADER, VIDEOINFOHEADER2, MPEG1VIDEOINFO,
// MPEG2VIDEOINFO) built from a stream's parameters, in COM task memory.
#pragma once

#include "platform/common/task_memory.h"
#include "platform/dshow.h"

extern "C" {
#include <libavformat/avformat.h>
}

// A format block and its length; the block is task memory, freed with the
// holder unless a builder or TakeFormat hands it on.
struct FormatBlock {
    BYTE* pbFormat = nullptr;
    ULONG cbFormat = 0;

    FormatBlock() = default;
    FormatBlock(const FormatBlock&) = delete;
    FormatBlock& operator=(const FormatBlock&) = delete;
    ~FormatBlock() { CTaskMemPtr<BYTE> owned(pbFormat); }
};

// The stream's extradata length, 0 without extradata.
ULONG ExtradataSize(const AVCodecParameters* par);
// cb zeroed bytes of task memory for a format block, or null.
BYTE* AllocZeroed(ULONG cb);

// Fixed parts of the format blocks: the variable data starts right after them.
constexpr ULONG kVideoInfoSize = 88;
constexpr ULONG kVideoInfo2Size = 112;
constexpr ULONG kMpeg1VideoInfoSize = 96;
constexpr ULONG kMpeg2VideoInfoSize = 132;
constexpr ULONG kBitmapInfoHeaderSize = 40;

// The library's marker for a profile or level it does not know.
constexpr int kUnknownProfileOrLevel = -99;

bool IsMpegTSContainer(const char* containerFormat);

REFERENCE_TIME AverageTimePerFrame(AVRational frameRate);

// Each returns S_OK with the block filled, or E_OUTOFMEMORY.
HRESULT CreateVIH(const AVStream* s, FormatBlock* block);
HRESULT CreateVIH2(const AVStream* s, bool bMpegTS, FormatBlock* block);
HRESULT CreateMPEG1VI(const AVStream* s, FormatBlock* block);
HRESULT CreateMPEG2VI(const AVStream* s, bool bMpegTS, FormatBlock* block);
// H.264 whose packets carry start codes: in a transport stream, or with
// extradata that begins with a start code (00 00 01 or 00 00 00 01), Annex B
// parameter sets as x264 writes them into AVI; never an avcC record, whose
// first byte (the version) is 1.
bool IsAnnexBH264(const AVCodecParameters* par, bool bMpegTS);
// MPEG2VIDEOINFO of HEVC from an hvcC record: the NAL length size in dwFlags,
// the record's general profile and level, its parameter sets as the sequence header.
HRESULT CreateHevcMPEG2VI(const AVStream* s, FormatBlock* block);

// Copies the SPS and then the PPS units of an AVC configuration record, each
// with its 2-byte big-endian length, into dest; size bounds both the record
// and dest. Returns the number of bytes written.
ULONG ExtractAVCParamSets(const BYTE* record, BYTE* dest, ULONG size);

// Copies the VPS, SPS and PPS units of an hvcC record, in record order, each
// with its 2-byte big-endian length, into dest (room for size bytes); other
// arrays are skipped. Never reads past the record's size bytes. Returns the
// number of bytes written.
ULONG ExtractHEVCParamSets(const BYTE* record, BYTE* dest, ULONG size);
