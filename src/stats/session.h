// Figures layer: a session. A player sits down and plays N spins, or until the W-th jackpot,
// from wherever the machine happens to be. Its figures: the jackpots it holds
// (in all and by the mode each is won in), its streaks, the mode it leaves the
// machine in, its longest completed hamari and its longest dry stretch.
//
// A session's stretches are counted from its own first spin: its first hamari
// is the spins from its start to its first jackpot, and its dry stretch at the
// end the spins after its last jackpot (0 when the last spin wins). The
// longest dry stretch is the largest the hamari count reaches in the session:
// the longest completed hamari or that unfinished stretch, whichever is longer.
// A streak of the session is a jackpot not won in high mode with the high-mode
// jackpots right after it; a first jackpot won in high mode belongs to a streak
// the session met under way and counts as one too.
//
// Two laws of these figures. The ideal one (ideal_session) is exact arithmetic
// on the per-spin chances and the mode chain, by recursions over spins (or
// jackpots) and modes. The machine's own (sweep_loop_sessions) takes every spin
// of the machine's loop as a start, in the mode the loop is in there, and
// counts, exactly, what each start's session holds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <vector>

#include "simulation.h"
#include "stats/law.h"
#include "stats/loop.h"

namespace zelka {

// How long a session lasts: `spins` spins, or, when `jackpots` is not 0, until
// its `jackpots`-th jackpot however many spins that takes (`spins` unread).
struct session_length {
  std::uint64_t spins = 0;
  std::uint64_t jackpots = 0;

  bool by_jackpots() const { return jackpots != 0; }
};

// The largest sessions the laws are computed for: the ideal law's time grows
// with the spins times the jackpots they hold.
inline constexpr std::uint64_t most_session_spins = 1000000;
inline constexpr std::uint64_t most_session_jackpots = 10000;

// A session's figures whose law is a table of chances over small counts.
// Each vector's [k] is the chance of k; each sums to 1 (up to rounding).
struct session_counts {
  std::vector<double> jackpots;
  std::array<std::vector<double>, mode_count> by_mode;  // jackpots won in each mode
  std::vector<double> streaks;
  mode_vector ends_in{};  // the mode the machine is in after the session
  double mean_spins = 0;  // the spins a session plays, on average
  // For the ideal law: a bound on the chance the left-out edge entries hold,
  // in all (each entry is short of its exact value by at most this).
  double left_out = 0;
};

// The chances of a session's longest stretches at one length x.
struct stretch_chances {
  double hamari_below = 0;     // P(longest completed hamari < x); 0 when none counts as < x
  double hamari_at_least = 0;  // P(longest completed hamari >= x)
  double dry_below = 0;        // P(longest dry stretch < x)
  double dry_at_least = 0;     // P(longest dry stretch >= x)
};

// The two longest stretches, by name.
enum class session_stretch { hamari, dry };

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

// One session's figures.
struct session_figures {
  std::uint64_t jackpots = 0;
  std::array<std::uint64_t, mode_count> by_mode{};
  std::uint64_t streaks = 0;
  mode_name ends_in = mode_name::normal;
  std::uint64_t longest_hamari = 0;  // 0 without a jackpot
  std::uint64_t longest_dry = 0;
  std::uint64_t spins = 0;
};

// Sessions counted: how many starts give each figure.
struct session_tally {
  std::uint64_t starts = 0;
  std::vector<std::uint64_t> jackpots;
  std::array<std::vector<std::uint64_t>, mode_count> by_mode;
  std::vector<std::uint64_t> streaks;
  std::array<std::uint64_t, mode_count> ends_in{};
  // [x]: starts whose longest completed hamari is x (0: no jackpot), or whose
  // longest dry stretch is x.
  std::vector<std::uint64_t> longest_hamari;
  std::vector<std::uint64_t> longest_dry;
  std::uint64_t spins = 0;  // all the sessions' spins

  // Adds `weight` starts of one session's figures.
  void add_session(const session_figures& figures, std::uint64_t weight = 1);
  // The same but for the longest stretches, which the caller counts.
  void add_counts(const session_figures& figures, std::uint64_t weight);
  void add(const session_tally& other);

