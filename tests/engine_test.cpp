// The fast engine and the parallel engine against the reference: the same
// jackpots, counters and final generator state, run for run.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fast_engine.h"
#include "palette.h"
#include "parallel_engine.h"
#include "reference_engine.h"
#include "run.h"
#include "stream.h"
#include "test_support.h"

namespace zelka {
namespace {

struct jackpot_record {
  std::uint64_t jackpots, hamari, spins;
  mode_name won_in, next;
  bool operator==(const jackpot_record&) const = default;
};

struct run_record {
  std::vector<jackpot_record> jackpots;
  counters final_count;
  std::uint32_t final_state;
};

class recorder final : public jackpot_handler {
 public:
  bool on_jackpot(const jackpot_event& e, mode_name next) override {
    seen.push_back({e.jackpots, e.hamari, e.spins, e.won_in, next});
    return true;
  }
  std::vector<jackpot_record> seen;
};

using engine_maker =
    std::function<std::unique_ptr<spin_engine>(random_source&, const machine_limits&)>;

// Makes an engine of `engine_type` on the generator, with `args` after it (and,
// for the parallel engine, the run's shift rate).
template <class engine_type, class... extra>
engine_maker maker(extra... args) {
  return [=](random_source& rng, const machine_limits& limits) -> std::unique_ptr<spin_engine> {
    if constexpr (std::is_same_v<engine_type, parallel_engine>) {
      return std::make_unique<parallel_engine>(rng, args..., limits.shift_rate);
    } else {
      return std::make_unique<engine_type>(rng, args...);
    }
  };
}

run_record run_with(const engine_maker& make, std::uint16_t seed, const machine_limits& limits) {
  random_source rng;
  rng.reseed(seed);
  recorder seen;
  run_record run;
  {
    auto engine = make(rng, limits);
    run.final_count = play_machine(limits, *engine, seen);
  }
  run.final_state = rng.state();
  run.jackpots = std::move(seen.seen);
  return run;
}

void expect_same_run(const run_record& expected, const run_record& got, const std::string& what) {
  ASSERT_EQ(got.jackpots.size(), expected.jackpots.size()) << what;
  for (std::size_t i = 0; i < expected.jackpots.size(); ++i) {
    ASSERT_EQ(got.jackpots[i], expected.jackpots[i]) << what << ", jackpot " << i + 1;
  }
  EXPECT_EQ(got.final_count.spins, expected.final_count.spins) << what;
  EXPECT_EQ(got.final_count.jackpots, expected.final_count.jackpots) << what;
  EXPECT_EQ(got.final_count.max_hamari, expected.final_count.max_hamari) << what;
  EXPECT_EQ(got.final_count.hamari, expected.final_count.hamari) << what;
  EXPECT_EQ(got.final_state, expected.final_state) << what;
}

machine_limits limits(std::uint32_t spin_limit, std::uint32_t jackpot_limit, int percent) {
  return {spin_limit, jackpot_limit, static_cast<std::int16_t>(percent * 100)};
}

struct named_maker {
  std::string name;
  engine_maker make;
};

// Every scan variant this CPU runs, not only the one dispatch picks.
std::vector<named_maker> fast_makers() {
  std::vector<named_maker> makers;
  for (const scan::scan_variant* variant : scan_variants()) {
    if (runs_here(*variant))
      makers.push_back({variant->name, maker<fast_engine>(std::cref(*variant))});
  }
  return makers;
}

// The features the fake CPU of a check lacks: all but `missing`, or none.
std::string_view missing_feature;
bool has_all_but_missing(std::string_view feature) {
  return feature != missing_feature;
}

TEST(scan_variants, each_runs_only_where_the_cpu_has_every_feature_it_is_built_for) {
  // A variant's list gives both its functions' target and this check, so a
  // feature the check skipped would be an instruction the CPU may lack.
  const auto known = known_cpu_features();
  for (const scan::scan_variant* variant : scan_variants()) {
    missing_feature = "";
    EXPECT_TRUE(runs_here(*variant, has_all_but_missing)) << variant->name;
    for (std::string_view feature : variant->features) {
      EXPECT_NE(std::find(known.begin(), known.end(), feature), known.end())
          << variant->name << " needs " << feature << ", which the check cannot ask for";
      missing_feature = feature;
      EXPECT_FALSE(runs_here(*variant, has_all_but_missing))
          << variant->name << " without " << feature;
    }
  }
  EXPECT_TRUE(scan::portable_variant.features.empty());
  EXPECT_EQ(scan_variants().back(), &scan::portable_variant);
}

TEST(fast_engine, matches_the_reference_on_every_variant) {
  const std::uint16_t seeds[] = {0, 1, 65535, 7, 1234, 40000, 31337};
  const int shift_rates[] = {0, 50, 95, 100};
  const auto reference = maker<reference_engine>();
  const auto fast = fast_makers();
  ASSERT_FALSE(fast.empty());
  for (std::uint16_t seed : seeds) {
    for (int percent : shift_rates) {
      std::vector<machine_limits> runs;
      // Spin limits that end inside a block and on its edges, a long run, jackpot limits.
      for (std::uint32_t spins = 1; spins <= 200; spins += seed % 7 + 1)
        runs.push_back(limits(spins, 0xFFFFFFFF, percent));
      runs.push_back(limits(100000, 0xFFFFFFFF, percent));
      runs.push_back(limits(0xFFFFFFFF, 1, percent));
      runs.push_back(limits(0xFFFFFFFF, 0, percent));
      runs.push_back(limits(0xFFFFFFFF, 700, percent));
      runs.push_back(limits(5000, 20, percent));
      for (const machine_limits& config : runs) {
        run_record expected = run_with(reference, seed, config);
        for (const named_maker& path : fast) {
          expect_same_run(expected, run_with(path.make, seed, config),
                          path.name + ", seed " + std::to_string(seed) + ", shift " +
                              std::to_string(percent) + "%, limits " +
                              std::to_string(config.spin_limit) + "/" +
                              std::to_string(config.jackpot_limit));
          if (::testing::Test::HasFatalFailure()) return;
        }
      }
    }
  }
}

TEST(fast_engine, matches_the_reference_on_every_start_state) {
  // Jackpots on the first and the last value of a block, and everywhere between:
  // every scan starts at a different offset from the generator's state. The
  // draws and the next play go on from wherever the play stopped.
  const mode* modes[] = {&normal_mode, &low_mode, &high_mode};
  for (const named_maker& path : fast_makers()) {
    for (std::uint32_t start = 0; start < 3000; ++start) {
      const mode& m = *modes[start % 3];
      const mode& next = *modes[start / 3 % 3];
      std::uint64_t max_spins = start % 5 == 0 ? (start % 97) + 1 : std::uint64_t{1} << 32;
      random_source a, b;
      a.set_state(start * 2654435761u);
      b.set_state(start * 2654435761u);
      reference_engine reference(a);
      spin_run expected = reference.play(m, max_spins);
      std::uint32_t expected_u = reference.draw_below(10000);
      std::uint32_t expected_lottery = reference.draw_below(30000);
      spin_run expected_next = reference.play(next, start % 7 + 1);
      spin_run got, got_next;
      std::uint32_t got_u, got_lottery;
      {
        auto engine = path.make(b, machine_limits{});
        got = engine->play(m, max_spins);
        got_u = engine->draw_below(10000);
        got_lottery = engine->draw_below(30000);
        got_next = engine->play(next, start % 7 + 1);
      }
      ASSERT_EQ(got.spins, expected.spins) << path.name << " from " << start;
      ASSERT_EQ(got.won, expected.won) << path.name << " from " << start;
      ASSERT_EQ(got_u, expected_u) << path.name << " from " << start;
      ASSERT_EQ(got_lottery, expected_lottery) << path.name << " from " << start;
      ASSERT_EQ(got_next.spins, expected_next.spins) << path.name << " from " << start;
      ASSERT_EQ(got_next.won, expected_next.won) << path.name << " from " << start;
      ASSERT_EQ(b.state(), a.state()) << path.name << " from " << start;
    }
  }
}

// Returns a state from which the first win of mode `m` is value `at` (from 1).
std::uint32_t state_winning_at(const mode& m, int at) {
  for (std::uint32_t start = 1;; ++start) {
    random_source rng;
    rng.set_state(start * 2654435761u);
    int i = 1;
    for (; i <= at; ++i) {
      std::uint32_t value = rng.rand15();
      if ((value < m.bound && value % m.divisor == 0) != (i == at)) break;
    }
    if (i > at) return start * 2654435761u;
  }
}

TEST(fast_engine, finds_jackpots_on_the_edges_of_a_block) {
  for (const named_maker& path : fast_makers()) {
    for (const mode* m : {&normal_mode, &high_mode}) {
      for (int at : {1, 2, 63, 64, 65, 128}) {
        std::uint32_t start = state_winning_at(*m, at);
        // No limit, then limits on and just before the values' count.
        for (std::uint64_t max_spins :
             {std::uint64_t{1} << 32, std::uint64_t(at), std::uint64_t(at - 1)}) {
          if (max_spins == 0) continue;
          random_source a, b;
          a.set_state(start);
          b.set_state(start);
          spin_run expected = reference_engine(a).play(*m, max_spins);
          spin_run got;
          {
            auto engine = path.make(b, machine_limits{});
            got = engine->play(*m, max_spins);
          }
          EXPECT_EQ(got.spins, expected.spins) << path.name << " at " << at;
          EXPECT_EQ(got.won, expected.won) << path.name << " at " << at;
          EXPECT_EQ(b.state(), a.state()) << path.name << " at " << at;
        }
      }
    }
  }
}

// One call on an engine, in a script of calls.
struct engine_call {
  enum { play, draw, restart, set_generator } kind;
  const mode* m = nullptr;     // play
  std::uint64_t n = 0;         // play: max_spins; draw: bound; restart, set_generator: state
  std::uint64_t position = 0;  // restart
};

engine_call play_of(const mode& m, std::uint64_t max_spins = std::uint64_t{1} << 32) {
  return {engine_call::play, &m, max_spins};
}
engine_call draw_of(std::uint32_t bound) {
  return {engine_call::draw, nullptr, bound};
}

TEST(fast_engine, keeps_state_and_position_exact_through_any_calls) {
  // The fast engine goes on from the block where its last call stopped; the
  // reference steps the generator plainly. After each call both must stand on
  // the same state, and the fast engine's position must be the steps taken.
  const engine_call jackpots[] = {play_of(normal_mode), draw_of(10000), draw_of(30000),
                                  play_of(high_mode),   draw_of(10000), draw_of(30000),
                                  play_of(low_mode),    draw_of(10000), draw_of(30000),
                                  play_of(high_mode),   draw_of(10000), play_of(normal_mode),
                                  draw_of(10000)};
  const engine_call limits_inside_a_block[] = {
      play_of(high_mode, 1),    play_of(high_mode, 2),    play_of(normal_mode, 3),
      play_of(low_mode, 5),     draw_of(10000),           play_of(normal_mode, 31),
      play_of(normal_mode, 32), play_of(normal_mode, 63), play_of(normal_mode, 64),
      play_of(high_mode, 65),   draw_of(30000),           play_of(low_mode, 1),
      play_of(normal_mode)};
  // Bound 1 and 2 take thousands of values, thrown away across many blocks; a
  // third bound takes over the masks of one of the others.
  const engine_call rare_draws[] = {draw_of(1),           draw_of(10000),        draw_of(2),
                                    draw_of(30000),       draw_of(32768),        draw_of(1),
                                    play_of(normal_mode), draw_of(10000),        draw_of(30000),
                                    draw_of(5),           play_of(high_mode, 40)};
  const engine_call restarts[] = {play_of(normal_mode),
                                  draw_of(10000),
                                  {engine_call::restart, nullptr, 0x9E3779B9, 1000},
                                  draw_of(30000),
                                  play_of(high_mode, 7),
                                  {engine_call::restart, nullptr, 0x9E3779B9, 1000},
                                  play_of(high_mode),
                                  draw_of(10000),
                                  {engine_call::restart, nullptr, 12345, std::uint64_t{1} << 40},
                                  play_of(low_mode),
                                  draw_of(10000)};
  const engine_call generator_set_from_outside[] = {
      play_of(normal_mode), {engine_call::set_generator, nullptr, 0xDEADBEEF}, draw_of(10000),
      play_of(high_mode),   {engine_call::set_generator, nullptr, 7},          play_of(low_mode),
      draw_of(30000)};
  struct script {
    const char* name;
    std::span<const engine_call> calls;
  };
  const script scripts[] = {{"jackpots", jackpots},
                            {"limits inside a block", limits_inside_a_block},
                            {"rare draws", rare_draws},
                            {"restarts", restarts},
                            {"generator set from outside", generator_set_from_outside}};

  // Starts where the first jackpot is the last value of a 32- or 64-value block,
  // or next to it, so that the draws spill into the next block.
  std::vector<std::uint32_t> starts = {0, 1, 0x12345678};
  for (int at : {31, 32, 33, 63, 64, 65}) starts.push_back(state_winning_at(normal_mode, at));

  for (const scan::scan_variant* variant : scan_variants()) {
    if (!runs_here(*variant)) continue;
    for (const script& calls : scripts) {
      for (std::uint32_t start : starts) {
        random_source a, b;
        a.set_state(start);
        b.set_state(start);
        reference_engine reference(a);
        fast_engine fast(b, *variant);
        std::uint32_t origin = start;  // the state at position 0
        for (std::size_t i = 0; i < calls.calls.size(); ++i) {
          const engine_call& call = calls.calls[i];
          const std::string what = std::string(variant->name) + ", " + calls.name + ", from " +
                                   std::to_string(start) + ", call " + std::to_string(i + 1);
          switch (call.kind) {
            case engine_call::play: {
              spin_run expected = reference.play(*call.m, call.n);
              spin_run got = fast.play(*call.m, call.n);
              ASSERT_EQ(got.spins, expected.spins) << what;
              ASSERT_EQ(got.won, expected.won) << what;
              break;
            }
            case engine_call::draw: {
              auto bound = static_cast<std::uint32_t>(call.n);
              ASSERT_EQ(fast.draw_below(bound), reference.draw_below(bound)) << what;
              break;
            }
            case engine_call::restart:
              a.set_state(static_cast<std::uint32_t>(call.n));
              fast.restart(static_cast<std::uint32_t>(call.n), call.position);
              origin = jump_of(0 - call.position).apply(static_cast<std::uint32_t>(call.n));
              break;
            case engine_call::set_generator:
              a.set_state(static_cast<std::uint32_t>(call.n));
              b.set_state(static_cast<std::uint32_t>(call.n));
              origin = jump_of(0 - fast.position()).apply(static_cast<std::uint32_t>(call.n));
              break;
          }
          ASSERT_EQ(b.state(), a.state()) << what;
          ASSERT_EQ(fast.state(), a.state()) << what;
          // The position counts steps: that many steps from the state at
          // position 0 give the state.
          ASSERT_EQ(jump_of(fast.position()).apply(origin), a.state()) << what;
        }
      }
    }
  }
}

// Small segments and small records, so that a run crosses many segments, meets
// the recordings, and falls back to live play where a recording is cut short.
parallel_options small_segments(int workers, std::size_t plays) {
  parallel_options options;
  options.segment_size = 1 << 14;
  options.plays_per_segment = plays;
  options.workers = workers;
  options.segments_in_flight = workers + 2;
  return options;
}

TEST(parallel_engine, matches_the_reference) {
  struct parallel_case {
    std::uint16_t seed;
    machine_limits config;
    parallel_options options;
  };
  const parallel_case cases[] = {
      {1, limits(0xFFFFFFFF, 40000, 95), small_segments(3, 4096)},
      {65535, limits(3000000, 0xFFFFFFFF, 95), small_segments(2, 4096)},
      {0, limits(1234567, 0xFFFFFFFF, 100), small_segments(4, 8)},
      {77, limits(2000000, 5000, 50), small_segments(1, 4096)},
      {9, limits(0xFFFFFFFF, 30000, 0), small_segments(3, 40)},
      {31337, limits(0xFFFFFFFF, 20000, 95), default_parallel_options()},
  };
  const auto reference = maker<reference_engine>();
  for (const parallel_case& c : cases) {
    const scan::scan_variant& variant = best_scan_variant();
    parallel_options options = c.options;
    engine_maker parallel = [&](random_source& rng,
                                const machine_limits& limits) -> std::unique_ptr<spin_engine> {
      return std::make_unique<parallel_engine>(rng, variant, limits.shift_rate, options);
    };
    expect_same_run(run_with(reference, c.seed, c.config), run_with(parallel, c.seed, c.config),
                    "seed " + std::to_string(c.seed));
  }
}

struct whole_run {
  std::string out;
  std::string console;
};

// Everything a run writes, results and console, on the engine `make` gives.
whole_run run_whole(const engine_maker& make, std::uint16_t seed, const settings& config,
                    bool plain = false) {
  random_source rng;
  rng.reseed(seed);
  int out_fd = memfd_create("out", 0);
  int console_fd = memfd_create("console", 0);
  {
    stream out(out_fd);
    stream console(console_fd, stream::buffering::unbuffered);
    auto engine = make(rng, config.machine);
    simulate_on(*engine, config, make_palette(plain), out, console);
    out.flush();
  }
  whole_run run{testing::read_all(out_fd, true), testing::read_all(console_fd, true)};
  close(out_fd);
  close(console_fd);
  return run;
}

// The settings of zelka's command line `args`.
settings settings_of(const std::vector<std::string>& args) {
  return testing::walk(args).config;
}

TEST(engines, long_runs_write_the_same_bytes) {
  struct long_case {
    std::uint16_t seed;
    settings config;
  };
  long_case cases[] = {
      {1, settings_of({"-w200000", "-m", "-i"})},
      {2, settings_of({"-n60000000", "-l", "-t"})},
      {3, settings_of({"-w300000", "-b"})},
  };
  const engine_maker engines[] = {
      maker<fast_engine>(std::cref(best_scan_variant())),
      maker<parallel_engine>(std::cref(best_scan_variant())),
  };
  cases[1].config.to_file = cases[2].config.to_file = true;  // progress lines too
  for (const long_case& c : cases) {
    whole_run expected = run_whole(maker<reference_engine>(), c.seed, c.config);
    ASSERT_GT(expected.out.size(), 10000u);
    for (const engine_maker& engine : engines) {
      whole_run got = run_whole(engine, c.seed, c.config);
      EXPECT_TRUE(got.out == expected.out) << "seed " << c.seed;
      EXPECT_EQ(got.console, expected.console) << "seed " << c.seed;
    }
  }
}

TEST(engines, the_program_writes_what_the_reference_writes) {
  // Long enough for the program to take the parallel engine.
  settings config = settings_of({"-w300000", "-l", "-t"});
  whole_run expected = run_whole(maker<reference_engine>(), 5, config, /*plain=*/true);
  testing::temp_dir folder;
  testing::run_result result =
      testing::run_zelka({"-s5", "-w300000", "-l", "-t", "-p"}, folder.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.out == expected.out);
}

}  // namespace
}  // namespace zelka
