// The scan on 4 lanes of SSE4.1.
#define ZELKA_SCAN_FEATURES(feature) feature("sse4.1")

#include <smmintrin.h>

#include "scan/kernel.h"

namespace zelka::scan {
namespace {

struct sse41_lanes : in_block_order<sse41_lanes> {
  using vec = __m128i;
  static constexpr int width = 4;
  static constexpr int unroll = 8;
  ZELKA_SCAN_TARGET static vec broadcast(std::uint32_t x) {
    return _mm_set1_epi32(static_cast<int>(x));
  }
  ZELKA_SCAN_TARGET static vec load(const std::uint32_t* p) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
  }
  ZELKA_SCAN_TARGET static void store(std::uint32_t* p, vec v) {
    _mm_store_si128(reinterpret_cast<__m128i*>(p), v);
  }
  ZELKA_SCAN_TARGET static vec add(vec a, vec b) { return _mm_add_epi32(a, b); }
  ZELKA_SCAN_TARGET static vec mul(vec a, vec b) { return _mm_mullo_epi32(a, b); }
  ZELKA_SCAN_TARGET static vec value(vec s) {
    return _mm_and_si128(_mm_srli_epi32(s, 16), broadcast(0x7FFF));
  }
  ZELKA_SCAN_TARGET static std::uint32_t mask_of(vec lanes_true) {
    return static_cast<std::uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(lanes_true)));
  }
  // Values are below 2^15, so a signed compare serves.
  ZELKA_SCAN_TARGET static std::uint32_t below(vec v, vec bound) {
    return mask_of(_mm_cmpgt_epi32(bound, v));
  }
  ZELKA_SCAN_TARGET static std::uint32_t at_most(vec v, vec limit) {
    return mask_of(_mm_cmpeq_epi32(_mm_min_epu32(v, limit), v));
  }
};

}  // namespace

ZELKA_SCAN_VARIANT(sse41_variant, "sse4.1", sse41_lanes, per_value_classifier<sse41_lanes>);

}  // namespace zelka::scan
