// Engines layer: the generator's value period of 2^31 states, walked once for
// all three modes: the gaps between the values that would win a spin, and the
// draws a jackpot would make after each of them. The state's own cycle of 2^32
// is the same values twice, so a walk of it would count everything twice.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "random_source.h"
#include "simulation.h"

namespace zelka {

// What a stretch of consecutive generator values holds for one mode. A spin
// value is below the mode's bound; a win is a spin value that is a multiple of
// its divisor; a gap is the spins from one win to the next, the later included.
struct mode_tally {
  std::uint64_t spins = 0;
  std::uint64_t wins = 0;
  // The spins up to the first win, included, and those after the last; each
  // is every spin when there is no win.
  std::uint64_t lead = 0;
  std::uint64_t tail = 0;
  // gap_counts[k]: the gaps of k spins between two wins of the stretch; [0]
  // stays 0. Empty without two wins.
  std::vector<std::uint64_t> gap_counts;
  // The draws after each win, as at a jackpot (draw_at_jackpot). They may
  // reach past the stretch.
  std::uint64_t u_below = 0;                           // wins whose u is below the shift rate
  std::array<std::uint64_t, lottery_slots> lottery{};  // lotteries held, by slot
};

// Indexed by mode_name.
using cycle_tally = std::array<mode_tally, mode_count>;

// Each value's count in the value period the walk covers (all 2^15 values
// come up equally often).
inline constexpr std::uint64_t value_repeats = value_period >> 15;

// Returns the tally of the `steps` values that follow generator `state`.
// `shift_rate` is in hundredths of a percent.
// REQUIRES: 0 <= shift_rate <= 10000.
cycle_tally tally_range(std::uint32_t state, std::uint64_t steps, std::int16_t shift_rate);

// Makes `first` the tally of its stretch followed at once by that of `next`:
// the gap across the seam joins the counts.
void append_tally(cycle_tally& first, const cycle_tally& next);

// Counts the gap from the last win around to the first, for a tally of the
// whole period.
// REQUIRES: `tally` covers exactly value_period consecutive values.
void close_cycle(cycle_tally& tally);

// Returns the tally of the whole value period from state 0, closed, cut into stretches shared by up
// to `threads` threads. `progress`, when set, is called on the calling thread
// now and then with the share of the period done, 0 to 1.
// REQUIRES: threads >= 1; 0 <= shift_rate <= 10000.
cycle_tally tally_cycle(std::int16_t shift_rate, int threads,
                        const std::function<void(double)>& progress = {});

}  // namespace zelka
