// Engines layer: the scan, written once over a lane type and built once per
// instruction set. Include only from the variant files of this folder, after
// defining ZELKA_SCAN_FEATURES(feature) as the list of the variant's CPU
// features, each as feature("name") (none for the portable variant). Every
// function here takes ZELKA_SCAN_TARGET, the target made of that list; the rest
// of the file, the features' run-time check included, is built for the baseline
// CPU. Everything has internal linkage, so each variant keeps its own copy.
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

// Every loop over a block's vectors is unrolled early, so that the compiler
// keeps the vectors in registers instead of an array on the stack (and does not
// turn a copy of them into a memcpy of 16-byte halves, which stalls store
// forwarding).
#define ZELKA_SCAN_UNROLL _Pragma("GCC unroll 16")

namespace zelka::scan {
namespace {

// `lanes` holds `width` generator states at once, and `unroll` such vectors make
// a block of at most 64 values. It provides: broadcast, load, store (at an
// address aligned to the vector), add, mul (low 32 bits); step(lane), the value
// of the block that lane `lane` holds (lane i of vector u is lane u * width +
// i); and store_block and load_block, which move a block between its vectors
// and the stream's states in value order. For the per-value classifier below it
// also provides value (the 15-bit value of each state), below (bitmask of lanes
// under a bound) and at_most (bitmask of lanes at or under a limit, unsigned).
//
// Lanes that hold the values in order take step, store_block and load_block
// from here.
template <class lanes>
struct in_block_order {
  static constexpr int step(int lane) { return lane; }
  template <class vec>
  ZELKA_SCAN_TARGET static void store_block(std::uint32_t* out, const vec* states) {
    ZELKA_SCAN_UNROLL
    for (int u = 0; u < lanes::unroll; ++u) lanes::store(out + u * lanes::width, states[u]);
  }
  template <class vec>
  ZELKA_SCAN_TARGET static void load_block(vec* states, const std::uint32_t* in) {
    ZELKA_SCAN_UNROLL
    for (int u = 0; u < lanes::unroll; ++u) states[u] = lanes::load(in + u * lanes::width);
  }
};

// For each lane, the affine map that takes the state before a block to the
// lane's state, and the map that takes every lane a whole block ahead.
template <int n>
struct lane_offsets {
  alignas(64) std::uint32_t a[n];
  alignas(64) std::uint32_t c[n];
  std::uint32_t jump_a;
  std::uint32_t jump_c;
};

template <class lanes, int n = lanes::width* lanes::unroll>
constexpr lane_offsets<n> make_lane_offsets() {
  std::uint32_t a[n], c[n];
  std::uint32_t power_a = 1, power_c = 0;
  for (int i = 0; i < n; ++i) {
    power_a *= lcg_multiplier;
    power_c = power_c * lcg_multiplier + lcg_increment;
    a[i] = power_a;
    c[i] = power_c;
  }
  lane_offsets<n> table{};
  for (int lane = 0; lane < n; ++lane) {
    table.a[lane] = a[lanes::step(lane)];
    table.c[lane] = c[lanes::step(lane)];
  }
  table.jump_a = power_a;
  table.jump_c = power_c;
  return table;
}

// A popcnt instruction where the variant has it, else a library call.
ZELKA_SCAN_TARGET inline int count_bits(std::uint64_t x) {
  return __builtin_popcountll(x);
}

// Returns the index of the n-th set bit of mask, counting from 1.
// REQUIRES: mask has at least n bits set.
ZELKA_SCAN_TARGET inline int nth_set_bit(std::uint64_t mask, std::uint64_t n) {
  for (std::uint64_t i = 1; i < n; ++i) mask &= mask - 1;
  return __builtin_ctzll(mask);
}

// A classifier is built from a mode and tests a block's values, which it first
// takes from the states in its own form (`packed`, made by pack). One that
// keeps_values stores them in the stream (keep) and loads them back (kept), so
// that a scan that begins in the stream's block need not load the states. Its
// operator(), given the block's states (not loaded where it keeps values) and
// values, sets bit i of `accept` when value i of the block is a spin, and bit i
// of `win` when it is also a win; draw_masks fills in the stream's masks of
// candidates for its draw bounds.
//
// This one tests the values one 32-bit lane each, taking them from the states
// as it goes: it packs and keeps nothing.
template <class lanes>
class per_value_classifier {
 public:
  using vec = typename lanes::vec;
  struct packed {};
  static constexpr bool keeps_values = false;

