// The scan on 8 lanes of AVX2, classifying 16 values to a vector.
#define ZELKA_SCAN_FEATURES(feature) feature("avx2") feature("bmi") feature("popcnt")

#include <immintrin.h>

#include "scan/kernel.h"

namespace zelka::scan {
namespace {

// AVX2 packs and shuffles within each 128-bit half of a vector, so the lanes
// do not hold the block in order: packing the values of two vectors of states
// into 16-bit lanes, then the compare results of two such vectors into bytes,
// gives the block's values in order, as a movemask reads them. Of the four
// vectors of each 32 values, vector v holds values 4v to 4v + 3 in its low half
// and 16 + 4v to 16 + 4v + 3 in its high half.
struct avx2_lanes {
  using vec = __m256i;
  static constexpr int width = 8;
  static constexpr int unroll = 8;
  static constexpr int step(int lane) {
    const int u = lane / width, i = lane % width;
    return 32 * (u / 4) + 4 * (u % 4) + i + (i >= 4 ? 12 : 0);
  }
  ZELKA_SCAN_TARGET static vec broadcast(std::uint32_t x) {
    return _mm256_set1_epi32(static_cast<int>(x));
  }
  ZELKA_SCAN_TARGET static vec load(const std::uint32_t* p) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
  }
  ZELKA_SCAN_TARGET static void store(std::uint32_t* p, vec v) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(p), v);
  }
  // Each 32 values: the halves of vectors 0 and 1 are values 0-7 and 16-23,
  // those of vectors 2 and 3 values 8-15 and 24-31.
  ZELKA_SCAN_TARGET static void store_block(std::uint32_t* out, const vec* states) {
    ZELKA_SCAN_UNROLL
    for (int g = 0; g < 2; ++g, out += 32, states += 4) {
      store(out, _mm256_permute2x128_si256(states[0], states[1], 0x20));
      store(out + 8, _mm256_permute2x128_si256(states[2], states[3], 0x20));
      store(out + 16, _mm256_permute2x128_si256(states[0], states[1], 0x31));
      store(out + 24, _mm256_permute2x128_si256(states[2], states[3], 0x31));
    }
  }
  ZELKA_SCAN_TARGET static void load_block(vec* states, const std::uint32_t* in) {
    ZELKA_SCAN_UNROLL
    for (int g = 0; g < 2; ++g, in += 32, states += 4) {
      const vec v0_7 = load(in), v8_15 = load(in + 8), v16_23 = load(in + 16),
                v24_31 = load(in + 24);
      states[0] = _mm256_permute2x128_si256(v0_7, v16_23, 0x20);
      states[1] = _mm256_permute2x128_si256(v0_7, v16_23, 0x31);
      states[2] = _mm256_permute2x128_si256(v8_15, v24_31, 0x20);
      states[3] = _mm256_permute2x128_si256(v8_15, v24_31, 0x31);
    }
  }
  ZELKA_SCAN_TARGET static vec add(vec a, vec b) { return _mm256_add_epi32(a, b); }
  ZELKA_SCAN_TARGET static vec mul(vec a, vec b) { return _mm256_mullo_epi32(a, b); }
};

// Classifies a block in 16-bit lanes, as the AVX-512 variant does: the values
// fit 15 bits, so one vector holds the values of two vectors of states, and the
// win test is a 16-bit multiply by the divisor's inverse. The compare results
// of two vectors pack into one vector of bytes, one movemask for 32 values.
class packed_classifier {
 public:
  // Vector 2q holds values 32q + 0-7 and 32q + 16-23 (a half each), vector
  // 2q + 1 values 32q + 8-15 and 32q + 24-31.
  static constexpr bool keeps_values = true;
  struct packed {
    __m256i v[4];
  };

