// Figures layer: each mode's pairs of winning values by step lag over the
// whole value period, counted from the generator's structure instead of
// walked: the lag test's counts for the audit of the period.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "simulation.h"

namespace zelka {

// Returns, indexed by mode_name, each mode's pairs of winning values at each
// lag 1..max_lag round the value period from state 0 ([0] stays 0), the lags
// shared by up to `threads` threads.
// REQUIRES: threads >= 1; 0 <= max_lag <= 65536; an even divisor's
// (bound / divisor)^2 < 2^16.
std::array<std::vector<std::uint64_t>, mode_count> period_pairs(int max_lag, int threads);

}  // namespace zelka
