// The scan, written once over a lane type and built once per instruction set.
// Include only from the variant files of this folder, after defining
// ZELKA_SCAN_FEATURES(feature) as the list of the variant's CPU features, each
// as feature("name") (none for the portable variant). Every function here takes
// ZELKA_SCAN_TARGET, the target made of that list; the rest of the file, the
// features' run-time check included, is built for the baseline CPU. Everything
// has internal linkage, so each variant keeps its own copy.
#pragma once

#include <cstdint>
#include <iterator>

#include "generator_constants.h"
#include "scan/scan.h"

#ifndef ZELKA_SCAN_FEATURES
#error "define ZELKA_SCAN_FEATURES before including scan/kernel.h"
#endif

// "sse2", which every x86-64 CPU has, starts the target so that each feature
// brings its own comma.
#define ZELKA_SCAN_TARGET_ITEM(name) "," name
#define ZELKA_SCAN_NAME_ITEM(name) name,
#if defined(__x86_64__)
#define ZELKA_SCAN_TARGET \
  __attribute__((target("sse2" ZELKA_SCAN_FEATURES(ZELKA_SCAN_TARGET_ITEM))))
#else
#define ZELKA_SCAN_TARGET  // elsewhere only the portable variant is built
#endif

namespace zelka::scan {
namespace {

// The affine maps that take a state 1, 2, ... n steps ahead, and n steps ahead.
template <int n>
struct lane_offsets {
  std::uint32_t a[n];
  std::uint32_t c[n];
  std::uint32_t jump_a;
  std::uint32_t jump_c;
};

template <int n>
constexpr lane_offsets<n> make_lane_offsets() {
  lane_offsets<n> table{};
  std::uint32_t a = 1, c = 0;
  for (int i = 0; i < n; ++i) {
    a *= lcg_multiplier;
    c = c * lcg_multiplier + lcg_increment;
    table.a[i] = a;
    table.c[i] = c;
  }
  table.jump_a = a;
  table.jump_c = c;
  return table;
}

// A popcnt instruction where the variant has it, else a library call.
ZELKA_SCAN_TARGET inline int count_bits(std::uint64_t x) {
  return __builtin_popcountll(x);
}

// Returns state `index` of a block through memory. A wide store followed at once
// by a narrow load of part of it can stall; lanes that can pick a lane in
// registers do so instead.
template <class vec, int width, int unroll>
ZELKA_SCAN_TARGET std::uint32_t block_lane_through_memory(const vec* states, int index,
                                                          void (*store)(std::uint32_t*, vec)) {
  std::uint32_t block_states[width * unroll];
  for (int u = 0; u < unroll; ++u) store(block_states + u * width, states[u]);
  return block_states[index];
}

// Returns the index of the n-th set bit of mask, counting from 1.
// REQUIRES: mask has at least n bits set.
ZELKA_SCAN_TARGET inline int nth_set_bit(std::uint64_t mask, std::uint64_t n) {
  for (std::uint64_t i = 1; i < n; ++i) mask &= mask - 1;
  return __builtin_ctzll(mask);
}

// `lanes` holds `width` generator states at once, and `unroll` such vectors make
// a block of at most 64 values. It provides: broadcast, load, store, add, mul
// (low 32 bits) and block_lane (state i of a block); for the classifier below
// also value (the 15-bit value of each state), below (bitmask of lanes under a
// bound) and at_most (bitmask of lanes at or under a limit, unsigned).
//
// Classifies a block one 32-bit value at a time: bit i of `accept` is set when
// value i of the block is a spin, bit i of `win` when it is also a win.
template <class lanes>
class per_value_classifier {
 public:
  using vec = typename lanes::vec;

  ZELKA_SCAN_TARGET explicit per_value_classifier(scan_mode m)
      : bound_(lanes::broadcast(m.bound)),
        win_multiplier_(lanes::broadcast(m.win_multiplier)),
        win_limit_(lanes::broadcast(m.win_multiplier - 1)) {}

  ZELKA_SCAN_TARGET void operator()(const vec* states, std::uint64_t& accept,
                                    std::uint64_t& win) const {
    accept = 0;
    win = 0;
    for (int u = 0; u < lanes::unroll; ++u) {
      vec value = lanes::value(states[u]);
      std::uint64_t a = lanes::below(value, bound_);
      std::uint64_t w = a & lanes::at_most(lanes::mul(value, win_multiplier_), win_limit_);
      accept |= a << (u * lanes::width);
      win |= w << (u * lanes::width);
    }
  }

 private:
  vec bound_;
  vec win_multiplier_;
  vec win_limit_;
};

// The scan keeps a block of consecutive states and jumps every lane a whole
// block at a time, so the lanes are independent, unlike the one-step chain of
// the generator. A value is a spin when it is below the bound and a win when it
// is also a multiple of the divisor. A block's masks fit one 64-bit word each:
// its spins are a popcount, and a block with a win or the spin limit in it is
// resolved with a count of trailing zeros and a popcount, without a loop.
template <class lanes, class classifier = per_value_classifier<lanes>>
ZELKA_SCAN_TARGET inline scan_result scan(std::uint32_t state, scan_mode m,
                                          std::uint64_t max_spins) {
  using vec = typename lanes::vec;
  constexpr int width = lanes::width;
  constexpr int unroll = lanes::unroll;
  constexpr int block = width * unroll;
  static_assert(block <= 64);
  static constexpr lane_offsets<block> offsets = make_lane_offsets<block>();

  vec states[unroll];
  const vec start = lanes::broadcast(state);
  for (int u = 0; u < unroll; ++u) {
    states[u] = lanes::add(lanes::mul(start, lanes::load(offsets.a + u * width)),
                           lanes::load(offsets.c + u * width));
  }
  const vec jump_a = lanes::broadcast(offsets.jump_a);
  const vec jump_c = lanes::broadcast(offsets.jump_c);
  const classifier classify(m);

  std::uint64_t spins = 0;
  std::uint64_t steps = 0;
  for (;;) {
    std::uint64_t accept;
    std::uint64_t win;
    classify(states, accept, win);
    auto accepted = static_cast<std::uint64_t>(count_bits(accept));
    if (win == 0 && spins + accepted < max_spins) {
      spins += accepted;
      steps += block;
      for (int u = 0; u < unroll; ++u)
        states[u] = lanes::add(lanes::mul(states[u], jump_a), jump_c);
      continue;
    }
    if (win != 0) {
      int first = __builtin_ctzll(win);
      auto upto =
          static_cast<std::uint64_t>(count_bits(accept & (~std::uint64_t{0} >> (63 - first))));
      if (spins + upto <= max_spins) {
        return {spins + upto, steps + first + 1, lanes::block_lane(states, first), true};
      }
    }
    int last = nth_set_bit(accept, max_spins - spins);
    return {max_spins, steps + last + 1, lanes::block_lane(states, last), false};
  }
}

}  // namespace
}  // namespace zelka::scan

// Defines `variable`, the variant called `name` whose scan is `function`, with
// the features of ZELKA_SCAN_FEATURES. The list ends in a null so that it is
// never empty.
#define ZELKA_SCAN_VARIANT(variable, name, function)                                              \
  namespace {                                                                                     \
  constexpr const char* variant_features[] = {ZELKA_SCAN_FEATURES(ZELKA_SCAN_NAME_ITEM) nullptr}; \
  }                                                                                               \
  const scan_variant variable {                                                                   \
    name, function, {                                                                             \
      variant_features, std::size(variant_features) - 1                                           \
    }                                                                                             \
  }
