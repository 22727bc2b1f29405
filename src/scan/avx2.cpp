// The scan on 8 lanes of AVX2.
#define ZELKA_SCAN_FEATURES(feature) feature("avx2") feature("bmi") feature("popcnt")

#include <immintrin.h>

#include "scan/kernel.h"

namespace zelka::scan {
namespace {

struct avx2_lanes : in_block_order<avx2_lanes> {
  using vec = __m256i;
  static constexpr int width = 8;
  static constexpr int unroll = 8;
  ZELKA_SCAN_TARGET static vec broadcast(std::uint32_t x) {
    return _mm256_set1_epi32(static_cast<int>(x));
  }
  ZELKA_SCAN_TARGET static vec load(const std::uint32_t* p) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
  }
  ZELKA_SCAN_TARGET static void store(std::uint32_t* p, vec v) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(p), v);
  }
  ZELKA_SCAN_TARGET static vec add(vec a, vec b) { return _mm256_add_epi32(a, b); }
  ZELKA_SCAN_TARGET static vec mul(vec a, vec b) { return _mm256_mullo_epi32(a, b); }
  ZELKA_SCAN_TARGET static vec value(vec s) {
    return _mm256_and_si256(_mm256_srli_epi32(s, 16), broadcast(0x7FFF));
  }
  ZELKA_SCAN_TARGET static std::uint32_t mask_of(vec lanes_true) {
    return static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(lanes_true)));
  }
  // Values are below 2^15, so a signed compare serves.
  ZELKA_SCAN_TARGET static std::uint32_t below(vec v, vec bound) {
    return mask_of(_mm256_cmpgt_epi32(bound, v));
  }
  ZELKA_SCAN_TARGET static std::uint32_t at_most(vec v, vec limit) {
    return mask_of(_mm256_cmpeq_epi32(_mm256_min_epu32(v, limit), v));
  }
};

}  // namespace

ZELKA_SCAN_VARIANT(avx2_variant, "avx2", avx2_lanes, per_value_classifier<avx2_lanes>);

}  // namespace zelka::scan
