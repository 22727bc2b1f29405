// Figures layer: the ideal law of the jackpots a session counts, as powers of
// the chain of its steps, a matrix of polynomials whose z^k marks k counted
// jackpots.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "stats/law.h"

namespace zelka {

// Which jackpots a count counts: those won in a mode `counted` marks, and the
// session's first whatever its mode when first_counts.
struct count_rule {
  std::array<bool, mode_count> counted;
  bool first_counts;
};

// A count's law: [k] is the chance of k counted jackpots; ends_in the chance
// of each mode the machine is left in. The edge coefficients below 1e-40 are
// left out; `error` bounds the mass they take.
struct count_law {
  std::vector<double> law;
  mode_vector ends_in{};
  double error = 0;
};

// The law of the jackpots `rule` counts in `steps` steps of a session from a
// machine whose next step is in mode m with the chance start[m]. A step is a
// spin (stay[m] no jackpot, win[m] a jackpot) or a jackpot (stay 0, win 1);
// the modes jackpots leave the machine in follow the chain `transition`.
// REQUIRES: steps >= 1; start >= 0, summing to 1.
count_law session_count_law(const mode_matrix& transition, const mode_vector& stay,
                            const mode_vector& win, const count_rule& rule, std::uint64_t steps,
                            const mode_vector& start);

}  // namespace zelka
