// DirectShow's times (REFERENCE_TIME) count 100 ns units.
#pragma once

#include <cstdint>

constexpr int64_t kUnitsPerSecond = 10000000;
