// Figures layer: the machine's loop. Where a run goes from the start of a
// play depends only on (the low 31 bits of the state, the mode), a finite
// state, so every run falls into a loop of plays and goes round it for ever.
// The loop's jackpots are the machine's true long-run law: exact figures, not
// estimates. Each seed's way into a loop is followed and checked, not assumed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "simulation.h"
#include "stats/recorded_run.h"
#include "stats/run_figures.h"
#include "stats/work_sharing.h"

namespace zelka {

// One play: the jackpot that ends it, and the mode it was won in.
struct loop_play {
  std::uint16_t hamari;
  mode_name won_in;
};

struct machine_loop {
  // The run that found it: from generator state `start_state` in normal mode,
  // it plays `lead_in` jackpots before the first play of the loop.
  std::uint32_t start_state = 0;
  std::uint64_t lead_in = 0;
  // Where the loop's first play begins: the low 31 bits of the state, the mode.
  std::uint32_t entry_state = 0;
  mode_name entry_mode = mode_name::normal;
  // The loop's plays in order, from the one the lead-in reaches; after the
  // last the first comes again. Empty, and `spins` 0, in a loop found for
  // its play starts only.
  std::vector<loop_play, unwritten_allocator<loop_play>> plays;
  std::uint64_t spins = 0;            // the loop's hamari, summed
  std::uint64_t generator_steps = 0;  // a whole number of value periods
  // Every play start of the loop, numbered from its first play.
  play_starts keys;

  std::uint64_t laps() const;                           // value periods per trip round the loop
  std::size_t jackpots() const { return keys.size(); }  // a play a start
  // Whether a play that begins at generator `state` in mode `m` is on the loop.
  bool holds(std::uint32_t state, mode_name m) const;
  // Which of the loop's plays begins there, if one does.
  std::optional<std::uint32_t> play_at(std::uint32_t state, mode_name m) const;
};

// Returns the loop that the run from generator `state` in normal mode falls
// into at `shift_rate`, found on `threads` threads. Empty when the run meets no
// play start of its first value period within two, or a play takes 2^16 spins
// or more.
// REQUIRES: threads >= 1.
std::optional<machine_loop> find_loop(std::int16_t shift_rate, std::uint32_t state = 0,
                                      int threads = 1);
// What find_loop keeps of a loop: the whole of it, or its play starts only
// (all that joining runs to it takes), without the copy of its plays.
enum class loop_parts { whole, starts_only };

// The same from `run`, the run recorded from that state at that shift rate.
std::optional<machine_loop> find_loop(const recorded_run& run, int threads,
                                      loop_parts parts = loop_parts::whole);

// The loop's jackpots as a run's figures: one trip round, begun at a jackpot
// not won in high mode, so that the streaks are the loop's own (a streak does
// not run across the trip's ends).
// Counted on up to `threads` threads.
// REQUIRES: loop.plays holds a jackpot not won in high mode; threads >= 1.
run_statistics loop_figures(const machine_loop& loop, int threads = 1);

// Returns the jackpots the run of `seed` from normal mode at `shift_rate`
// plays before its first play on `loop`; empty when it meets none within 2^32
// spins.
std::optional<std::uint64_t> jackpots_before_loop(const machine_loop& loop, std::uint16_t seed,
                                                  std::int16_t shift_rate,
                                                  std::uint32_t* joined_at = nullptr);

// How the seeds' runs reach the loop.
struct loop_joins {
  // joined_after[s]: jackpots seed s plays before its first play on the loop;
  // empty when its run did not meet the loop within 2^32 spins. joined_at[s]:
  // that play of the loop.
  std::vector<std::optional<std::uint64_t>> joined_after;
  std::vector<std::uint32_t> joined_at;
  // The other loops the seeds that never met it fall into, one each.
  std::vector<machine_loop> other_loops;
  // Seeds whose way to a loop could not be followed (find_loop empty).
  std::uint64_t unresolved = 0;
};

// Plays every seed 0..65535 from normal mode at the loop's shift rate until it
// begins a play on `loop`, on up to `threads` threads; seeds that never do
// have their own loops found. `progress` as for share_work.
// REQUIRES: threads >= 1; loop is find_loop's for `shift_rate`.
loop_joins join_loop(const machine_loop& loop, std::int16_t shift_rate, int threads,
                     const std::function<void(std::uint64_t)>& progress = {});

// How the seeds' runs lie on the loop: windows on it, not independent runs.
struct loop_windows {
  std::uint64_t loop_jackpots = 0;
  std::uint64_t jackpots_on_loop = 0;  // the runs' jackpots on the loop, summed
  double times_round_loop = 0;         // those over the loop's jackpots
  std::uint64_t distinct_on_loop = 0;  // the loop's jackpots some run plays
  double share_of_loop = 0;            // those over the loop's jackpots
  std::uint64_t jackpots_before_joining = 0;
  std::uint64_t seeds_ending_before_joining = 0;
};

// An arc of a loop: `length` plays from play `first`, round the loop.
struct loop_arc {
  std::size_t first;
  std::size_t length;
};

// Returns how many of a loop's `plays` plays at least one of `arcs` covers.
// REQUIRES: every arc's first < plays.
std::uint64_t plays_covered(std::vector<loop_arc> arcs, std::size_t plays);

// REQUIRES: runs[s] is seed s's run; `joins` is join_loop's for `loop`.
loop_windows windows_on_loop(std::span<const counters> runs, const machine_loop& loop,
                             const loop_joins& joins);

// How the seeds join the loop: their counts, and the spread of the jackpots
// they play before they join.
struct join_spread {
  std::uint64_t seeds = 0;
  std::uint64_t joined = 0;
  std::uint64_t on_other_loops = 0;
  std::uint64_t other_loops = 0;
  std::uint64_t unresolved = 0;
  // Over the seeds that join, nearest ranks; empty when none does.
  std::optional<double> mean_jackpots_before;
  std::optional<std::uint64_t> median_jackpots_before;
  std::optional<std::uint64_t> p99_jackpots_before;
  std::optional<std::uint64_t> most_jackpots_before;
};

join_spread spread_of_joins(const loop_joins& joins);

// A run that goes round the loop and repeats its jackpots.
struct run_laps {
  std::uint64_t loop_jackpots = 0;
  std::uint64_t jackpots_before_loop = 0;
  double laps = 0;  // its jackpots on the loop over the loop's
  std::uint64_t distinct_jackpots = 0;
  std::uint64_t repeated_jackpots = 0;
};

// The laps of a run of `jackpots` that goes round `loop`, its own.
// REQUIRES: jackpots >= loop.end > loop.first.
run_laps laps_of_run(const run_loop& loop, std::uint64_t jackpots);

}  // namespace zelka
