// The scan on 16 lanes of AVX-512, classifying 32 values to a vector.
// avx512vl because sanitizer builds clear their shadow memory with its 128-bit
// forms; every CPU with avx512bw has it.
#define ZELKA_SCAN_FEATURES(feature) \
  feature("avx512f") feature("avx512bw") feature("avx512vl") feature("bmi") feature("popcnt")

// GCC 12 warns of uninitialised variables inside its own AVX-512 headers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

#include "scan/kernel.h"

namespace zelka::scan {
namespace {

struct avx512_lanes : in_block_order<avx512_lanes> {
  using vec = __m512i;
  static constexpr int width = 16;
  static constexpr int unroll = 4;
  ZELKA_SCAN_TARGET static vec broadcast(std::uint32_t x) {
    return _mm512_set1_epi32(static_cast<int>(x));
  }
  ZELKA_SCAN_TARGET static vec load(const std::uint32_t* p) { return _mm512_load_si512(p); }
  ZELKA_SCAN_TARGET static void store(std::uint32_t* p, vec v) { _mm512_store_si512(p, v); }
  ZELKA_SCAN_TARGET static vec add(vec a, vec b) { return _mm512_add_epi32(a, b); }
  ZELKA_SCAN_TARGET static vec mul(vec a, vec b) { return _mm512_mullo_epi32(a, b); }
  // value, below and at_most are not needed: the packed classifier below tests
  // the values in 16-bit lanes.
};

// Classifies a block in 16-bit lanes: the values fit 15 bits, so one vector
// holds the values of two vectors of states, and the win test is a 16-bit
// multiply by the divisor's inverse.
class packed_classifier {
 public:
  static constexpr bool keeps_values = true;
  struct packed {
    __m512i v[2];  // values 0 to 31, then 32 to 63
  };

  ZELKA_SCAN_TARGET explicit packed_classifier(scan_mode m)
      : bound_(_mm512_set1_epi16(static_cast<short>(m.bound))),
        inverse_(_mm512_set1_epi16(static_cast<short>(m.odd_inverse))),
        limit_(_mm512_set1_epi16(static_cast<short>(m.odd_limit))),
        even_mask_(_mm512_set1_epi16(static_cast<short>(m.even_mask))) {}

  // Word i of a packed vector is the high half of state i of the first vector
  // of a pair for i < 16, of state i - 16 of the second otherwise: block order
  // is kept.
  ZELKA_SCAN_TARGET static packed pack(const __m512i* states) {
    static constexpr std::uint16_t high_half_index[32] = {
        1,  3,  5,  7,  9,  11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31,
        33, 35, 37, 39, 41, 43, 45, 47, 49, 51, 53, 55, 57, 59, 61, 63};
    const __m512i high_halves = _mm512_loadu_si512(high_half_index);
    const __m512i value_mask = _mm512_set1_epi16(0x7FFF);
    packed values;
    ZELKA_SCAN_UNROLL
    for (int pair = 0; pair < 2; ++pair) {
      values.v[pair] = _mm512_and_si512(
          _mm512_permutex2var_epi16(states[2 * pair], high_halves, states[2 * pair + 1]),
          value_mask);
    }
    return values;
  }
  ZELKA_SCAN_TARGET static void keep(const packed& values, scan_stream& stream) {
    _mm512_store_si512(stream.value, values.v[0]);
    _mm512_store_si512(stream.value + 32, values.v[1]);
  }
  ZELKA_SCAN_TARGET static packed kept(const scan_stream& stream) {
    return {{_mm512_load_si512(stream.value), _mm512_load_si512(stream.value + 32)}};
  }

  ZELKA_SCAN_TARGET void operator()(const __m512i*, const packed& values, std::uint64_t& accept,
                                    std::uint64_t& win) const {
    accept = 0;
    win = 0;
    ZELKA_SCAN_UNROLL
    for (int pair = 0; pair < 2; ++pair) {
      const __m512i value = values.v[pair];
      __mmask32 a = _mm512_cmplt_epu16_mask(value, bound_);
      __mmask32 w = _mm512_mask_cmple_epu16_mask(a, _mm512_mullo_epi16(value, inverse_), limit_);
      w = _mm512_mask_testn_epi16_mask(w, value, even_mask_);
      accept |= std::uint64_t{a} << (32 * pair);
      win |= std::uint64_t{w} << (32 * pair);
    }
  }

  ZELKA_SCAN_TARGET static void draw_masks(const packed& values, scan_stream& stream) {
    ZELKA_SCAN_UNROLL
    for (int k = 0; k < 2; ++k) {
      const __m512i bound = _mm512_set1_epi16(static_cast<short>(stream.draw_bound[k]));
      stream.below[k] = std::uint64_t{_mm512_cmplt_epu16_mask(values.v[0], bound)} |
                        std::uint64_t{_mm512_cmplt_epu16_mask(values.v[1], bound)} << 32;
    }
  }

 private:
  __m512i bound_, inverse_, limit_, even_mask_;
};

}  // namespace

ZELKA_SCAN_VARIANT(avx512_variant, "avx512", avx512_lanes, packed_classifier);

}  // namespace zelka::scan
