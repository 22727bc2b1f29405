// Figures layer: what zelka-stats gathers from a run, jackpot by jackpot: the
// counts, the hamari of each mode as histograms, the streaks.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "simulation.h"

namespace zelka {

// The figures of one mode a jackpot can be won in.
struct mode_figures {
  std::uint64_t jackpots = 0;
  std::uint64_t spins = 0;  // the hamari of its jackpots, summed
  std::uint64_t max_hamari = 0;
  // hamari_counts[k]: jackpots won after k spins; [0] stays 0.
  std::vector<std::uint64_t> hamari_counts;
};

// Receives every jackpot of a run and keeps the figures. A streak is a run of
// consecutive jackpots each of which, after the first, was won in high mode.
class run_statistics {
 public:
  // In the header: a run of 2^32 spins calls it sixteen million times.
  void add(const jackpot_event& event) {
    mode_figures& figures = modes_[static_cast<int>(event.won_in)];
    ++figures.jackpots;
    figures.spins += event.hamari;
    if (event.hamari > figures.max_hamari) figures.max_hamari = event.hamari;
    if (event.hamari >= figures.hamari_counts.size()) grow(figures.hamari_counts, event.hamari);
    ++figures.hamari_counts[event.hamari];
    ++jackpots_;
    // Without a branch on the mode, which is high about half the time at random:
    // a jackpot won in high mode extends the streak going on; any other ends it
    // (its count goes to streak_counts_[streak_], or to [0] when there was none)
    // and starts a new one.
    const std::uint64_t extends = (event.won_in == mode_name::high) & (streak_ != 0);
    const std::uint64_t ended = streak_ * (1 - extends);
    if (streak_ >= streak_counts_.size()) grow(streak_counts_, streak_);
    ++streak_counts_[ended];
    streak_ = streak_ * extends + 1;
  }

  // At the end of the run: closes the last streak.
  // REQUIRES: called once, after the last add().
  void finish();

  // Adds the figures of `later`, the stretch of the run that follows this
  // one's, as if its jackpots had been added here.
  // REQUIRES: both finished; `later` begins with a jackpot not won in high
  // mode (so that no streak runs from one into the other).
  void merge(const run_statistics& later);

  const mode_figures& mode(mode_name name) const { return modes_[static_cast<int>(name)]; }
  // The three modes' histograms added up.
  std::vector<std::uint64_t> pooled_hamari_counts() const;
  std::uint64_t jackpots() const { return jackpots_; }
  // The spins of every jackpot's hamari added up: the run's spins but those
  // after its last jackpot.
  std::uint64_t jackpot_spins() const {
    std::uint64_t spins = 0;
    for (const mode_figures& m : modes_) spins += m.spins;
    return spins;
  }
  // A mode's share of the jackpots, and of the spins of their hamari; none
  // without jackpots.
  std::optional<double> jackpot_share(mode_name name) const;
  std::optional<double> spin_share(mode_name name) const;
  // The mean hamari of a mode's jackpots, or of all (no mode); none without one.
  std::optional<double> mean_hamari(mode_name name) const;
  std::optional<double> mean_hamari() const;
  // streak_counts[n]: streaks of n jackpots; [0] is 0.
  // REQUIRES: finish() was called.
  const std::vector<std::uint64_t>& streak_counts() const { return streak_counts_; }
  std::uint64_t streaks() const;
  std::uint64_t longest_streak() const {
    return streak_counts_.empty() ? 0 : streak_counts_.size() - 1;
  }

 private:
  // Makes counts[value] a valid place.
  static void grow(std::vector<std::uint64_t>& counts, std::uint64_t value);

  std::array<mode_figures, mode_count> modes_;
  std::uint64_t jackpots_ = 0;
  std::uint64_t streak_ = 0;  // the length of the streak going on
  std::vector<std::uint64_t> streak_counts_;
};

// Figures of a histogram: counts[k] values of k.

// The smallest k with at least a share q of the counts at or below it (the
// nearest rank); 0 without counts.
std::uint64_t histogram_percentile(const std::vector<std::uint64_t>& counts, double q);

// The values of n or more.
std::uint64_t count_at_least(const std::vector<std::uint64_t>& counts, std::uint64_t n);

// The value of rank `rank`, 1 for the smallest.
// REQUIRES: 1 <= rank <= the values counted.
std::uint64_t value_of_rank(const std::vector<std::uint64_t>& counts, std::uint64_t rank);

// The nearest-rank percentile q of ascending `sorted`: the smallest value with
// at least a share q of them at or below it.
// REQUIRES: `sorted` is not empty.
template <typename T>
T rank_percentile(const std::vector<T>& sorted, double q) {
  auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(sorted.size())));
  return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

}  // namespace zelka
