// The lapping engine against the fast engine on runs that go round the loop:
// the same jackpots, counters and final generator state, whether the run ends
// by its spin limit inside a play, by its jackpot limit or by its handler
// inside the plays handed out, or never finds its lap.
#include "lapping_engine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine_choice.h"
#include "fast_engine.h"
#include "random_source.h"
#include "scan/dispatch.h"
#include "simulation.h"
#include "test_support.h"

namespace zelka {
namespace {

// Folds every jackpot into one number, and ends the run after jackpot `last`.
class jackpot_digest final : public jackpot_handler {
 public:
  explicit jackpot_digest(std::uint64_t last) : last_(last) {}
  bool on_jackpot(const jackpot_event& e, mode_name next) override {
    for (std::uint64_t x :
         {e.jackpots, e.hamari, e.spins, std::uint64_t(e.won_in), std::uint64_t(next)}) {
      digest = (digest ^ x) * 0x100000001B3u;
    }
    return e.jackpots != last_;
  }
  std::uint64_t digest = 0xCBF29CE484222325u;

 private:
  std::uint64_t last_;
};

struct run_outcome {
  std::uint64_t digest;
  counters count;
  std::uint32_t state;
};

template <class engine_type, class... extra>
run_outcome play_with(std::uint16_t seed, const machine_limits& limits, std::uint64_t last,
                      std::uint64_t* replayed, extra... args) {
  random_source rng;
  rng.reseed(seed);
  jackpot_digest digest(last);
  run_outcome outcome{};
  {
    engine_type engine(rng, best_scan_variant(), args...);
    outcome.count = play_machine(limits, engine, digest);
    if constexpr (std::is_same_v<engine_type, lapping_engine>) *replayed = engine.plays_replayed();
  }
  outcome.digest = digest.digest;
  outcome.state = rng.state();
  return outcome;
}

TEST(lapping_engine, plays_every_lapping_run_as_the_fast_engine_does) {
  constexpr std::uint64_t none = 0;  // the handler never ends the run
  struct lap_case {
    std::uint16_t seed;
    machine_limits limits;
    std::uint64_t last;
    std::uint64_t anchor;
    bool replays;
    const char* what;
    bool sanitized_too = false;  // a debug build under sanitizers takes half a minute a case
  };
  const lap_case cases[] = {
      {1, {0, 0xFFFFFFFF, 9500}, none, lapping_engine::default_anchor_steps, true, "2^32 spins"},
      {2,
       {0xFFFFFFFF, 10000000, 5000},
       none,
       lapping_engine::default_anchor_steps,
       true,
       "a jackpot limit inside the plays handed out"},
      {3,
       {3000000001u, 0xFFFFFFFF, 0},
       none,
       lapping_engine::default_anchor_steps,
       true,
       "a spin limit inside a play after the lap, played from the true state"},
      {4,
       {0, 0xFFFFFFFF, 10000},
       9000001,
       lapping_engine::default_anchor_steps,
       true,
       "a handler that ends the run inside the plays handed out",
       true},
      // The run's first play is not on its loop: no play begins a value period
      // after it in its mode, and the first that begins past that is no repeat.
      {5, {0, 0xFFFFFFFF, 9500}, none, 0, false, "an anchor before the run joins its loop"},
      {11, {0, 0xFFFFFFFF, 0}, none, 0, false, "the same at a shift rate of 0"},
  };
  for (const lap_case& c : cases) {
    if (testing::sanitized && !c.sanitized_too) continue;
    std::uint64_t replayed = 0;
    const run_outcome expected = play_with<fast_engine>(c.seed, c.limits, c.last, nullptr);
    const run_outcome got = play_with<lapping_engine>(c.seed, c.limits, c.last, &replayed,
                                                      c.limits.shift_rate, c.anchor);
    EXPECT_EQ(got.digest, expected.digest) << c.what;
    EXPECT_EQ(got.count.spins, expected.count.spins) << c.what;
    EXPECT_EQ(got.count.jackpots, expected.count.jackpots) << c.what;
    EXPECT_EQ(got.count.max_hamari, expected.count.max_hamari) << c.what;
    EXPECT_EQ(got.state, expected.state) << c.what;
    EXPECT_EQ(replayed > 0, c.replays) << c.what << ": " << replayed << " plays replayed";
  }
}

TEST(lapping_engine, plays_on_unrecorded_where_memory_runs_short) {
  if (testing::sanitized) GTEST_SKIP() << "two runs of 2^32 spins";
  const machine_limits limits{0, 0xFFFFFFFF, 9500};
  const run_outcome expected = play_with<fast_engine>(1, limits, 0, nullptr);
  std::uint64_t replayed = 0;
  testing::failing_allocations_above.store(16 << 10);  // the record's blocks are bigger
  const run_outcome got = play_with<lapping_engine>(1, limits, 0, &replayed, limits.shift_rate,
                                                    lapping_engine::default_anchor_steps);
  testing::failing_allocations_above.store(0);
  EXPECT_EQ(replayed, 0u);
  EXPECT_EQ(got.digest, expected.digest);
  EXPECT_EQ(got.count.jackpots, expected.count.jackpots);
  EXPECT_EQ(got.state, expected.state);
}

TEST(lapping_engine, is_chosen_for_a_run_on_one_cpu_that_may_lap) {
  struct choice_case {
    machine_limits limits;
    bool laps;
  };
  const choice_case cases[] = {
      {{0, 0xFFFFFFFF, 9500}, true},
      {{0, 0, 9500}, true},
      {{0xFFFFFFFF, 10000000, 9500}, true},
      {{2000000000u, 0xFFFFFFFF, 9500}, true},
      {{1000000000u, 0xFFFFFFFF, 9500}, false},
      {{0, 1000000, 9500}, false},
      {{100000, 0xFFFFFFFF, 9500}, false},
  };
  for (const choice_case& c : cases) {
    random_source rng;
    const auto engine = make_engine(rng, c.limits, 1);
    EXPECT_EQ(dynamic_cast<lapping_engine*>(engine.get()) != nullptr, c.laps)
        << c.limits.spin_limit << " spins, " << c.limits.jackpot_limit << " jackpots";
  }
}

}  // namespace
}  // namespace zelka
