// Audio format blocks (WAVEFORMATEX, WAVEFORMATEXTENSIBLE) built from a
// stream's parameters, in COM task memory.
#pragma once

#include "media/video_format.h"

constexpr ULONG kWaveFormatExSize = 18;
constexpr ULONG kWaveFormatExtensibleSize = 40;
// cbSize counts the bytes after the 18 of WAVEFORMATEX in 16 bits: a plain
// WAVEFORMATEX carries at most this much extradata.
constexpr ULONG kMaxWaveExtraBytes = 0xFFFF;

// WAVEFORMATEX with the given format tag and the extradata behind it: S_OK,
// E_FAIL for extradata that cbSize cannot count, or E_OUTOFMEMORY.
HRESULT CreateWaveFormat(const AVCodecParameters* par, WORD tag, FormatBlock* block);

// A format named by a FourCC, which the 16 bits of wFormatTag cannot hold:
// WAVEFORMATEXTENSIBLE with WAVE_FORMAT_EXTENSIBLE and the FourCC subtype as
// SubFormat (Microsoft's FourCC GUID), the extradata behind it. S_OK, E_FAIL
// for extradata that cbSize cannot count, or E_OUTOFMEMORY.
HRESULT CreateFourCCWaveFormat(const AVCodecParameters* par, uint32_t fourcc, FormatBlock* block);

// WAVEFORMATEXTENSIBLE of PCM samples in the layout of the stream's codec, its
// sample format the WAVE format tag given (integer or float PCM); no extradata.
// S_OK or E_OUTOFMEMORY.
HRESULT CreateWaveFormatExtensible(const AVCodecParameters* par, WORD sampleFormatTag, FormatBlock* block);

// The blocks that Microsoft documents for its MPEG audio and GSM 6.10 format
// tags, for streams that the container gave no such block: MPEG1WAVEFORMAT
// (MPEG-1 audio layers 1 and 2), MPEGLAYER3WAVEFORMAT (MP3) and
// GSM610WAVEFORMAT, each with the given tag. Decoders of these tags read the
// fields after WAVEFORMATEX and turn a bare WAVEFORMATEX away. S_OK or
// E_OUTOFMEMORY.
HRESULT CreateMpeg1WaveFormat(const AVCodecParameters* par, WORD tag, FormatBlock* block);
HRESULT CreateMpegLayer3WaveFormat(const AVCodecParameters* par, WORD tag, FormatBlock* block);
HRESULT CreateGsm610WaveFormat(const AVCodecParameters* par, WORD tag, FormatBlock* block);
