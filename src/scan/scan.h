// The vector scans of the fast engine: one scan of the generator's values,
// built once per instruction set (the files of this folder). Each variant names
// the CPU features it is built for in one list, which gives both its functions'
// target and the run-time check that picks it (see fast_engine.h).
#pragma once

#include <cstdint>
#include <span>

namespace zelka::scan {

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

// Returns the scans' form of a mode.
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
// REQUIRES: 1 <= max_spins <= 2^32; the CPU has the variant's features.
using scan_function = scan_result (*)(std::uint32_t state, scan_mode m, std::uint64_t max_spins);

struct scan_variant {
  const char* name;
  scan_function scan;
  // The CPU features the variant is built for, as GCC's target attribute and
  // __builtin_cpu_supports spell them; empty for the portable variant.
  std::span<const char* const> features;
};

// The variants, one per file of this folder; on x86-64 the first three and
// portable are built, on AArch64 neon and portable, elsewhere portable only.
extern const scan_variant avx512_variant;
extern const scan_variant avx2_variant;
extern const scan_variant sse41_variant;
extern const scan_variant neon_variant;
extern const scan_variant portable_variant;

}  // namespace zelka::scan
