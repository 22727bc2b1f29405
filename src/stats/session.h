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
// Two laws of these figures: the ideal one (stats/session_law) and the
// machine's own (stats/loop_sessions and stats/seed_sessions), set side by
// side in stats/session_study.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "simulation.h"
#include "stats/law.h"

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

// The two longest stretches, by name.
enum class session_stretch { hamari, dry };

// The chances of a session's longest stretches at one length x.
struct stretch_chances {
  double hamari_below = 0;     // P(longest completed hamari < x); 0 when none counts as < x
  double hamari_at_least = 0;  // P(longest completed hamari >= x)
  double dry_below = 0;        // P(longest dry stretch < x)
  double dry_at_least = 0;     // P(longest dry stretch >= x)

  double below(session_stretch which) const {
    return which == session_stretch::hamari ? hamari_below : dry_below;
  }
  double at_least(session_stretch which) const {
    return which == session_stretch::hamari ? hamari_at_least : dry_at_least;
  }
};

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
  // Adds the starts the caller counted by their longest `which`: [x] the
  // starts whose longest is x.
  void add_longest(session_stretch which, const std::vector<std::uint64_t>& counts);
  void add(const session_tally& other);

  // The starts counted by their longest `which`: longest_hamari or longest_dry.
  const std::vector<std::uint64_t>& longest(session_stretch which) const;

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

}  // namespace zelka
