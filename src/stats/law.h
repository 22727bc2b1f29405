// Figures layer: the machine's law in closed form: the chain of the modes
// jackpots are won in, the hamari of each mode and of the machine as a whole,
// streaks and the largest hamari of a run (stats/inference holds a measured run
// against them).
//
// Pure arithmetic on the machine's rules: nothing here throws, allocates
// outside the returned vectors, or depends on the rest of the program.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "simulation.h"

namespace zelka {

// Modes are indexed as mode_name orders them.
inline constexpr int normal_index = static_cast<int>(mode_name::normal);
inline constexpr int low_index = static_cast<int>(mode_name::low);
inline constexpr int high_index = static_cast<int>(mode_name::high);

using mode_vector = std::array<double, mode_count>;
// Row = mode a jackpot was won in, column = mode the next jackpot is won in.
using mode_matrix = std::array<mode_vector, mode_count>;

// The chance that one spin wins, per mode.
// REQUIRES wherever one is taken: every chance in (0, 1].
struct spin_chances {
  mode_vector per_spin = {win_chance(normal_mode), win_chance(low_mode), win_chance(high_mode)};

  double operator[](int mode) const { return per_spin[mode]; }
};

// ---------------------------------------------------------------------------
// The mode chain.

// The machine's transition matrix for shift rate `shift_rate`: a jackpot won in
// normal mode goes to the mode lottery with that chance, one won in low or high
// mode always; the lottery gives each mode its share of lottery_outcomes
// (low 1/6, normal 2/6, high 3/6).
// REQUIRES: 0 <= shift_rate <= 1.
mode_matrix transition_matrix(double shift_rate);

// Every function below that takes a `transition` accepts any such matrix, the
// machine's or one measured from a run.
// REQUIRES of every `transition`: each row is a probability vector, and the chain
// has a single closed class (so its stationary law is unique).

// The long-run share of jackpots won in each mode (the chain's stationary law).
mode_vector stationary_distribution(const mode_matrix& transition);

// The long-run share of spins played in each mode: `jackpot_share` weighted by
// each mode's mean hamari, normalised.
// REQUIRES: jackpot_share >= 0 with a positive sum.
mode_vector spin_occupancy(const mode_vector& jackpot_share, const spin_chances& chances = {});

// The mean hamari over all jackpots: sum of jackpot_share[m] / chances[m].
// REQUIRES: as spin_occupancy; jackpot_share sums to 1.
double pooled_mean_hamari(const mode_vector& jackpot_share, const spin_chances& chances = {});

// ---------------------------------------------------------------------------
// Hamari. A hamari played in one mode is geometric: P(H = k) = p (1-p)^(k-1).
// REQUIRES of every `p`: 0 < p <= 1. REQUIRES of every `q`: 0 <= q < 1.

// P(H = k); 0 for k = 0.
double geometric_pmf(double p, std::uint64_t k);

// P(H >= n) = (1-p)^(n-1); 1 for n <= 1.
double geometric_survival(double p, std::uint64_t n);

double geometric_mean(double p);

// The smallest k with P(H <= k) >= q. Saturates at UINT64_MAX when no 64-bit
// count reaches q.
std::uint64_t geometric_percentile(double p, double q);

// The same for the hamari of a jackpot drawn from all jackpots: the mixture of
// the modes' laws with weights `jackpot_share` (normalised here).
// REQUIRES: jackpot_share >= 0 with a positive sum.
double pooled_pmf(const mode_vector& jackpot_share, const spin_chances& chances, std::uint64_t k);
double pooled_survival(const mode_vector& jackpot_share, const spin_chances& chances,
                       std::uint64_t n);
std::uint64_t pooled_percentile(const mode_vector& jackpot_share, const spin_chances& chances,
                                double q);

// ---------------------------------------------------------------------------
// Streaks. A streak is a run of consecutive jackpots each of which, after the
// first, was won in high mode: every jackpot not won in high mode starts one.
// The law is that of a streak picked from all streaks of a long run.
// REQUIRES of every `transition` here also: transition[high][high] < 1 and the
// stationary law gives non-high jackpots a positive share.

// The chance that a streak has `length` jackpots; 0 for length 0.
double streak_length_pmf(const mode_matrix& transition, std::uint64_t length);

// The chance that a streak has at least `length` jackpots; 1 for length <= 1.
double streak_length_survival(const mode_matrix& transition, std::uint64_t length);

double mean_streak_length(const mode_matrix& transition);

// The expected number of streaks among the first `jackpots` jackpots of a run
// that starts in normal mode (its first jackpot is won in normal mode and starts
// a streak).
double expected_streaks(const mode_matrix& transition, std::uint64_t jackpots);

// ---------------------------------------------------------------------------
// The largest hamari among the first `jackpots` jackpots of a run that starts in
// normal mode. With no jackpot the largest is taken to be 0.
// Both probabilities are sums and products of non-negative terms, so each keeps
// its relative accuracy when it is tiny (below about 1e-300 it underflows to 0);
// their relative error grows with the number of jackpots, to about 1e-11 at
// 2^32 / 37. P(largest < n) + P(largest >= n) = 1 only up to rounding.

// P(every hamari < n).
double largest_hamari_below(const mode_matrix& transition, const spin_chances& chances,
                            std::uint64_t jackpots, std::uint64_t n);

// P(some hamari >= n).
double largest_hamari_at_least(const mode_matrix& transition, const spin_chances& chances,
                               std::uint64_t jackpots, std::uint64_t n);

// The smallest n with P(largest <= n) >= q, so 0.5 gives the median.
// REQUIRES: 0 <= q < 1.
std::uint64_t largest_hamari_percentile(const mode_matrix& transition, const spin_chances& chances,
                                        std::uint64_t jackpots, double q);

}  // namespace zelka