  ZELKA_SCAN_TARGET explicit per_value_classifier(scan_mode m)
      : bound_(lanes::broadcast(m.bound)),
        win_multiplier_(lanes::broadcast(m.win_multiplier)),
        win_limit_(lanes::broadcast(m.win_multiplier - 1)) {}

  ZELKA_SCAN_TARGET static packed pack(const vec*) { return {}; }
  ZELKA_SCAN_TARGET static void keep(const packed&, scan_stream&) {}
  ZELKA_SCAN_TARGET static packed kept(const scan_stream&) { return {}; }

  ZELKA_SCAN_TARGET void operator()(const vec* states, const packed&, std::uint64_t& accept,
                                    std::uint64_t& win) const {
    accept = 0;
    win = 0;
    ZELKA_SCAN_UNROLL
    for (int u = 0; u < lanes::unroll; ++u) {
      const vec value = lanes::value(states[u]);
      std::uint64_t a = lanes::below(value, bound_);
      std::uint64_t w = a & lanes::at_most(lanes::mul(value, win_multiplier_), win_limit_);
      accept |= a << (u * lanes::width);
      win |= w << (u * lanes::width);
    }
  }

  // Leaves every value a candidate: the draws test the stream's states one by
  // one, which for a draw's few values costs less than masks in 32-bit lanes.
  ZELKA_SCAN_TARGET static void draw_masks(const packed&, scan_stream& stream) {
    stream.below[0] = stream.below[1] = ~std::uint64_t{0} >> (64 - lanes::width * lanes::unroll);
  }