  // The shares of the starts, as a law.
  // REQUIRES: starts >= 1.
  session_counts shares() const;
  // The share of starts whose longest `which` is x or more.
  double stretch_at_least(session_stretch which, std::uint64_t x) const;
  // The smallest x with a share q or more of the starts at x or below (the
  // nearest rank).
  std::uint64_t stretch_percentile(session_stretch which, double q) const;
};

// One session played play by play: hands it the machine's jackpots in order.
class session_walk {
 public:
  // A session of `length` from a machine whose next spin is in mode `start`.
  session_walk(const session_length& length, mode_name start);

  // The next jackpot comes after `hamari` spins, won in `won_in`, and leaves
  // the machine in `next`. Returns whether the session goes on: false once it
  // has ended, by this jackpot or within its spins.
  // REQUIRES: the session goes on; hamari >= 1.
  bool play(std::uint64_t hamari, mode_name won_in, mode_name next);

  // REQUIRES for the session's whole figures: play returned false.
  const session_figures& figures() const { return figures_; }

 private:
  session_length length_;
  session_figures figures_;
};

// Every start of the machine's loop, each spin of it one, in the mode of the
// play it falls in, for sessions of `length`; on up to `threads` threads.
// Sweeps the loop's jackpots: a session's counts change only where its start
// or its end crosses a jackpot, and its longest stretch is a sliding maximum.
// Only the starts in plays [first_play, end_play) when those are given.
// REQUIRES: loop.plays non-empty; length as ideal_session's, and shorter than
// the loop (length.spins < loop.spins, length.jackpots <= loop.plays.size());
// first_play <= end_play; threads >= 1.
session_tally sweep_loop_sessions(const machine_loop& loop, const session_length& length,
                                  int threads, std::uint64_t first_play = 0,
                                  std::uint64_t end_play = UINT64_MAX);

// The session of `length` from every seed's run at `shift_rate`, switched on
// in normal mode: played until it joins `loop`, then along the loop's plays.
// `progress` as for share_work.
// REQUIRES: loop is find_loop's for `shift_rate`; length as for
// sweep_loop_sessions; threads >= 1.
session_tally seed_sessions(const machine_loop& loop, const session_length& length,
                            std::int16_t shift_rate, int threads,
                            const std::function<void(std::uint64_t)>& progress = {});

// ---------------------------------------------------------------------------
// The machine's sessions beside the ideal law's, every figure computed once.

// The percentiles of the longest stretches the report shows.
inline constexpr double session_percentile_points[] = {0.5, 0.9, 0.99};
inline constexpr std::size_t session_percentile_count = std::size(session_percentile_points);

// One kind of start: the ideal law's sessions from it, and the machine's.
struct session_side {
  mode_vector start{};   // the ideal machine's mode at the start
  session_counts ideal;  // its law
  session_tally machine;
  session_counts machine_shares;
  // At each x of session_study::at: the ideal law's chances.
  std::vector<stretch_chances> ideal_at;
  // [stretch][point]: the percentiles, ideal and the machine's.
  std::array<std::array<std::uint64_t, session_percentile_count>, 2> ideal_percentiles{};
  std::array<std::array<std::uint64_t, session_percentile_count>, 2> machine_percentiles{};
};

struct session_study {
  session_length length;
  // The loop's starts against a machine met at a random spin; the seeds'
  // against one just switched on.
  session_side loop, seeds;
  // The stretches' x, ascending: those asked for, and the chart's.
  std::vector<std::uint64_t> at;
  std::vector<bool> asked;  // whether at[i] was asked for
  double relative_error = 0;
  double left_out = 0;
};

// REQUIRES: loop is find_loop's for `shift_rate`; length as for
// sweep_loop_sessions; `asked` ascending, each >= 1; threads >= 1.
session_study study_sessions(const machine_loop& loop, const session_length& length,
                             std::int16_t shift_rate, const std::vector<std::uint64_t>& asked,
                             int threads);

// Where two laws over the same values differ most: the value and the
// difference, a - b, there (missing entries are 0).
struct largest_gap {
  std::uint64_t at = 0;
  double difference = 0;
};
largest_gap largest_difference(const std::vector<double>& a, const std::vector<double>& b);

}  // namespace zelka