  ZELKA_SCAN_TARGET explicit packed_classifier(scan_mode m)
      : last_(_mm256_set1_epi16(static_cast<short>(m.bound - 1))),
        inverse_(_mm256_set1_epi16(static_cast<short>(m.odd_inverse))),
        limit_(_mm256_set1_epi16(static_cast<short>(m.odd_limit))),
        even_mask_(_mm256_set1_epi16(static_cast<short>(m.even_mask))) {}

  ZELKA_SCAN_TARGET static packed pack(const __m256i* states) {
    const __m256i value_mask = _mm256_set1_epi16(0x7FFF);
    packed values;
    ZELKA_SCAN_UNROLL
    for (int k = 0; k < 4; ++k) {
      // The shifted states are below 2^16, so the saturating pack keeps them.
      values.v[k] = _mm256_and_si256(_mm256_packus_epi32(_mm256_srli_epi32(states[2 * k], 16),
                                                         _mm256_srli_epi32(states[2 * k + 1], 16)),
                                     value_mask);
    }
    return values;
  }
  ZELKA_SCAN_TARGET static void keep(const packed& values, scan_stream& stream) {
    ZELKA_SCAN_UNROLL
    for (int k = 0; k < 4; ++k)
      _mm256_store_si256(reinterpret_cast<__m256i*>(stream.value + 16 * k), values.v[k]);
  }
  ZELKA_SCAN_TARGET static packed kept(const scan_stream& stream) {
    packed values;
    ZELKA_SCAN_UNROLL
    for (int k = 0; k < 4; ++k)
      values.v[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(stream.value + 16 * k));
    return values;
  }

  ZELKA_SCAN_TARGET void operator()(const __m256i*, const packed& values, std::uint64_t& accept,
                                    std::uint64_t& win) const {
    std::uint64_t rejected = 0, multiple = 0;
    ZELKA_SCAN_UNROLL
    for (int q = 0; q < 2; ++q) {
      const __m256i low = values.v[2 * q], high = values.v[2 * q + 1];
      rejected |= std::uint64_t{bits(above(low, last_), above(high, last_))} << (32 * q);
      multiple |= std::uint64_t{bits(multiples(low), multiples(high))} << (32 * q);
    }
    accept = ~rejected;
    win = multiple & accept;
  }

  ZELKA_SCAN_TARGET static void draw_masks(const packed& values, scan_stream& stream) {
    ZELKA_SCAN_UNROLL
    for (int k = 0; k < 2; ++k) {
      // Bound 0 gives -1, above which every value is.
      const __m256i last = _mm256_set1_epi16(static_cast<short>(stream.draw_bound[k] - 1));
      std::uint64_t rejected = 0;
      ZELKA_SCAN_UNROLL
      for (int q = 0; q < 2; ++q) {
        rejected |=
            std::uint64_t{bits(above(values.v[2 * q], last), above(values.v[2 * q + 1], last))}
            << (32 * q);
      }
      stream.below[k] = ~rejected;
    }
  }

 private:
  // Lanes above `last`: a signed compare serves, as values and last are below 2^15.
  ZELKA_SCAN_TARGET static __m256i above(__m256i values, __m256i last) {
    return _mm256_cmpgt_epi16(values, last);
  }
  // Lanes that are multiples of the divisor: value * odd_inverse <= odd_limit
  // and value & even_mask == 0, tested together as a zero.
  ZELKA_SCAN_TARGET __m256i multiples(__m256i values) const {
    const __m256i over = _mm256_subs_epu16(_mm256_mullo_epi16(values, inverse_), limit_);
    return _mm256_cmpeq_epi16(_mm256_or_si256(over, _mm256_and_si256(values, even_mask_)),
                              _mm256_setzero_si256());
  }
  // The 32 bits, in block order, of the 16-bit lane results of two packed vectors.
  ZELKA_SCAN_TARGET static std::uint32_t bits(__m256i low, __m256i high) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(low, high)));
  }

  __m256i last_, inverse_, limit_, even_mask_;
};

}  // namespace

ZELKA_SCAN_VARIANT(avx2_variant, "avx2", avx2_lanes, packed_classifier);

}  // namespace zelka::scan
