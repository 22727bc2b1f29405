// The scan on 4 lanes of NEON, classifying 8 values to a vector. NEON is part
// of every AArch64 CPU, so the variant needs no features.
#define ZELKA_SCAN_FEATURES(feature)

#include <arm_neon.h>

#include "scan/kernel.h"

namespace zelka::scan {
namespace {

struct neon_lanes : in_block_order<neon_lanes> {
  using vec = uint32x4_t;
  static constexpr int width = 4;
  static constexpr int unroll = 8;
  ZELKA_SCAN_TARGET static vec broadcast(std::uint32_t x) { return vdupq_n_u32(x); }
  ZELKA_SCAN_TARGET static vec load(const std::uint32_t* p) { return vld1q_u32(p); }
  ZELKA_SCAN_TARGET static void store(std::uint32_t* p, vec v) { vst1q_u32(p, v); }
  ZELKA_SCAN_TARGET static vec add(vec a, vec b) { return vaddq_u32(a, b); }
  ZELKA_SCAN_TARGET static vec mul(vec a, vec b) { return vmulq_u32(a, b); }
  // value, below and at_most are not needed: the packed classifier below tests
  // the values in 16-bit lanes.
};

// Classifies a block in 16-bit lanes: the values fit 15 bits, so one vector
// holds the values of two vectors of states, and the win test is a 16-bit
// multiply by the divisor's inverse. The lanes' all-ones or zero results are
// narrowed to bytes, weighted by their bit and summed pairwise into the masks.
class packed_classifier {
 public:
  static constexpr bool keeps_values = true;
  struct packed {
    uint16x8_t v[4];  // values 8k to 8k + 7 in vector k
  };

  ZELKA_SCAN_TARGET explicit packed_classifier(scan_mode m)
      : bound_(vdupq_n_u16(static_cast<std::uint16_t>(m.bound))),
        inverse_(vdupq_n_u16(m.odd_inverse)),
        limit_(vdupq_n_u16(m.odd_limit)),
        even_mask_(vdupq_n_u16(m.even_mask)) {}

  ZELKA_SCAN_TARGET static packed pack(const uint32x4_t* states) {
    const uint16x8_t value_mask = vdupq_n_u16(0x7FFF);
    packed values;
    ZELKA_SCAN_UNROLL
    for (int k = 0; k < 4; ++k) {
      // The odd 16-bit lanes are the states' high halves, in block order.
      values.v[k] = vandq_u16(vuzp2q_u16(vreinterpretq_u16_u32(states[2 * k]),
                                         vreinterpretq_u16_u32(states[2 * k + 1])),
                              value_mask);
    }
    return values;
  }
  ZELKA_SCAN_TARGET static void keep(const packed& values, scan_stream& stream) {
    ZELKA_SCAN_UNROLL
    for (int k = 0; k < 4; ++k) vst1q_u16(stream.value + 8 * k, values.v[k]);
  }
  ZELKA_SCAN_TARGET static packed kept(const scan_stream& stream) {
    packed values;
    ZELKA_SCAN_UNROLL
    for (int k = 0; k < 4; ++k) values.v[k] = vld1q_u16(stream.value + 8 * k);
    return values;
  }

  ZELKA_SCAN_TARGET void operator()(const uint32x4_t*, const packed& values, std::uint64_t& accept,
                                    std::uint64_t& win) const {
    uint16x8_t accepted[4], won[4];
    ZELKA_SCAN_UNROLL
    for (int k = 0; k < 4; ++k) {
      accepted[k] = vcltq_u16(values.v[k], bound_);
      uint16x8_t multiple = vcleq_u16(vmulq_u16(values.v[k], inverse_), limit_);
      won[k] = vbicq_u16(vandq_u16(accepted[k], multiple), vtstq_u16(values.v[k], even_mask_));
    }
    accept = bits(accepted);
    win = bits(won);
  }

  ZELKA_SCAN_TARGET static void draw_masks(const packed& values, scan_stream& stream) {
    ZELKA_SCAN_UNROLL
    for (int k = 0; k < 2; ++k) {
      // Bound 0 leaves every value out; 32768 fits 16 bits.
      const uint16x8_t bound = vdupq_n_u16(static_cast<std::uint16_t>(stream.draw_bound[k]));
      uint16x8_t below[4];
      ZELKA_SCAN_UNROLL
      for (int q = 0; q < 4; ++q) below[q] = vcltq_u16(values.v[q], bound);
      stream.below[k] = bits(below);
    }
  }

 private:
  // Bit i is set when 16-bit lane i % 8 of vector i / 8 is all ones.
  ZELKA_SCAN_TARGET static std::uint32_t bits(const uint16x8_t (&lanes_true)[4]) {
    const uint8x16_t weights = vld1q_u8(bit_weight);
    // Bytes in block order: values 0 to 15, then 16 to 31.
    uint8x16_t low =
        vandq_u8(vcombine_u8(vmovn_u16(lanes_true[0]), vmovn_u16(lanes_true[1])), weights);
    uint8x16_t high =
        vandq_u8(vcombine_u8(vmovn_u16(lanes_true[2]), vmovn_u16(lanes_true[3])), weights);
    // Each pairwise sum halves the bytes; the third leaves a byte per 8 values.
    uint8x16_t sums = vpaddq_u8(low, high);
    sums = vpaddq_u8(sums, sums);
    sums = vpaddq_u8(sums, sums);
    return vgetq_lane_u32(vreinterpretq_u32_u8(sums), 0);
  }

  static constexpr std::uint8_t bit_weight[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                                  1, 2, 4, 8, 16, 32, 64, 128};

  uint16x8_t bound_, inverse_, limit_, even_mask_;
};

}  // namespace

ZELKA_SCAN_VARIANT(neon_variant, "neon", neon_lanes, packed_classifier);

}  // namespace zelka::scan