 private:
  vec bound_;
  vec win_multiplier_;
  vec win_limit_;
};

// Sets `states` to the block that follows generator state `before`.
template <class lanes>
ZELKA_SCAN_TARGET inline void start_block(typename lanes::vec* states, std::uint32_t before) {
  static constexpr auto offsets = make_lane_offsets<lanes>();
  const typename lanes::vec start = lanes::broadcast(before);
  ZELKA_SCAN_UNROLL
  for (int u = 0; u < lanes::unroll; ++u) {
    states[u] = lanes::add(lanes::mul(start, lanes::load(offsets.a + u * lanes::width)),
                           lanes::load(offsets.c + u * lanes::width));
  }
}

// Makes `states`, whose values are `values`, the stream's block.
template <class lanes, class classifier>
ZELKA_SCAN_TARGET inline void keep_block(scan_stream& stream, const typename lanes::vec* states,
                                         const typename classifier::packed& values) {
  lanes::store_block(stream.state, states);
  classifier::keep(values, stream);
  stream.length = lanes::width * lanes::unroll;
  classifier::draw_masks(values, stream);
}

// Moves the stream to the block after its block.
template <class lanes, class classifier>
ZELKA_SCAN_TARGET inline void next_block(scan_stream& stream) {
  if (stream.length != 0) stream.before = stream.state[stream.length - 1];
  stream.position += static_cast<std::uint64_t>(stream.length);
  typename lanes::vec states[lanes::unroll];
  start_block<lanes>(states, stream.before);
  keep_block<lanes, classifier>(stream, states, classifier::pack(states));
  stream.offset = 0;
}

// Ends a scan in the block of `states`, whose values are `values` and whose
// masks are `accept` and `win`: a win or the spin limit is in it. A new block
// becomes the stream's.
template <class lanes, class classifier>
ZELKA_SCAN_TARGET inline scan_result finish(scan_stream& stream, const typename lanes::vec* states,
                                            const typename classifier::packed& values,
                                            bool new_block, std::uint64_t accept, std::uint64_t win,
                                            std::uint64_t spins, std::uint64_t max_spins) {
  if (new_block) keep_block<lanes, classifier>(stream, states, values);
  if (win != 0) {
    int first = __builtin_ctzll(win);
    auto upto =
        static_cast<std::uint64_t>(count_bits(accept & (~std::uint64_t{0} >> (63 - first))));
    if (spins + upto <= max_spins) {
      stream.offset = first + 1;
      return {spins + upto, true};
    }
  }
  stream.offset = nth_set_bit(accept, max_spins - spins) + 1;
  return {max_spins, false};
}

// The scan keeps a block of consecutive states and jumps every lane a whole
// block at a time, so the lanes are independent, unlike the one-step chain of
// the generator. A value is a spin when it is below the bound and a win when it
// is also a multiple of the divisor. A block's masks fit one 64-bit word each:
// its spins are a popcount, and a block with a win or the spin limit in it is
// resolved with a count of trailing zeros and a popcount, without a loop.
//
// The scan begins in the stream's block where values of it are left, from the
// values kept there, and loads its states only to go past it; it leaves the
// block it stops in to the stream. A play that ends in the block it began in
// thus costs one classification and writes nothing but the offset. The first
// block is tested before the loop, so that the loop keeps the states in
// registers.
template <class lanes, class classifier>
ZELKA_SCAN_TARGET inline scan_result scan(scan_stream& stream, scan_mode m,
                                          std::uint64_t max_spins) {
  using vec = typename lanes::vec;
  constexpr int block = lanes::width * lanes::unroll;
  static_assert(block <= 64);
  static constexpr auto offsets = make_lane_offsets<lanes>();

  vec states[lanes::unroll];
  typename classifier::packed values;
  const classifier classify(m);
  std::uint64_t accept;
  std::uint64_t win;
  if (stream.offset == stream.length) {
    if (stream.length != 0) stream.before = stream.state[stream.length - 1];
    stream.position += static_cast<std::uint64_t>(stream.length);
    start_block<lanes>(states, stream.before);
    values = classifier::pack(states);
    classify(states, values, accept, win);
    if (win != 0 || static_cast<std::uint64_t>(count_bits(accept)) >= max_spins)
      return finish<lanes, classifier>(stream, states, values, true, accept, win, 0, max_spins);
  } else {
    if constexpr (classifier::keeps_values) {
      values = classifier::kept(stream);
    } else {
      lanes::load_block(states, stream.state);
      values = classifier::pack(states);
    }
    classify(states, values, accept, win);
    const std::uint64_t left = values_from(stream.offset);  // the values not drawn yet
    accept &= left;
    win &= left;
    if (win != 0 || static_cast<std::uint64_t>(count_bits(accept)) >= max_spins)
      return finish<lanes, classifier>(stream, states, values, false, accept, win, 0, max_spins);
    if constexpr (classifier::keeps_values) lanes::load_block(states, stream.state);
  }

  const vec jump_a = lanes::broadcast(offsets.jump_a);
  const vec jump_c = lanes::broadcast(offsets.jump_c);
  std::uint64_t spins = static_cast<std::uint64_t>(count_bits(accept));
  std::uint64_t blocks = 0;  // blocks passed
  for (;;) {
    ++blocks;
    ZELKA_SCAN_UNROLL
    for (int u = 0; u < lanes::unroll; ++u)
      states[u] = lanes::add(lanes::mul(states[u], jump_a), jump_c);
    values = classifier::pack(states);
    classify(states, values, accept, win);
    auto accepted = static_cast<std::uint64_t>(count_bits(accept));
    if (win != 0 || spins + accepted >= max_spins) break;
    spins += accepted;
  }
  stream.position += blocks * block;
  return finish<lanes, classifier>(stream, states, values, true, accept, win, spins, max_spins);
}

// Classifies a run of blocks for every mode of a request, the states stored
// in value order beside the masks. The classifier's own draw masks give the
// candidates, as for a scan's draws.
template <class lanes, class classifier>
ZELKA_SCAN_TARGET inline void classify_blocks(std::uint32_t before, std::size_t blocks,
                                              const class_request& request, value_classes* classes,
                                              std::uint32_t* states_out) {
  using vec = typename lanes::vec;
  constexpr int block = lanes::width * lanes::unroll;
  static_assert(64 % block == 0);
  static constexpr auto offsets = make_lane_offsets<lanes>();
  const classifier classify[classified_modes] = {
      classifier(request.modes[0]), classifier(request.modes[1]), classifier(request.modes[2])};
  scan_stream draws;  // only its draw bounds and masks are used
  draws.draw_bound[0] = request.draw_bound[0];
  draws.draw_bound[1] = request.draw_bound[1];
  const vec jump_a = lanes::broadcast(offsets.jump_a);
  const vec jump_c = lanes::broadcast(offsets.jump_c);
  vec states[lanes::unroll];
  start_block<lanes>(states, before);
  for (std::size_t j = 0; j < blocks; ++j) {
    value_classes c{};
    ZELKA_SCAN_UNROLL
    for (int h = 0; h < 64 / block; ++h) {
      const int shift = h * block;
      const typename classifier::packed values = classifier::pack(states);
      ZELKA_SCAN_UNROLL
      for (int m = 0; m < classified_modes; ++m) {
        std::uint64_t accept, win;
        classify[m](states, values, accept, win);
        c.spin[m] |= accept << shift;
        c.win[m] |= win << shift;
      }
      classifier::draw_masks(values, draws);
      c.below[0] |= draws.below[0] << shift;
      c.below[1] |= draws.below[1] << shift;
      lanes::store_block(states_out + 64 * j + shift, states);
      ZELKA_SCAN_UNROLL
      for (int u = 0; u < lanes::unroll; ++u)
        states[u] = lanes::add(lanes::mul(states[u], jump_a), jump_c);
    }
    classes[j] = c;
  }
}

}  // namespace
}  // namespace zelka::scan

