// The scan in plain C++: 4 lanes that the compiler may vectorise for the
// baseline instruction set. Runs on any CPU.
#define ZELKA_SCAN_FEATURES(feature)

#include "scan/kernel.h"

namespace zelka::scan {
namespace {

struct portable_lanes : in_block_order<portable_lanes> {
  static constexpr int width = 4;
  static constexpr int unroll = 8;
  struct vec {
    std::uint32_t x[width];
  };
  ZELKA_SCAN_TARGET static vec broadcast(std::uint32_t x) {
    vec r;
    for (std::uint32_t& lane : r.x) lane = x;
    return r;
  }
  ZELKA_SCAN_TARGET static vec load(const std::uint32_t* p) {
    vec r;
    for (int i = 0; i < width; ++i) r.x[i] = p[i];
    return r;
  }
  ZELKA_SCAN_TARGET static void store(std::uint32_t* p, vec v) {
    for (int i = 0; i < width; ++i) p[i] = v.x[i];
  }
  ZELKA_SCAN_TARGET static vec add(vec a, vec b) {
    for (int i = 0; i < width; ++i) a.x[i] += b.x[i];
    return a;
  }
  // Products wrap to their low 32 bits, which the divisibility test described at scan_mode needs.
  // For divisor 37 the multiplier is 116080198: value 74 gives 60 after the wrap, which is below
  // the multiplier, so 74 is a multiple.
  ZELKA_SCAN_TARGET static vec mul(vec a, vec b) {
    for (int i = 0; i < width; ++i) a.x[i] *= b.x[i];
    return a;
  }
  // The value is bits 16 to 30 of the state. The mask drops bit 31, so state 0x80050000 gives 5,
  // not 0x8005.
  ZELKA_SCAN_TARGET static vec value(vec s) {
    for (std::uint32_t& lane : s.x) lane = (lane >> 16) & 0x7FFF;
    return s;
  }
  // Lane i sets bit i: values 5, 40, 7, 90 against bound 10 give 0b0101. A bound of 0 sets no bit.
  ZELKA_SCAN_TARGET static std::uint32_t below(vec v, vec bound) {
    std::uint32_t mask = 0;
    for (int i = 0; i < width; ++i) mask |= static_cast<std::uint32_t>(v.x[i] < bound.x[i]) << i;
    return mask;
  }
  // Unlike below, the limit itself passes, so a limit of 0 still marks value 0.
  ZELKA_SCAN_TARGET static std::uint32_t at_most(vec v, vec limit) {
    std::uint32_t mask = 0;
    for (int i = 0; i < width; ++i) mask |= static_cast<std::uint32_t>(v.x[i] <= limit.x[i]) << i;
    return mask;
  }
};

}  // namespace

ZELKA_SCAN_VARIANT(portable_variant, "portable", portable_lanes,
                   per_value_classifier<portable_lanes>);

}  // namespace zelka::scan
