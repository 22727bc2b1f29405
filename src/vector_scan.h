// The vector paths of the fast engine. Each is built in a unit of its own with
// its instruction set switched on, so this header shares only plain data and a
// compile-time helper with them: no inline function of the rest of the program
// may be compiled for an instruction set that the running CPU may lack.
#pragma once

#include <cstdint>

namespace zelka::vector_scan {

// A mode as the scans test it. A value below 2^15 is a multiple of the divisor
// exactly when value * win_multiplier (mod 2^32) < win_multiplier; in 16-bit
// arithmetic, exactly when value * odd_inverse (mod 2^16) <= odd_limit and
// value & even_mask == 0, where the divisor is odd * 2^k, odd_inverse is the
// inverse of odd modulo 2^16, odd_limit is 0xFFFF / odd and even_mask is 2^k - 1.
struct scan_mode {
  std::uint32_t bound;
  std::uint32_t win_multiplier;
  std::uint16_t odd_inverse;
  std::uint16_t odd_limit;
  std::uint16_t even_mask;
};

// Returns the scan's form of a mode.
constexpr scan_mode make_scan_mode(std::uint32_t bound, std::uint32_t divisor) {
  std::uint32_t even = divisor & (0u - divisor);
  std::uint32_t odd = divisor / even;
  std::uint32_t inverse = odd;  // Newton's iteration: each step doubles the correct low bits
  for (int i = 0; i < 4; ++i) inverse = (inverse * (2 - odd * inverse)) & 0xFFFF;
  return {bound, static_cast<std::uint32_t>((std::uint64_t{1} << 32) / divisor + 1),
          static_cast<std::uint16_t>(inverse), static_cast<std::uint16_t>(0xFFFF / odd),
          static_cast<std::uint16_t>(even - 1)};
}

struct scan_result {
  std::uint64_t spins;
  std::uint64_t steps;  // generator values drawn: the spins' and the ones thrown away
  std::uint32_t state;  // the generator state after the last value drawn
  bool won;
};

// Plays spins from generator `state` until one wins or `max_spins` are played.
// REQUIRES: 1 <= max_spins <= 2^32; the CPU runs the path's instruction set.
scan_result scan_avx512(std::uint32_t state, scan_mode m, std::uint64_t max_spins);
scan_result scan_avx2(std::uint32_t state, scan_mode m, std::uint64_t max_spins);
scan_result scan_sse41(std::uint32_t state, scan_mode m, std::uint64_t max_spins);
scan_result scan_portable(std::uint32_t state, scan_mode m, std::uint64_t max_spins);

}  // namespace zelka::vector_scan
