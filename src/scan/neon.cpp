// The scan on 4 lanes of NEON, classifying 8 values to a vector. NEON is part
// of every AArch64 CPU, so the variant needs no features.
#define ZELKA_SCAN_FEATURES(feature)

#include <arm_neon.h>

#include "scan/kernel.h"

namespace zelka::scan {
namespace {

struct neon_lanes {
  using vec = uint32x4_t;
  static constexpr int width = 4;
  // Blocks of 32; the classifier takes 16 (blocks of 64) as well.
  static constexpr int unroll = 8;
  static_assert(unroll == 8 || unroll == 16);
  ZELKA_SCAN_TARGET static vec broadcast(std::uint32_t x) { return vdupq_n_u32(x); }
  ZELKA_SCAN_TARGET static vec load(const std::uint32_t* p) { return vld1q_u32(p); }
  ZELKA_SCAN_TARGET static void store(std::uint32_t* p, vec v) { vst1q_u32(p, v); }
  ZELKA_SCAN_TARGET static std::uint32_t block_lane(const vec* states, int index) {
    return block_lane_through_memory<vec, width, unroll>(states, index, store);
  }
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
  ZELKA_SCAN_TARGET explicit packed_classifier(scan_mode m)
      : bound_(vdupq_n_u16(static_cast<std::uint16_t>(m.bound))),
        inverse_(vdupq_n_u16(m.odd_inverse)),
        limit_(vdupq_n_u16(m.odd_limit)),
        even_mask_(vdupq_n_u16(m.even_mask)),
        value_mask_(vdupq_n_u16(0x7FFF)),
        bit_weights_(vld1q_u8(bit_weight)) {}

  ZELKA_SCAN_TARGET void operator()(const uint32x4_t* states, std::uint64_t& accept,
                                    std::uint64_t& win) const {
    // 16 values to a vector of bytes; in a block of 32 the last two stay zero.
    uint8x16_t accepted[4] = {vdupq_n_u8(0), vdupq_n_u8(0), vdupq_n_u8(0), vdupq_n_u8(0)};
    uint8x16_t won[4] = {vdupq_n_u8(0), vdupq_n_u8(0), vdupq_n_u8(0), vdupq_n_u8(0)};
    for (int group = 0; group < neon_lanes::unroll / 4; ++group) {
      uint16x8_t a[2];
      uint16x8_t w[2];
      for (int half = 0; half < 2; ++half) {
        const uint32x4_t* pair = states + 4 * group + 2 * half;
        // The odd 16-bit lanes are the states' high halves, in block order.
        uint16x8_t high =
            vuzp2q_u16(vreinterpretq_u16_u32(pair[0]), vreinterpretq_u16_u32(pair[1]));
        uint16x8_t value = vandq_u16(high, value_mask_);
        a[half] = vcltq_u16(value, bound_);
        w[half] = vandq_u16(a[half], vcleq_u16(vmulq_u16(value, inverse_), limit_));
        w[half] = vbicq_u16(w[half], vtstq_u16(value, even_mask_));
      }
      // The even bytes hold the lanes' results, in block order.
      accepted[group] = vuzp1q_u8(vreinterpretq_u8_u16(a[0]), vreinterpretq_u8_u16(a[1]));
      won[group] = vuzp1q_u8(vreinterpretq_u8_u16(w[0]), vreinterpretq_u8_u16(w[1]));
    }
    accept = mask_of(accepted);
    win = mask_of(won);
  }

 private:
  // Bit i of the result is set when byte i % 16 of vector i / 16 is all ones.
  ZELKA_SCAN_TARGET std::uint64_t mask_of(const uint8x16_t (&lanes_true)[4]) const {
    uint8x16_t bits[4];
    for (int i = 0; i < 4; ++i) bits[i] = vandq_u8(lanes_true[i], bit_weights_);
    // Each pairwise sum halves the bytes; the last leaves a byte per 8 values.
    uint8x16_t fours = vpaddq_u8(vpaddq_u8(bits[0], bits[1]), vpaddq_u8(bits[2], bits[3]));
    return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(fours, fours)), 0);
  }

  static constexpr std::uint8_t bit_weight[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                                  1, 2, 4, 8, 16, 32, 64, 128};

  uint16x8_t bound_, inverse_, limit_, even_mask_, value_mask_;
  uint8x16_t bit_weights_;
};

ZELKA_SCAN_TARGET scan_result scan_neon(std::uint32_t state, scan_mode m, std::uint64_t max_spins) {
  return scan<neon_lanes, packed_classifier>(state, m, max_spins);
}

}  // namespace

ZELKA_SCAN_VARIANT(neon_variant, "neon", scan_neon);

}  // namespace zelka::scan
