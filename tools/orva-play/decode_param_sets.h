// The configuration records of length-prefixed H.264 and HEVC, rebuilt from
// the parameter sets that MPEG2VIDEOINFO carries in dwSequenceHeader (each a
// 2-byte big-endian length and the NAL unit) and the NAL length size of its
// dwFlags: avcC (AVCDecoderConfigurationRecord) and hvcC
// (HEVCDecoderConfigurationRecord) of ISO/IEC 14496-15.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The NAL units of a run of length-prefixed parameter sets. False when a
// length is 0 or reaches past the end.
bool SplitParameterSets(const uint8_t* data, size_t size, std::vector<std::vector<uint8_t>>* units);

// False for a NAL length size outside 1..4, or sets without the units that
// the record's header is made from (an SPS for both, for HEVC one that parses).
bool BuildAvcRecord(const std::vector<std::vector<uint8_t>>& units, int nalLengthSize,
                    std::vector<uint8_t>* record);
bool BuildHevcRecord(const std::vector<std::vector<uint8_t>>& units, int nalLengthSize,
                     std::vector<uint8_t>* record);
