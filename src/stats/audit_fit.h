// Figures layer: what the audit's tally of the value period tells against
// the ideal machine: the mode chain its draws make and the fit of each mode's
// gaps to the geometric law.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "simulation.h"
#include "stats/audit.h"
#include "stats/inference.h"
#include "stats/law.h"

namespace zelka {

// The mode chain the draws of a tally make: row m the shares of the modes
// won next after a win in mode m, as transition_matrix gives the ideal
// machine's.
mode_matrix measured_transition(const cycle_tally& cycle);

// The relative deviations of a fit of gaps are of its bins that expect this
// many gaps or more: fewer would stray by chance alone.
inline constexpr double deviation_bin_gaps = 1000;

// One mode's gaps against the geometric law of its chance: the chi-square
// fit, and where the histogram strays most among the bins that expect
// deviation_bin_gaps or more.
struct gap_fit {
  hamari_fit fit;
  std::vector<hamari_bin> told;  // the bins big enough to tell, in order
  // Among them, the largest (observed - expected) / expected in size, and the
  // gap its bin starts at; 0 and 0 without such a bin.
  double largest_deviation = 0;
  std::uint64_t at_gap = 0;
  // The median of the largest |deviation| over the same bins under the ideal
  // law, and the chance it is as large as this one (the bins' counts taken as
  // independent binomials); empty without such a bin.
  std::optional<double> ideal_largest_deviation;
  std::optional<double> p_deviation;
};

// Indexed by mode_name; the modes on up to `threads` threads at once.
// REQUIRES: threads >= 1.
std::array<gap_fit, mode_count> fit_gaps(const cycle_tally& cycle, int threads = 1);

}  // namespace zelka
