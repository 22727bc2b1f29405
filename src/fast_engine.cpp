#include "fast_engine.h"

#include <array>

namespace zelka {

namespace {

// The modes as the scans test them, in the order of mode_name.
constexpr std::array<scan::scan_mode, mode_count> scan_modes = [] {
  std::array<scan::scan_mode, mode_count> scans{};
  for (int m = 0; m < mode_count; ++m) {
    scans[m] = scan::make_scan_mode(mode_table[m].bound, mode_table[m].divisor);
  }
  return scans;
}();

}  // namespace

spin_run fast_engine::play(const mode& m, std::uint64_t max_spins) {
  follow_generator();
  scan::scan_result result = scan_(stream_, scan_modes[static_cast<int>(m.name)], max_spins);
  rng_.set_state(stream_.current_state());
  return {result.spins, result.won};
}

int fast_engine::take_draw_slot(std::uint32_t bound) {
  // A run draws below two bounds only, so this happens once per bound; from
  // then on the scans fill in the bound's mask in the block they stop in.
  const int slot = next_slot_;
  next_slot_ ^= 1;
  stream_.draw_bound[slot] = bound;
  stream_.below[slot] = ~scan::values_from(stream_.length);  // every value of the block
  return slot;
}

std::uint32_t fast_engine::draw_below(std::uint32_t bound) {
  follow_generator();
  const int slot = draw_slot(bound);
  // Mostly the first candidate is the value drawn: the slow path, out of line,
  // keeps this one free of the registers a call needs.
  const std::uint64_t left = stream_.below[slot] & scan::values_from(stream_.offset);
  std::uint32_t value;
  if (left != 0 && take_candidate(__builtin_ctzll(left), bound, value)) return value;
  return draw_past_candidates(slot, bound);
}

std::uint32_t fast_engine::draw_past_candidates(int slot, std::uint32_t bound) {
  for (;;) {
    std::uint64_t left = stream_.below[slot] & scan::values_from(stream_.offset);
    for (std::uint32_t value; left != 0; left &= left - 1) {
      if (take_candidate(__builtin_ctzll(left), bound, value)) return value;
    }
    next_block_(stream_);
  }
}

}  // namespace zelka
