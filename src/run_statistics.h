// Output layer: what zelka-stats gathers from a run, jackpot by jackpot: the
// counts, the hamari of each mode as histograms, the streaks.
#pragma once

#include <array>
#include <cstdint>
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
  void add(const jackpot_event& event);

  // At the end of the run: closes the last streak.
  // REQUIRES: called once, after the last add().
  void finish();

  const mode_figures& mode(mode_name name) const { return modes_[static_cast<int>(name)]; }
  // The three modes' histograms added up.
  std::vector<std::uint64_t> pooled_hamari_counts() const;
  std::uint64_t jackpots() const { return jackpots_; }
  // streak_counts[n]: streaks of n jackpots; [0] stays 0.
  const std::vector<std::uint64_t>& streak_counts() const { return streak_counts_; }
  std::uint64_t streaks() const;
  std::uint64_t longest_streak() const {
    return streak_counts_.empty() ? 0 : streak_counts_.size() - 1;
  }

 private:
  std::array<mode_figures, 3> modes_;
  std::uint64_t jackpots_ = 0;
  std::uint64_t streak_ = 0;  // the length of the streak going on
  std::vector<std::uint64_t> streak_counts_;
};

}  // namespace zelka
