// Generator layer: the generator's constants and nothing else. The vector scans
// include this header beside code built for instruction sets the running CPU
// may lack, so it holds no function of any kind.
#pragma once

#include <cstdint>

namespace zelka {

// The step: state' = state * lcg_multiplier + lcg_increment (mod 2^32).
inline constexpr std::uint32_t lcg_multiplier = 214013;
inline constexpr std::uint32_t lcg_increment = 2531011;

// A state yields the 15-bit value (state >> value_shift) & value_mask.
inline constexpr int value_shift = 16;
inline constexpr std::uint32_t value_mask = 0x7FFF;

}  // namespace zelka
