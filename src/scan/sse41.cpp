// The scan on 4 lanes of SSE4.1, classifying 8 values to a vector.
#define ZELKA_SCAN_FEATURES(feature) feature("sse4.1") feature("popcnt")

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
  // value, below and at_most are not needed: the packed classifier below tests
  // the values in 16-bit lanes.
};

// Classifies a block in 16-bit lanes, as the AVX2 variant does; in 128-bit
// vectors the packs keep block order.
class packed_classifier {
 public:
  static constexpr bool keeps_values = true;
  struct packed {
    __m128i v[4];  // values 8k to 8k + 7 in vector k
  };

  ZELKA_SCAN_TARGET explicit packed_classifier(scan_mode m)
      : last_(_mm_set1_epi16(static_cast<short>(m.bound - 1))),
        inverse_(_mm_set1_epi16(static_cast<short>(m.odd_inverse))),
        limit_(_mm_set1_epi16(static_cast<short>(m.odd_limit))),
        even_mask_(_mm_set1_epi16(static_cast<short>(m.even_mask))) {}

  ZELKA_SCAN_TARGET static packed pack(const __m128i* states) {
    const __m128i value_mask = _mm_set1_epi16(0x7FFF);
    packed values;
    ZELKA_SCAN_UNROLL
    for (int k = 0; k < 4; ++k) {
      // The shifted states are below 2^16, so the saturating pack keeps them.
      values.v[k] = _mm_and_si128(_mm_packus_epi32(_mm_srli_epi32(states[2 * k], 16),
                                                   _mm_srli_epi32(states[2 * k + 1], 16)),
                                  value_mask);
    }
    return values;
  }
  ZELKA_SCAN_TARGET static void keep(const packed& values, scan_stream& stream) {
    ZELKA_SCAN_UNROLL
    for (int k = 0; k < 4; ++k)
      _mm_store_si128(reinterpret_cast<__m128i*>(stream.value + 8 * k), values.v[k]);
  }
  ZELKA_SCAN_TARGET static packed kept(const scan_stream& stream) {
    packed values;
    ZELKA_SCAN_UNROLL
    for (int k = 0; k < 4; ++k)
      values.v[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(stream.value + 8 * k));
    return values;
  }

  ZELKA_SCAN_TARGET void operator()(const __m128i*, const packed& values, std::uint64_t& accept,
                                    std::uint64_t& win) const {
    std::uint64_t rejected = 0, multiple = 0;
    ZELKA_SCAN_UNROLL
    for (int q = 0; q < 2; ++q) {
      const __m128i low = values.v[2 * q], high = values.v[2 * q + 1];
      rejected |= std::uint64_t{bits(above(low, last_), above(high, last_))} << (16 * q);
      multiple |= std::uint64_t{bits(multiples(low), multiples(high))} << (16 * q);
    }
    accept = ~rejected & 0xFFFFFFFF;
    win = multiple & accept;
  }

  ZELKA_SCAN_TARGET static void draw_masks(const packed& values, scan_stream& stream) {
    ZELKA_SCAN_UNROLL
    for (int k = 0; k < 2; ++k) {
      // Bound 0 gives -1, above which every value is.
      const __m128i last = _mm_set1_epi16(static_cast<short>(stream.draw_bound[k] - 1));
      std::uint64_t rejected = 0;
      ZELKA_SCAN_UNROLL
      for (int q = 0; q < 2; ++q) {
        rejected |=
            std::uint64_t{bits(above(values.v[2 * q], last), above(values.v[2 * q + 1], last))}
            << (16 * q);
      }
      stream.below[k] = ~rejected & 0xFFFFFFFF;
    }
  }

 private:
  // Lanes above `last`: a signed compare serves, as values and last are below 2^15.
  ZELKA_SCAN_TARGET static __m128i above(__m128i values, __m128i last) {
    return _mm_cmpgt_epi16(values, last);
  }
  // Lanes that are multiples of the divisor, as in the AVX2 variant.
  ZELKA_SCAN_TARGET __m128i multiples(__m128i values) const {
    const __m128i over = _mm_subs_epu16(_mm_mullo_epi16(values, inverse_), limit_);
    return _mm_cmpeq_epi16(_mm_or_si128(over, _mm_and_si128(values, even_mask_)),
                           _mm_setzero_si128());
  }
  // The 16 bits, in block order, of the 16-bit lane results of two packed vectors.
  ZELKA_SCAN_TARGET static std::uint32_t bits(__m128i low, __m128i high) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
  }

  __m128i last_, inverse_, limit_, even_mask_;
};

}  // namespace

ZELKA_SCAN_VARIANT(sse41_variant, "sse4.1", sse41_lanes, packed_classifier);

}  // namespace zelka::scan
