// The lapping engine, through the fast and the parallel engine, against the
// fast engine on runs that go round the loop:
// the same jackpots, counters and final generator state, whether the run ends
// by its spin limit inside a play, by its jackpot limit or by its handler
// inside the plays handed out, or never finds its lap.
#include "lapping_engine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine_choice.h"
#include "engine_makers.h"
#include "fast_engine.h"
#include "parallel_engine.h"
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
  std::uint64_t replayed;
};

// The engine the lapping engine plays through.
enum class played_by { fast, parallel };
// Segments that a value period is not a multiple of, so that the lap's repeat
// falls inside plays the parallel engine hands over known ahead.
constexpr std::uint64_t segment_size = 1000003;

run_outcome play_with(std::uint16_t seed, const machine_limits& limits, std::uint64_t last,
                      std::optional<played_by> lapping,
                      std::uint64_t anchor = lapping_engine::default_anchor_steps) {
  random_source rng;
  rng.reseed(seed);
  jackpot_digest digest(last);
  run_outcome outcome{};
  {
    const scan::scan_variant& variant = best_scan_variant();
    std::unique_ptr<positioned_engine> inner;
    if (lapping == played_by::parallel) {
      inner = std::make_unique<parallel_engine>(rng, variant, limits.shift_rate,
                                                testing::small_segments(2, segment_size));
    } else {
      inner = std::make_unique<fast_engine>(rng, variant);
    }
    if (lapping) {
      lapping_engine engine(rng, std::move(inner), variant, limits.shift_rate, anchor);
      outcome.count = play_machine(limits, engine, digest);
      outcome.replayed = engine.plays_replayed();
    } else {
      outcome.count = play_machine(limits, *inner, digest);
    }
  }
  outcome.digest = digest.digest;
  outcome.state = rng.state();
  return outcome;
}

TEST(lapping_engine, plays_every_lapping_run_as_the_engine_it_plays_through) {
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
    const run_outcome expected = play_with(c.seed, c.limits, c.last, std::nullopt);
    for (played_by inner : {played_by::fast, played_by::parallel}) {
      const std::string what =
          std::string(c.what) + (inner == played_by::fast ? ", fast" : ", parallel");
      const run_outcome got = play_with(c.seed, c.limits, c.last, inner, c.anchor);
      EXPECT_EQ(got.digest, expected.digest) << what;
      EXPECT_EQ(got.count.spins, expected.count.spins) << what;
      EXPECT_EQ(got.count.jackpots, expected.count.jackpots) << what;
      EXPECT_EQ(got.count.max_hamari, expected.count.max_hamari) << what;
      EXPECT_EQ(got.state, expected.state) << what;
      EXPECT_EQ(got.replayed > 0, c.replays) << what << ": " << got.replayed << " plays replayed";
    }
  }
}

TEST(lapping_engine, plays_on_unrecorded_where_memory_runs_short) {
  if (testing::sanitized) GTEST_SKIP() << "two runs of 2^32 spins";
  const machine_limits limits{0, 0xFFFFFFFF, 9500};
  const run_outcome expected = play_with(1, limits, 0, std::nullopt);
  testing::failing_allocations_above.store(16 << 10);  // the record's blocks are bigger
  const run_outcome got = play_with(1, limits, 0, played_by::fast);
  testing::failing_allocations_above.store(0);
  EXPECT_EQ(got.replayed, 0u);
  EXPECT_EQ(got.digest, expected.digest);
  EXPECT_EQ(got.count.jackpots, expected.count.jackpots);
  EXPECT_EQ(got.state, expected.state);
}

TEST(lapping_engine, holds_the_engine_of_every_run_that_may_lap) {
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
    for (int cpus : {1, 4, 14}) {
      random_source rng;
      const auto engine = make_engine(rng, c.limits, cpus);
      EXPECT_EQ(dynamic_cast<lapping_engine*>(engine.get()) != nullptr, c.laps)
          << c.limits.spin_limit << " spins, " << c.limits.jackpot_limit << " jackpots, " << cpus
          << " CPUs";
    }
  }
  // With the results formatted apart, a few engine threads still lap; many
  // leave the run's own thread to hand the results over.
  const machine_limits laps{0, 0xFFFFFFFF, 9500};
  random_source rng;
  EXPECT_NE(dynamic_cast<lapping_engine*>(make_engine(rng, laps, 4, true).get()), nullptr);
  EXPECT_EQ(dynamic_cast<lapping_engine*>(make_engine(rng, laps, 5, true).get()), nullptr);
}

}  // namespace
}  // namespace zelka
