// The recorded run: its plays against the machine played value by value, the
// parallel engine's recording against the single thread's on any number of
// workers and segment sizes, and play starts found by state.
#include "stats/recorded_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "parallel_engine.h"
#include "random_source.h"
#include "scan/dispatch.h"
#include "simulation.h"
#include "slow_machine.h"

namespace zelka {
namespace {

void expect_same_recording(const recorded_run& got, const recorded_run& expected) {
  EXPECT_EQ(got.start_state, expected.start_state);
  ASSERT_EQ(got.plays(), expected.plays());
  // One mismatch says enough; thousands would drown the report.
  for (std::size_t i = 0; i < expected.starts.size(); ++i) {
    ASSERT_EQ(got.starts[i], expected.starts[i]) << "play " << i;
    ASSERT_EQ(got.modes[i], expected.modes[i]) << "play " << i;
    if (i < expected.plays()) {
      ASSERT_EQ(got.hamari[i], expected.hamari[i]) << "play " << i;
    }
  }
  EXPECT_EQ(got.last_start, expected.last_start);
  EXPECT_EQ(got.second_period, expected.second_period);
  EXPECT_EQ(got.closed, expected.closed);
}

// The machine played one value at a time: each play's start, mode and hamari,
// and each start's state.
struct walked_plays {
  std::vector<std::uint64_t> starts;
  std::vector<std::uint32_t> states;
  std::vector<mode_name> modes;
  std::vector<std::uint64_t> hamari;
};

walked_plays walk(std::int16_t shift_rate, std::uint32_t state, std::uint64_t end) {
  slow_machine machine(shift_rate);
  machine.rng.set_state(state);
  walked_plays plays;
  for (;;) {
    plays.starts.push_back(machine.steps);
    plays.states.push_back(machine.rng.state());
    plays.modes.push_back(machine.current);
    if (machine.steps >= end) return plays;
    plays.hamari.push_back(machine.play());
  }
}

constexpr std::uint64_t short_end = std::uint64_t{1} << 21;

TEST(recorded_run, writes_down_the_plays_a_walk_value_by_value_makes) {
  for (std::int16_t shift_rate : {std::int16_t{9500}, std::int16_t{0}}) {
    for (std::uint32_t state : {0u, 0x9E3779B9u}) {
      const walked_plays expected = walk(shift_rate, state, short_end);
      const recorded_run run = record_run(shift_rate, state, 1, short_end);
      ASSERT_EQ(run.starts.size(), expected.starts.size()) << shift_rate;
      ASSERT_EQ(run.plays(), expected.hamari.size()) << shift_rate;
      for (std::size_t i = 0; i < expected.starts.size(); ++i) {
        ASSERT_EQ(run.position(i), expected.starts[i]) << shift_rate << " play " << i;
        ASSERT_EQ(run.modes[i], expected.modes[i]) << shift_rate << " play " << i;
        if (i < run.plays()) {
          ASSERT_EQ(run.hamari[i], expected.hamari[i]) << "play " << i;
        }
        ASSERT_EQ(run.state_at(run.position(i)), expected.states[i]) << "play " << i;
      }
      EXPECT_GE(run.last_start, short_end);
      EXPECT_EQ(run.second_period, run.starts.size());
      EXPECT_FALSE(run.closed);
    }
  }
}

TEST(recorded_run, is_the_same_through_the_parallel_engine_on_any_workers_and_segments) {
  for (std::int16_t shift_rate : {std::int16_t{9500}, std::int16_t{2000}}) {
    const recorded_run alone = record_run(shift_rate, 0, 1, short_end);
    for (int workers : {0, 1, 3}) {
      for (std::uint64_t segment_size : {std::uint64_t{1} << 10, std::uint64_t{1} << 15}) {
        SCOPED_TRACE(testing::Message() << "shift rate " << shift_rate << ", " << workers
                                        << " workers, segments of " << segment_size);
        parallel_options options;
        options.workers = workers;
        options.segment_size = segment_size;
        options.segments_in_flight = 2 * workers + 1;
        expect_same_recording(record_run(shift_rate, 0, options, short_end), alone);
      }
    }
    expect_same_recording(record_run(shift_rate, 0, 4, short_end), alone);
  }
}

// A crafted recording: after the first value period, a start meets an earlier
// play's step in another mode (no repeat: the machine is elsewhere), one
// meets no step, and one meets a play's step in its own mode: the loop.
TEST(recorded_run, a_repeat_is_a_start_of_the_first_period_in_the_same_mode) {
  constexpr std::uint32_t period = 1u << 31;
  recorded_run run;
  run.starts = {0, 100, 200, 300, period + 100, period + 150, period + 200, period + 260};
  run.modes = {mode_name::normal, mode_name::high,   mode_name::normal, mode_name::normal,
               mode_name::normal, mode_name::normal, mode_name::normal, mode_name::normal};
  for (std::size_t i = 0; i + 1 < run.starts.size(); ++i) {
    run.hamari.push_back(static_cast<std::uint16_t>(run.starts[i + 1] - run.starts[i]));
  }
  run.last_start = run.starts.back();
  run.second_period = 4;
  EXPECT_EQ(run.repeated(4), std::nullopt) << "play 1's step, but in high mode";
  EXPECT_EQ(run.repeated(5), std::nullopt) << "no play's step";
  EXPECT_EQ(run.repeated(6), std::optional<std::size_t>(2));
  const std::optional<run_loop> loop = loop_of(run);
  ASSERT_TRUE(loop);
  EXPECT_EQ(loop->first, 2u);
  EXPECT_EQ(loop->end, 6u);
}

TEST(recorded_run, finds_each_indexed_start_by_its_state_and_no_other) {
  const walked_plays plays = walk(9500, 12345, short_end);
  const recorded_run run = record_run(9500, 12345, 1, short_end);
  ASSERT_EQ(run.starts.size(), plays.starts.size());
  struct index_case {
    std::size_t first, end, spacing;
    int threads;
  };
  const std::size_t n = run.starts.size();
  const index_case cases[] = {
      {0, n, 1, 1},          // every start
      {0, n, 8, 4},          // on threads
      {17, n - 5, 3, 3},     // from a play on, to one before the end
      {5, n, 200, 2},        // tens of thousands of steps apart
      {n / 2, n / 2, 1, 2},  // none
  };
  for (const index_case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "from " << c.first << " to " << c.end << " every " << c.spacing);
    const play_starts index(run, c.first, c.end, c.spacing, c.threads);
    std::size_t indexed = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const bool in = i >= c.first && i < c.end && (i - c.first) % c.spacing == 0;
      indexed += in;
      const std::optional<std::uint32_t> found = index.find(plays.states[i], plays.modes[i]);
      ASSERT_EQ(found.has_value(), in) << "play " << i;
      if (in) {
        ASSERT_EQ(*found, i - c.first) << "play " << i;
      }
      // Bit 31 of the state is not the machine's: the same start without it.
      ASSERT_EQ(index.find(plays.states[i] ^ 0x80000000u, plays.modes[i]), found) << "play " << i;
      // The same state in another mode is another start.
      const auto other = static_cast<mode_name>((static_cast<int>(plays.modes[i]) + 1) % 3);
      if (in) {
        ASSERT_NE(index.find(plays.states[i], other), found) << "play " << i;
      }
    }
    EXPECT_EQ(index.size(), indexed);
  }
}

