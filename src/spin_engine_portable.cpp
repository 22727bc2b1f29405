// The fast engine's scan in plain C++: 8 lanes that the compiler may vectorise
// for the baseline instruction set. Runs on any CPU.
#include "spin_engine_kernel.h"

namespace zelka::vector_scan {
namespace {

// Offers scan the same operations as avx2_lanes, each a loop over the array. Vectors are passed by
// value, so add, mul and value can change their argument and return it.
struct portable_lanes {
  static constexpr int width = 4;
  static constexpr int unroll = 8;
  struct vec {
    std::uint32_t x[width];
  };
  static vec broadcast(std::uint32_t x) {
    vec r;
    for (std::uint32_t& lane : r.x) lane = x;
    return r;
  }
  static vec load(const std::uint32_t* p) {
    vec r;
    for (int i = 0; i < width; ++i) r.x[i] = p[i];
    return r;
  }
  static void store(std::uint32_t* p, vec v) {
    for (int i = 0; i < width; ++i) p[i] = v.x[i];
  }
  static std::uint32_t block_lane(const vec* states, int index) {
    return block_lane_through_memory<vec, width, unroll>(states, index, store);
  }
  static vec add(vec a, vec b) {
    // Unsigned lanes wrap modulo 2^32, as the generator's state arithmetic needs; signed ones
    // would overflow with undefined behaviour.
    for (int i = 0; i < width; ++i) a.x[i] += b.x[i];
    return a;
  }
  static vec mul(vec a, vec b) {
    for (int i = 0; i < width; ++i) a.x[i] *= b.x[i];
    return a;
  }
  static vec value(vec s) {
    // Bit 31 of the state must not reach the value: 0x80030000 gives 3, not 0x8003.
    for (std::uint32_t& lane : s.x) lane = (lane >> 16) & 0x7FFF;
    return s;
  }
  static std::uint32_t below(vec v, vec bound) {
    std::uint32_t mask = 0;
    // The comparison becomes 0 or 1 and moves to its lane's bit without a branch: lanes 1, 9, 3, 7
    // against 5 give binary 0101.
    for (int i = 0; i < width; ++i) mask |= static_cast<std::uint32_t>(v.x[i] < bound.x[i]) << i;
    return mask;
  }
  static std::uint32_t at_most(vec v, vec limit) {
    std::uint32_t mask = 0;
    // Equality counts, and the compare is unsigned, so lanes of 2^31 and above are ordered
    // correctly.
    for (int i = 0; i < width; ++i) mask |= static_cast<std::uint32_t>(v.x[i] <= limit.x[i]) << i;
    return mask;
  }
};

}  // namespace

scan_result scan_portable(std::uint32_t state, scan_mode m, std::uint64_t max_spins) {
  return scan<portable_lanes>(state, m, max_spins);
}

}  // namespace zelka::vector_scan
