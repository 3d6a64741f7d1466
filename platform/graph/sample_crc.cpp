/*
 * Computes CRC-32 with libavutil's table, supplying the initial value and final xor that av_crc
 * leaves to its caller.
 */
#include "platform/graph/sample_crc.h"

extern "C" {
#include <libavutil/crc.h>
}

namespace {

constexpr uint32_t kCrcAllOnes = 0xFFFFFFFFu;

}  // namespace

DWORD SampleCrc32(const BYTE* pData, size_t cbData)
{
    if (pData == nullptr || cbData == 0)
        return 0;
    const AVCRC* pTable = av_crc_get_table(AV_CRC_32_IEEE_LE);
    return av_crc(pTable, kCrcAllOnes, pData, cbData) ^ kCrcAllOnes;
}