// The whole recording, round the value period into the loop.
TEST(whole_recording, closes_the_same_on_one_thread_and_through_the_parallel_engine) {
  const recorded_run alone = record_run(9500, 0, 1);
  ASSERT_TRUE(alone.closed);
  ASSERT_LT(alone.second_period, alone.starts.size());
  EXPECT_GE(alone.position(alone.second_period), value_period);
  EXPECT_LT(alone.position(alone.second_period - 1), value_period);
  // It ends on the first start that repeats a play numbered a multiple of the
  // spacing, and repeats it exactly one value period on.
  const std::optional<std::size_t> repeated = alone.repeated(alone.plays());
  ASSERT_TRUE(repeated);
  EXPECT_EQ(*repeated % closing_spacing, 0u);
  EXPECT_EQ(alone.position(alone.plays()) - alone.position(*repeated), value_period);
  EXPECT_EQ(alone.state_at(alone.position(alone.plays())) & period_mask,
            alone.state_at(alone.position(*repeated)) & period_mask);
  for (std::size_t play = alone.second_period; play < alone.plays(); ++play) {
    const std::optional<std::size_t> earlier = alone.repeated(play);
    EXPECT_TRUE(!earlier || *earlier % closing_spacing != 0) << "play " << play;
  }
  parallel_options options;
  options.workers = 3;
  options.segment_size = std::uint64_t{1} << 14;
  options.segments_in_flight = 8;
  expect_same_recording(record_run(9500, 0, options), alone);
}

// Every jackpot a handler gets, in order, and where each leaves the machine,
// folded into one digest.
class jackpot_digest final : public jackpot_handler {
 public:
  bool on_jackpot(const jackpot_event& event, mode_name next) override {
    for (std::uint64_t field : {event.jackpots, event.hamari, event.spins,
                                std::uint64_t{static_cast<std::uint8_t>(event.won_in)},
                                std::uint64_t{static_cast<std::uint8_t>(next)}}) {
      digest = (digest ^ field) * 0x100000001B3u;
    }
    return true;
  }
  std::uint64_t digest = 0xCBF29CE484222325u;
};

// A run played again from its own recording, round its loop, against the run
// played: each jackpot and the final counters, whichever limit ends it, at
// shift rates whose draws differ (at 100 % every jackpot goes to the lottery,
// at 0 % none won in normal mode does).
TEST(recorded_engine, plays_a_run_again_round_its_loop_as_the_machine_plays_it) {
  struct run_case {
    std::uint16_t seed;
    machine_limits limits;
  };
  const run_case cases[] = {
      {1, {.spin_limit = 0, .shift_rate = 9500}},
      {40000, {.spin_limit = 0, .jackpot_limit = 10000000, .shift_rate = 9500}},
      // The spin limit inside a play of the second lap.
      {7, {.spin_limit = 3000000000u, .shift_rate = 10000}},
      {65535, {.spin_limit = 0, .shift_rate = 5000}},
  };
  for (const run_case& c : cases) {
    const recorded_run recording = record_run(c.limits.shift_rate, c.seed, 4);
    const std::optional<run_loop> loop = loop_of(recording);
    ASSERT_TRUE(loop) << c.seed;
    jackpot_digest replayed, played;
    recorded_engine again(recording, *loop);
    const counters got = play_machine(c.limits, again, replayed);
    random_source rng;
    rng.reseed(c.seed);
    parallel_engine engine(rng, best_scan_variant(), c.limits.shift_rate);
    const counters expected = play_machine(c.limits, engine, played);
    EXPECT_EQ(got.spins, expected.spins) << c.seed;
    EXPECT_EQ(got.jackpots, expected.jackpots) << c.seed;
    EXPECT_EQ(got.hamari, expected.hamari) << c.seed;
    EXPECT_EQ(got.max_hamari, expected.max_hamari) << c.seed;
    // It goes round the loop at least once.
    EXPECT_GT(expected.jackpots, loop->end) << c.seed;
    EXPECT_EQ(replayed.digest, played.digest) << c.seed;
  }
}

}  // namespace
}  // namespace zelka
