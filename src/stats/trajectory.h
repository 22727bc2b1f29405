// Figures layer: the run of every seed for long spin limits, through one
// trajectory all runs share.
//
// Where a run goes from the start of a play depends only on the low 31 bits
// of the generator's state there and the mode: the values read no higher bit,
// and no higher bit reaches a lower one. So two runs that begin a play at the
// same low 31 bits in the same mode are the same run from then on, and
// (low 31 bits, mode) is the machine's true state; and a run meets any other
// that passes the same stretch of the value period within a few jackpots, as
// the lottery picks the mode afresh at each. The shared trajectory is one run,
// played from state 0 in normal mode once round the value period (2^31 steps)
// and on until it meets a play start of that first round (recorded_run.h):
// from then on it goes round the same loop of plays for ever. Each seed's run is played live until
// it begins a play the trajectory keeps; the rest of its spins follow from the
// trajectory's sums.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "simulation.h"
#include "stats/recorded_run.h"

namespace zelka {

class shared_trajectory {
 public:
  // Plays the trajectory for `shift_rate` on `threads` threads. Empty when it
  // does not close into a loop within twice round the value period, or a play
  // there takes 2^16 spins or more.
  // REQUIRES: threads >= 1.
  static std::optional<shared_trajectory> record(std::int16_t shift_rate, int threads = 1);
  // The same from `run`, the run recorded from state 0 at the shift rate,
  // whose hamari it takes: `run` is left without them once it returns, and
  // as it was where it throws.
  // REQUIRES: threads >= 1.
  static std::optional<shared_trajectory> from(recorded_run&& run, int threads);

  // Where a run stands when it first begins a play the trajectory keeps.
  struct joined {
    counters before;                  // the run's counters up to then
    std::optional<std::size_t> play;  // the trajectory's play; empty: the run ended first
  };

  // Plays the run of `seed` with `limits` live until it joins the trajectory.
  // REQUIRES: limits.shift_rate is the trajectory's.
  joined join(std::uint16_t seed, const machine_limits& limits) const;

  // Returns the final counters of the run of `seed` with `limits`: play_seed's.
  // REQUIRES: limits.shift_rate is the trajectory's.
  counters play_seed(std::uint16_t seed, const machine_limits& limits) const;

  // The plays recorded; the one after the last is loop_start()'s again.
  std::size_t plays() const { return hamari_.size(); }
  std::size_t loop_start() const { return loop_start_; }
  // The spins before play `play`, from the trajectory's start.
  // REQUIRES: play <= plays().
  std::uint64_t spins_before(std::size_t play) const;
  // The memory the trajectory holds, in bytes.
  std::size_t bytes() const;

 private:
  struct plays_taken {
    std::uint64_t plays = 0;
    std::uint64_t spins = 0;
    std::uint64_t max_hamari = 0;
  };

  shared_trajectory() = default;
  // REQUIRES: hamari has the trajectory's plays.
  void index_groups(std::span<const std::uint16_t> hamari, int threads);
  std::optional<std::size_t> find(std::uint32_t state, mode_name m) const;
  // The plays from `from` on, up to `end` at the most, whose spins add up to
  // `room` at the most.
  plays_taken advance(std::size_t from, std::size_t end, std::uint64_t room) const;
  // The plays from `from` on, round the loop as often as it takes, whose spins
  // add up to `room` at the most, `most_plays` of them at the most.
  plays_taken walk(std::size_t from, std::uint64_t room, std::uint64_t most_plays) const;
  // The largest hamari of plays [from, to). REQUIRES: from < to <= plays().
  std::uint16_t largest(std::size_t from, std::size_t to) const;

  std::vector<std::uint16_t> hamari_;  // the spins of each play
  std::size_t loop_start_ = 0;
  // The starts of every closing_spacing-th play of the first value period.
  play_starts keys_;
  // Per group of plays: the spins before it, and its largest hamari over 2^k
  // groups from it for each k, level by level.
  std::vector<std::uint64_t> group_spins_;
  std::vector<std::uint16_t> group_largest_;
  std::vector<std::size_t> level_offsets_;
};

// Whether seeds_on_trajectory is likely faster than sweep_seeds for `limits`,
// on any number of threads: the trajectory costs about one trip round the
// value period, whatever the limits, recorded on the same threads as the sweep.
bool trajectory_pays(const machine_limits& limits);

// Returns play_seed(s, limits) at index s for every seed s, as sweep_seeds,
// through the shared trajectory (played in full where there is none).
// REQUIRES: threads >= 1.
std::vector<counters> seeds_on_trajectory(const machine_limits& limits, int threads,
                                          const std::function<void(std::uint64_t)>& progress = {});
// The same through `trajectory`, recorded at the limits' shift rate.
std::vector<counters> seeds_on_trajectory(const machine_limits& limits,
                                          const std::optional<shared_trajectory>& trajectory,
                                          int threads,
                                          const std::function<void(std::uint64_t)>& progress = {});

}  // namespace zelka
