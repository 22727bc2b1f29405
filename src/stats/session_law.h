// Figures layer: a session's ideal law: exact arithmetic on the per-spin
// chances and the mode chain, by recursions over spins (or jackpots) and modes
// (stats/session holds what a session is and its figures).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "stats/law.h"
#include "stats/session.h"

namespace zelka {

// The ideal machine's sessions: every spin wins with its mode's chance,
// independently, and the modes jackpots leave the machine in follow the chain
// `transition`.
//
// Every chance is computed as sums of products of the per-spin chances, the
// chain's and the start's, in an order that never subtracts one from another,
// so each carries a relative error below relative_error() (it grows with the
// session's length: rounding in each spin's or jackpot's step, and the input
// chances' own rounding raised to that power); the counts' tables also leave
// out edge entries below 1e-40, whose weight session_counts::left_out bounds.
class ideal_session {
 public:
  // REQUIRES: transition as law.h requires; every chance in (0, 1);
  // 1 <= length.spins <= most_session_spins or 1 <= length.jackpots <=
  // most_session_jackpots.
  ideal_session(const mode_matrix& transition, const spin_chances& chances,
                const session_length& length);

  // The session from a machine whose next spin is played in mode m with the
  // chance start[m].
  // REQUIRES: start >= 0, summing to 1.
  session_counts counts(const mode_vector& start) const;
  stretch_chances stretches(const mode_vector& start, std::uint64_t x) const;
  // The smallest x with P(longest <= x) >= q, sought in [lo, hi] when the
  // caller knows it lies there.
  // REQUIRES: 0 < q < 1.
  std::uint64_t stretch_percentile(const mode_vector& start, session_stretch which, double q,
                                   std::uint64_t lo = 0, std::uint64_t hi = UINT64_MAX) const;
  // Whether P(longest < x) >= q, by `chances` at x, each side compared where
  // it is accurate.
  static bool reaches(const stretch_chances& chances, session_stretch which, double q);

  double relative_error() const;

  const session_length& length() const { return length_; }

 private:
  stretch_chances spin_stretches(const mode_vector& start, std::uint64_t x) const;
  stretch_chances jackpot_stretches(const mode_vector& start, std::uint64_t x) const;

  mode_matrix transition_;
  spin_chances chances_;
  session_length length_;
  // For sessions of spins: each mode's q^j and 1 - q^j, q = 1 - its chance,
  // for j = 0..spins.
  std::array<std::vector<double>, mode_count> stay_for_, win_within_;
};

// A machine just switched on: normal mode.
mode_vector switched_on();
// A machine met at a random spin of its long run: each mode with its share of
// the spins (the chain's stationary law weighted by each mode's mean hamari).
mode_vector met_at_random(const mode_matrix& transition, const spin_chances& chances = {});

}  // namespace zelka
