#include "media/packet_conversion.h"

#include <algorithm>

namespace {

// mov_text (3GPP timed text): a 16-bit big-endian text length, the UTF-8
// text, then optional boxes (style, highlight...) that a text decoder of the
// UTF-8 type does not expect.
constexpr int kTimedTextLengthSize = 2;

using ConvertFunction = HRESULT (*)(AVPacket* pkt, int width);

struct PacketConversionRow {
    AVCodecID id;
    ConvertFunction convert;
    int width; // bytes per sample, for the swaps
};

// Reverses the byte order of every whole sample; a cut sample at the end stays.
HRESULT SwapSampleBytes(AVPacket* pkt, int width)
{
    if (!pkt->data || pkt->size < width) {
        return S_OK;
    }
    if (av_packet_make_writable(pkt) < 0) {
        return E_OUTOFMEMORY;
    }
    uint8_t* const end = pkt->data + (pkt->size - pkt->size % width);
    for (uint8_t* sample = pkt->data; sample < end; sample += width) {
        std::reverse(sample, sample + width);
    }
    return S_OK;
}

// Keeps only the text; a length beyond the packet is cut to what it holds.
HRESULT KeepTimedText(AVPacket* pkt, int)
{
    if (!pkt->data || pkt->size < kTimedTextLengthSize) {
        pkt->size = 0;
        return S_OK;
    }
    const int length = (int(pkt->data[0]) << 8) | pkt->data[1];
    pkt->data += kTimedTextLengthSize;
    pkt->size = std::min(length, pkt->size - kTimedTextLengthSize);
    return S_OK;
}

const PacketConversionRow kConversions[] = {
    {AV_CODEC_ID_PCM_S16BE, SwapSampleBytes, 2},
    {AV_CODEC_ID_PCM_S24BE, SwapSampleBytes, 3},
    {AV_CODEC_ID_PCM_S32BE, SwapSampleBytes, 4},
    {AV_CODEC_ID_PCM_F32BE, SwapSampleBytes, 4},
    {AV_CODEC_ID_PCM_F64BE, SwapSampleBytes, 8},
    {AV_CODEC_ID_MOV_TEXT, KeepTimedText, 0},
};

} // namespace

HRESULT ConvertPacket(const AVCodecParameters* par, AVPacket* pkt)
{
    if (!par || !pkt) {
        return E_POINTER;
    }
    for (const PacketConversionRow& row : kConversions) {
        if (row.id == par->codec_id) {
            return row.convert(pkt, row.width);
        }
    }
    return S_OK;
}
