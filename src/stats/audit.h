// Figures layer: the generator's value period of 2^31 states, walked once for
// all three modes: the gaps between the values that would win a spin, and the
// draws a jackpot would make after each of them. The state's own cycle of 2^32
// is the same values twice, so a walk of it would count everything twice.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "random_source.h"
#include "scan/scan.h"
#include "simulation.h"
#include "stats/lattice.h"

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

// A stretch's tally and each mode's win pairs by step lag, made in one walk.
struct stretch_audit {
  cycle_tally tally;
  // values and wins count the stretch's; pairs[k] the pairs at lag k whose
  // later win is in the stretch. Without lags, pairs holds [0] only.
  std::array<lag_tally, mode_count> lags;
};

// Returns the tally of the `steps` values after the `lead` values that follow
// generator `state`, `shift_rate` in hundredths of a percent, and the
// pairs of winning values at lags 1..max_lag (none for 0) whose later value is
// among those `steps` and whose earlier one is among them or the `lead` values
// before. `variant` classifies the values, a block at a time; only the wins
// are walked one by one.
// REQUIRES: lead + steps < 2^32; 0 <= max_lag <= 65536; 0 <= shift_rate <= 10000;
// the CPU has the variant's features.
stretch_audit audit_stretch(const scan::scan_variant& variant, std::uint32_t state,
                            std::uint64_t lead, std::uint64_t steps, std::int16_t shift_rate,
                            int max_lag);

// Makes `first` the tally of its stretch followed at once by that of `next`:
// the gap across the seam joins the counts.
void append_tally(cycle_tally& first, const cycle_tally& next);

// Counts the gap from the last win around to the first, for a tally of the
// whole period.
// REQUIRES: `tally` covers exactly value_period consecutive values.
void close_cycle(cycle_tally& tally);

// Returns the tally of the whole value period from state 0, closed, and each
// mode's win pairs at lags 1..max_lag round the period,
// in one walk of the period with the scan variant of this process
// (best_scan_variant), cut into stretches shared by up to `threads` threads.
// `progress`, when set, is called on the calling thread now and then with the
// share of the period done, 0 to 1.
// REQUIRES: threads >= 1; 0 <= max_lag <= 65536; 0 <= shift_rate <= 10000.
stretch_audit audit_period(std::int16_t shift_rate, int max_lag, int threads,
                           const std::function<void(double)>& progress = {});

}  // namespace zelka
