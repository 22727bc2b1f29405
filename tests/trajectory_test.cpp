// The shared trajectory: each seed's counters through it against its run
// played in full, for seeds that join early, late, or not at all.
#include "stats/trajectory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "fast_engine.h"
#include "parallel_engine.h"
#include "scan/dispatch.h"
#include "stats/seed_sweep.h"

namespace zelka {
namespace {

// One trajectory per shift rate, recorded once for all the tests.
const shared_trajectory& trajectory_for(std::int16_t shift_rate) {
  static std::map<std::int16_t, shared_trajectory> recorded;
  auto found = recorded.find(shift_rate);
  if (found == recorded.end()) {
    std::optional<shared_trajectory> trajectory = shared_trajectory::record(shift_rate, 4);
    EXPECT_TRUE(trajectory.has_value()) << shift_rate;
    if (!trajectory) std::abort();
    found = recorded.emplace(shift_rate, std::move(*trajectory)).first;
  }
  return found->second;
}

class counting_only final : public jackpot_handler {
 public:
  bool on_jackpot(const jackpot_event&, mode_name) override { return true; }
};

// The run played in full: on one thread, or for long runs on all CPUs.
counters played_in_full(std::uint16_t seed, const machine_limits& limits) {
  if (spins_to_limit(0, limits.spin_limit) < std::uint64_t{1} << 30) return play_seed(seed, limits);
  random_source rng;
  rng.reseed(seed);
  parallel_engine engine(rng, best_scan_variant(), limits.shift_rate);
  counting_only handler;
  return play_machine(limits, engine, handler);
}

void expect_same_run(const shared_trajectory& trajectory, std::uint16_t seed,
                     const machine_limits& limits) {
  const counters expected = played_in_full(seed, limits);
  const counters got = trajectory.play_seed(seed, limits);
  EXPECT_EQ(got.spins, expected.spins) << "seed " << seed;
  EXPECT_EQ(got.jackpots, expected.jackpots) << "seed " << seed;
  EXPECT_EQ(got.hamari, expected.hamari) << "seed " << seed;
  EXPECT_EQ(got.max_hamari, expected.max_hamari) << "seed " << seed;
}

TEST(shared_trajectory, closes_into_a_loop_once_round_the_value_period) {
  const shared_trajectory& trajectory = trajectory_for(9500);
  ASSERT_LT(trajectory.loop_start(), trajectory.plays());
  // A loop goes round the value period (2^31 steps) a whole number of times,
  // and a play takes a step or more a spin: once round is fewer than 2^31
  // spins, and some 8 million jackpots.
  const std::uint64_t loop_spins = trajectory.spins_before(trajectory.plays()) -
                                   trajectory.spins_before(trajectory.loop_start());
  EXPECT_LT(loop_spins, std::uint64_t{1} << 31);
  EXPECT_GT(loop_spins, std::uint64_t{1} << 30);
  EXPECT_NEAR(static_cast<double>(loop_spins) / (trajectory.plays() - trajectory.loop_start()),
              265.0, 3.0);
  // Seed 0 begins the trajectory.
  EXPECT_EQ(trajectory.join(0, {}).play, std::optional<std::size_t>(0));
}

TEST(shared_trajectory, gives_each_seeds_run_as_played_in_full) {
  struct limits_case {
    machine_limits limits;
  };
  const limits_case cases[] = {
      {{.spin_limit = 5000000}},
      {{.spin_limit = 3000}},  // some runs end before they join
      {{.spin_limit = 1}},
      {{.spin_limit = 1, .jackpot_limit = 0}},
      // The jackpot limit ends the run after the trajectory takes over.
      {{.spin_limit = 0xFFFFFFFF, .jackpot_limit = 20000}},
      // Every play in normal mode.
      {{.spin_limit = 2000000, .shift_rate = 0}},
      // -w0: a run that wins at its first spin plays to the spin limit.
      {{.spin_limit = 0xFFFFFFFF, .jackpot_limit = 0}},
  };
  for (const limits_case& c : cases) {
    const shared_trajectory& trajectory = trajectory_for(c.limits.shift_rate);
    for (std::uint32_t seed = 0; seed < seed_count; seed += 4093) {
      expect_same_run(trajectory, static_cast<std::uint16_t>(seed), c.limits);
    }
  }
}

TEST(shared_trajectory, a_jackpot_limit_past_the_loops_end_goes_round_it) {
  const shared_trajectory& trajectory = trajectory_for(9500);
  const std::uint64_t loop_plays = trajectory.plays() - trajectory.loop_start();
  const machine_limits cases[] = {
      // Once round the loop and a third more.
      {.spin_limit = 0, .jackpot_limit = 10000000},
      // A jackpot or so after a whole loop.
      {.spin_limit = 0, .jackpot_limit = static_cast<std::uint32_t>(loop_plays + 40)},
      // The spin limit first for some seeds, the jackpot limit for others.
      {.spin_limit = 2652500000u, .jackpot_limit = 10000000},
  };
  for (const machine_limits& limits : cases) {
    for (std::uint16_t seed : {1, 4093, 65535}) expect_same_run(trajectory, seed, limits);
  }
}

TEST(shared_trajectory, a_jackpot_limit_of_0_plays_a_first_spin_winner_to_the_spin_limit) {
  const shared_trajectory& trajectory = trajectory_for(9500);
  const machine_limits limits{.spin_limit = 0xFFFFFFFF, .jackpot_limit = 0};
  std::uint32_t seed = 0;
  while (play_seed(static_cast<std::uint16_t>(seed), {.spin_limit = 1}).jackpots == 0) ++seed;
  expect_same_run(trajectory, static_cast<std::uint16_t>(seed), limits);
  EXPECT_EQ(trajectory.play_seed(static_cast<std::uint16_t>(seed), limits).spins, 0xFFFFFFFFu);
  EXPECT_TRUE(trajectory_pays(limits));
}

TEST(shared_trajectory, a_jackpot_on_the_runs_last_spin_counts) {
  const shared_trajectory& trajectory = trajectory_for(9500);
  for (std::uint32_t seed = 7; seed < seed_count; seed += 8191) {
    // The spin of the last jackpot within 5e6 spins.
    const counters run = play_seed(static_cast<std::uint16_t>(seed), {.spin_limit = 5000000});
    const auto last_jackpot = static_cast<std::uint32_t>(run.spins - run.hamari);
    for (std::uint32_t limit : {last_jackpot, last_jackpot - 1, last_jackpot + 1}) {
      expect_same_run(trajectory, static_cast<std::uint16_t>(seed), {.spin_limit = limit});
    }
  }
}

TEST(shared_trajectory, runs_past_the_loops_end_go_round_to_its_start) {
  const shared_trajectory& trajectory = trajectory_for(9500);
  const machine_limits limits{.spin_limit = 5000000};
  const std::uint64_t end = trajectory.spins_before(trajectory.plays());
  // The seeds that join less than a run's spins before the loop's end.
  std::vector<std::uint16_t> wrapping;
  for (std::uint32_t seed = 0; seed < seed_count; ++seed) {
    auto where = trajectory.join(static_cast<std::uint16_t>(seed), limits);
    if (where.play &&
        end - trajectory.spins_before(*where.play) < limits.spin_limit - where.before.spins) {
      wrapping.push_back(static_cast<std::uint16_t>(seed));
    }
  }
  // About 5e6 / 4e9 of the seeds.
  ASSERT_GE(wrapping.size(), 20u);
  for (std::uint16_t seed : wrapping) expect_same_run(trajectory, seed, limits);
}

TEST(shared_trajectory, runs_of_2_to_32_spins_go_round_the_loop) {
  const shared_trajectory& trajectory = trajectory_for(9500);
  const machine_limits limits{.spin_limit = 0};
  const std::uint64_t loop_begins = trajectory.spins_before(trajectory.loop_start());
  const std::uint64_t loop_spins = trajectory.spins_before(trajectory.plays()) - loop_begins;
  // A run that joins late in the loop reaches its end soon and has spins left
  // for the whole loop one time more than one that joins early: one seed of
  // each lap count.
  std::optional<std::uint16_t> late, early;
  std::optional<std::uint64_t> early_laps;
  for (std::uint32_t seed = 1; seed < seed_count && !(late && early); ++seed) {
    auto where = trajectory.join(static_cast<std::uint16_t>(seed), limits);
    if (!where.play || *where.play < trajectory.loop_start()) continue;
    const std::uint64_t into_loop = trajectory.spins_before(*where.play) - loop_begins;
    const std::uint64_t left = (std::uint64_t{1} << 32) - where.before.spins;
    const std::uint64_t laps = (left - (loop_spins - into_loop)) / loop_spins;
    if (!early_laps) early_laps = laps;
    (laps == *early_laps ? early : late) = static_cast<std::uint16_t>(seed);
  }
  ASSERT_TRUE(late && early);
  expect_same_run(trajectory, *late, limits);
  expect_same_run(trajectory, *early, limits);
}

}  // namespace
}  // namespace zelka