// Defines `variable`, the variant called `name` that scans with `lanes_type`
// and `classifier_type`, with the features of ZELKA_SCAN_FEATURES. The list
// ends in a null so that it is never empty.
#define ZELKA_SCAN_VARIANT(variable, name, lanes_type, classifier_type)                           \
  namespace {                                                                                     \
  constexpr const char* variant_features[] = {ZELKA_SCAN_FEATURES(ZELKA_SCAN_NAME_ITEM) nullptr}; \
  ZELKA_SCAN_TARGET scan_result variant_scan(scan_stream& stream, scan_mode m,                    \
                                             std::uint64_t max_spins) {                           \
    return scan<lanes_type, classifier_type>(stream, m, max_spins);                               \
  }                                                                                               \
  ZELKA_SCAN_TARGET void variant_next_block(scan_stream& stream) {                                \
    next_block<lanes_type, classifier_type>(stream);                                              \
  }                                                                                               \
  ZELKA_SCAN_TARGET void variant_classify(std::uint32_t before, std::size_t blocks,               \
                                          const class_request& request, value_classes* classes,   \
                                          std::uint32_t* states) {                                \
    classify_blocks<lanes_type, classifier_type>(before, blocks, request, classes, states);       \
  }                                                                                               \
  }                                                                                               \
  const scan_variant variable {                                                                   \
    name, variant_scan, variant_next_block, variant_classify, {                                   \
      variant_features, std::size(variant_features) - 1                                           \
    }                                                                                             \
  }
