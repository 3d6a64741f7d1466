// The CRC-32 that the sinks record for each sample's bytes: the common
// "crc32" (IEEE polynomial, reflected, initial value and final xor all ones),
// so that the five bytes "hello" give 0x3610A686.
#pragma once

#include <cstddef>

#include "platform/dshow.h"

DWORD SampleCrc32(const BYTE* pData, size_t cbData);
