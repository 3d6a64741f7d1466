/*
 * Turns the length and tail of an input into a fixed-size script by pure bit arithmetic, so the
 * same input gives the same calls and no input is rejected.
 */
#include "tests/fuzz/fuzz_script.h"

#include <algorithm>

namespace {

constexpr unsigned kStepCountMask = 0x3;
constexpr unsigned kSwitchWhileStoppedBit = 0x4;
constexpr unsigned kKindMask = 0x7;
constexpr unsigned kParamShift = 3;
constexpr unsigned kByteBits = 8;
// Knuth's multiplicative hash (2^32 over the golden ratio): a length one byte
// longer or shorter changes most bits of the word, the header's among them.
constexpr uint32_t kLengthMix = 0x9E3779B1u;

static_assert(kFuzzStepKinds == kKindMask + 1, "every kind bit pattern names a step");
static_assert(kStepCountMask >= kMaxFuzzSteps, "the header can ask for every step");
static_assert((0xFFu >> kParamShift) == kMaxFuzzParam, "the param takes the byte's other bits");

}  // namespace

FuzzScript ReadFuzzScript(const uint8_t* data, size_t size)
{
    uint32_t word = 0;
    const size_t cTaken = std::min(size, kFuzzScriptBytes);
    for (size_t i = 0; i < cTaken; ++i) {
        // The last input byte lands in the top byte whatever the size: a two-byte input fills
        // bytes 2 and 3.
        word |= uint32_t(data[size - cTaken + i]) << (kByteBits * (kFuzzScriptBytes - cTaken + i));
    }
    // Unsigned arithmetic wraps here; an empty input leaves the word 0, hence no steps and no
    // switch.
    word ^= uint32_t(size) * kLengthMix;

    const auto byteOf = [word](size_t i) { return unsigned(word >> (kByteBits * i)) & 0xFFu; };
    const unsigned header = byteOf(kFuzzScriptBytes - 1);
    // Entries past cSteps stay zeroed, which reads as a valid kind, so callers must stop at
    // cSteps.
    FuzzScript script{};
    // A header of 0x2E, for instance, gives a switch with param 5, then two steps.
    script.bSwitchWhileStopped = (header & kSwitchWhileStoppedBit) != 0;
    script.switchParam = header >> kParamShift;
    script.cSteps = std::min<size_t>(header & kStepCountMask, kMaxFuzzSteps);
    for (size_t i = 0; i < script.cSteps; ++i) {
        script.steps[i].kind = FuzzStepKind(byteOf(i) & kKindMask);
        script.steps[i].param = byteOf(i) >> kParamShift;
    }
    return script;
}
