// The fast engine's scan on 8 lanes of AVX2.
#include <immintrin.h>

#include "spin_engine_kernel.h"

namespace zelka::vector_scan {
namespace {

// The lane operations scan is instantiated with; a mask's bit i, 0 to 7, stands for lane i.
struct avx2_lanes {
  using vec = __m256i;
  static constexpr int width = 8;
  static constexpr int unroll = 8;
  static vec broadcast(std::uint32_t x) { return _mm256_set1_epi32(static_cast<int>(x)); }
  static vec load(const std::uint32_t* p) {
    // The unaligned load lets p sit at any std::uint32_t boundary.
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  static void store(std::uint32_t* p, vec v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
  }
  static std::uint32_t block_lane(const vec* states, int index) {
    return block_lane_through_memory<vec, width, unroll>(states, index, store);
  }
  static vec add(vec a, vec b) { return _mm256_add_epi32(a, b); }
  static vec mul(vec a, vec b) { return _mm256_mullo_epi32(a, b); }
  // Takes bits 16 to 30 of the state: 0x80030000 shifts to 0x8003, and the mask drops the top bit
  // to leave 3.
  static vec value(vec s) { return _mm256_and_si256(_mm256_srli_epi32(s, 16), broadcast(0x7FFF)); }
  static std::uint32_t mask_of(vec lanes_true) {
    // Gathers each lane's sign bit, which is enough because a compare sets a lane to all ones or
    // all zeros.
    return static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(lanes_true)));
  }
  // Values are below 2^15, so a signed compare serves.
  static std::uint32_t below(vec v, vec bound) { return mask_of(_mm256_cmpgt_epi32(bound, v)); }
  static std::uint32_t at_most(vec v, vec limit) {
    // AVX2 has no unsigned compare, but v <= limit exactly when min(v, limit) is v. This holds
    // over all 32 bits: 0xFFFFFFFF against 5 gives 5, so its bit stays clear.
    return mask_of(_mm256_cmpeq_epi32(_mm256_min_epu32(v, limit), v));
  }
};

}  // namespace

// The CPU must have AVX2, which is not checked here.
scan_result scan_avx2(std::uint32_t state, scan_mode m, std::uint64_t max_spins) {
  return scan<avx2_lanes>(state, m, max_spins);
}

}  // namespace zelka::vector_scan
