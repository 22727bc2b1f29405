// The fast engine and the parallel engine against the reference: the same
// jackpots, counters and final generator state, run for run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "engine_makers.h"
#include "fast_engine.h"
#include "palette.h"
#include "parallel_engine.h"
#include "platform/files.h"
#include "reference_engine.h"
#include "run.h"
#include "scan/dispatch.h"
#include "stream.h"
#include "test_support.h"

namespace zelka {
namespace {

using testing::engine_maker;
using testing::maker;
using testing::small_segments;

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

#if defined(__aarch64__)
TEST(scan_variants, neon_runs_on_every_aarch64_cpu) {
  EXPECT_TRUE(runs_here(scan::neon_variant));
  EXPECT_STREQ(best_scan_variant().name, "neon");
}
#endif

TEST(scan_variants, the_one_asked_for_runs_only_where_the_cpu_has_it) {
  // A fake CPU that lacks one feature of each variant in turn, and a request
  // for every variant and for none: a refused request leaves the widest
  // variant that runs, and says what stands against it.
  for (const scan::scan_variant* lacking : scan_variants()) {
    missing_feature = lacking->features.empty() ? "" : lacking->features.back();
    const scan::scan_variant* widest = nullptr;
    for (const scan::scan_variant* variant : scan_variants()) {
      if (widest == nullptr && runs_here(*variant, has_all_but_missing)) widest = variant;
    }
    ASSERT_NE(widest, nullptr);
    EXPECT_EQ(&pick_scan_variant(nullptr, has_all_but_missing), widest);
    EXPECT_EQ(&pick_scan_variant("", has_all_but_missing), widest);
    EXPECT_EQ(&pick_scan_variant("avx-512", has_all_but_missing), widest);
    EXPECT_EQ(scan_variant_named("avx-512", has_all_but_missing), nullptr);
    EXPECT_NE(scan_refusal("avx-512", has_all_but_missing).find("no scan variant"),
              std::string::npos);
    for (const scan::scan_variant* variant : scan_variants()) {
      const bool runs = runs_here(*variant, has_all_but_missing);
      const std::string refused = scan_refusal(variant->name, has_all_but_missing);
      EXPECT_EQ(&pick_scan_variant(variant->name, has_all_but_missing), runs ? variant : widest)
          << variant->name << " without " << missing_feature;
      EXPECT_EQ(scan_variant_named(variant->name, has_all_but_missing), runs ? variant : nullptr);
      if (runs) {
        EXPECT_EQ(refused, "") << variant->name;
      } else {
        EXPECT_EQ(refused, std::string("ZELKA_SCAN=") + variant->name + ": this CPU lacks " +
                               std::string(missing_feature));
      }
    }
  }
  missing_feature = "";
}

TEST(scan_variants, each_classifies_the_values_of_every_mode_at_once_as_they_read) {
  // The machine's modes in their order and reversed, with the draw bounds
  // swapped: no slot of the request is special.
  scan::class_request requests[2]{};
  const mode* slots[2][mode_count];
  for (int m = 0; m < mode_count; ++m) {
    slots[0][m] = slots[1][mode_count - 1 - m] = &mode_table[m];
    requests[0].modes[m] = requests[1].modes[mode_count - 1 - m] =
        scan::make_scan_mode(mode_table[m].bound, mode_table[m].divisor);
  }
  requests[0].draw_bound[0] = requests[1].draw_bound[1] = shift_draw_bound;
  requests[0].draw_bound[1] = requests[1].draw_bound[0] = lottery_draw_bound;
  constexpr std::size_t blocks = 40;
  struct alignas(64) block_states {
    std::uint32_t state[64 * blocks];
  };
  auto states = std::make_unique<block_states>();
  std::vector<scan::value_classes> classes(blocks);
  for (const scan::scan_variant* variant : scan_variants()) {
    if (!runs_here(*variant)) continue;
    for (int r = 0; r < 2; ++r) {
      const scan::class_request& request = requests[r];
      for (std::uint32_t start : {0u, 0xFFFFFFFFu, 0x12345678u}) {
        variant->classify(start, blocks, request, classes.data(), states->state);
        random_source rng;
        rng.set_state(start);
        int wrong = 0;
        std::string first_wrong;
        for (std::size_t i = 0; i < 64 * blocks; ++i) {
          const std::uint32_t value = rng.rand15();
          const scan::value_classes& c = classes[i / 64];
          const std::uint64_t bit = std::uint64_t{1} << (i % 64);
          bool right = states->state[i] == rng.state();
          for (int m = 0; m < mode_count; ++m) {
            const bool spin = value < slots[r][m]->bound;
            right = right && ((c.spin[m] & bit) != 0) == spin;
            right = right && ((c.win[m] & bit) != 0) == (spin && value % slots[r][m]->divisor == 0);
          }
          // Every value below a draw bound is a candidate.
          for (int k = 0; k < 2; ++k)
            right = right && (value >= request.draw_bound[k] || (c.below[k] & bit) != 0);
          if (!right && wrong++ == 0) first_wrong = "value " + std::to_string(i);
        }
        EXPECT_EQ(wrong, 0) << variant->name << " from " << start << ", first at " << first_wrong;
      }
    }
  }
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
      // 32 and 33: the AVX-512 variant classifies a block in two halves of 32.
      for (int at : {1, 2, 31, 32, 33, 34, 63, 64, 65, 128}) {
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

TEST(parallel_engine, matches_the_reference) {
  struct parallel_case {
    std::uint16_t seed;
    machine_limits config;
    parallel_options options;
  };
  const parallel_case cases[] = {
      {1, limits(0xFFFFFFFF, 40000, 95), small_segments(3)},
      {65535, limits(3000000, 0xFFFFFFFF, 95), small_segments(2)},
      {0, limits(1234567, 0xFFFFFFFF, 100), small_segments(4, 300)},
      {77, limits(2000000, 5000, 50), small_segments(1)},
      {9, limits(0xFFFFFFFF, 30000, 0), small_segments(3, 2000)},
      {12, limits(900000, 0xFFFFFFFF, 95), small_segments(0, 1 << 16)},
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

TEST(parallel_engine, cuts_the_known_plays_exactly_at_the_limits) {
  // Spin and jackpot limits that fall inside segments, on 0 to 3 workers, at
  // the shift rates that make the lottery rare or constant.
  const auto reference = maker<reference_engine>();
  int round = 0;
  for (int percent : {0, 95, 100}) {
    for (const machine_limits& config :
         {limits(777777, 0xFFFFFFFF, percent), limits(1 << 20, 0xFFFFFFFF, percent),
          limits(0xFFFFFFFF, 4321, percent), limits(2500000, 9000, percent),
          limits(0xFFFFFFFF, 0, percent), limits(1, 0xFFFFFFFF, percent)}) {
      const int workers = round % 4;
      const std::uint64_t size = std::uint64_t{1} << (10 + round % 9);
      const auto seed = static_cast<std::uint16_t>(round * 977);
      ++round;
      engine_maker parallel = [&](random_source& rng,
                                  const machine_limits& run) -> std::unique_ptr<spin_engine> {
        return std::make_unique<parallel_engine>(rng, best_scan_variant(), run.shift_rate,
                                                 small_segments(workers, size));
      };
      expect_same_run(run_with(reference, seed, config), run_with(parallel, seed, config),
                      "seed " + std::to_string(seed) + ", " + std::to_string(workers) +
                          " workers, segments of " + std::to_string(size) + ", limits " +
                          std::to_string(config.spin_limit) + "/" +
                          std::to_string(config.jackpot_limit));
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// Ends the run after jackpot `last`, as a handler whose results stream fails does.
class stopper final : public jackpot_handler {
 public:
  explicit stopper(std::uint64_t last) : last_(last) {}
  bool on_jackpot(const jackpot_event& e, mode_name) override {
    taken = e.jackpots;
    return e.jackpots < last_;
  }
  std::uint64_t taken = 0;

 private:
  std::uint64_t last_;
};

TEST(parallel_engine, a_handler_ends_the_run_inside_known_plays) {
  // The counters, the largest hamari among them, stop at the jackpot that ended
  // the run, not at the end of the plays known ahead.
  for (std::uint64_t last : {1u, 2u, 999u, 5000u, 12345u}) {
    const machine_limits config = limits(0xFFFFFFFF, 0xFFFFFFFF, 95);
    counters expected, got;
    std::uint32_t expected_state, got_state;
    {
      random_source rng;
      rng.reseed(3);
      reference_engine engine(rng);
      stopper handler(last);
      expected = play_machine(config, engine, handler);
      expected_state = rng.state();
    }
    {
      random_source rng;
      rng.reseed(3);
      stopper handler(last);
      {
        parallel_engine engine(rng, best_scan_variant(), config.shift_rate,
                               small_segments(2, 1 << 16));
        got = play_machine(config, engine, handler);
      }
      got_state = rng.state();
      EXPECT_EQ(handler.taken, last);
    }
    EXPECT_EQ(got.jackpots, expected.jackpots) << last;
    EXPECT_EQ(got.spins, expected.spins) << last;
    EXPECT_EQ(got.max_hamari, expected.max_hamari) << last;
    EXPECT_EQ(got_state, expected_state) << last;
  }
}

// Notes which jackpots came in batches, and the spins at each.
class batch_watcher final : public jackpot_handler {
 public:
  bool on_jackpot(const jackpot_event& e, mode_name) override {
    spins.push_back(e.spins);
    in_batch.push_back(false);
    return true;
  }
  batch_taken on_jackpots(const jackpot_batch& batch) override {
    for (std::size_t i = 0; i < batch.size(); ++i) {
      spins.push_back(batch.event(i).spins);
      in_batch.push_back(true);
    }
    return {batch.size(), true};
  }
  std::vector<std::uint64_t> spins;  // jackpot i + 1's
  std::vector<bool> in_batch;
};

TEST(parallel_engine, stops_at_a_spin_limit_on_a_jackpot_inside_a_batch) {
  // The spin limit falls on the winning spin of a jackpot that the run takes in
  // a batch, well inside it, so that the batch is cut at that jackpot: the run
  // ends there. The jackpot limit just after it keeps a run that missed the
  // spin limit short (else it would go round 2^32 spins to the limit's next
  // turn) and still tells it apart.
  const auto reference = maker<reference_engine>();
  for (int workers : {0, 2}) {
    for (std::uint64_t size : {std::uint64_t{1} << 12, std::uint64_t{1} << 16}) {
      const std::string what =
          std::to_string(workers) + " workers, segments of " + std::to_string(size);
      const parallel_options options = small_segments(workers, size);
      random_source rng;
      rng.reseed(1);
      batch_watcher seen;
      {
        parallel_engine engine(rng, best_scan_variant(), 9500, options);
        play_machine(limits(0xFFFFFFFF, 6000, 95), engine, seen);
      }
      // The first jackpot past the 5000th with batched neighbours on both sides.
      std::size_t target = 5000;
      while (target + 1 < seen.spins.size() &&
             !(seen.in_batch[target - 1] && seen.in_batch[target] && seen.in_batch[target + 1]))
        ++target;
      ASSERT_LT(target + 1, seen.spins.size()) << what << ": no jackpot inside a batch";
      const machine_limits config =
          limits(static_cast<std::uint32_t>(seen.spins[target]),
                 static_cast<std::uint32_t>(target + 2), 95);  // jackpot target + 1, from 1
      engine_maker parallel = [&](random_source& r,
                                  const machine_limits& run) -> std::unique_ptr<spin_engine> {
        return std::make_unique<parallel_engine>(r, best_scan_variant(), run.shift_rate, options);
      };
      const run_record expected = run_with(reference, 1, config);
      ASSERT_EQ(expected.jackpots.size(), target + 1) << what;
      expect_same_run(expected, run_with(parallel, 1, config), what);
    }
  }
}

TEST(parallel_engine, records_segments_with_more_plays_than_first_foreseen) {
  // A lottery at every jackpot keeps the machine in high mode half the time,
  // whose plays are short: now and then a segment holds more plays than its
  // slot's record has room for, and the record grows mid-segment (a slot keeps
  // its room, so each grows once or twice in a run).
  const auto reference = maker<reference_engine>();
  for (int workers : {0, 2}) {
    const machine_limits config = limits(0xFFFFFFFF, 60000, 100);
    engine_maker parallel = [&](random_source& rng,
                                const machine_limits& run) -> std::unique_ptr<spin_engine> {
      return std::make_unique<parallel_engine>(rng, best_scan_variant(), run.shift_rate,
                                               small_segments(workers, 1 << 12));
    };
    expect_same_run(run_with(reference, 21, config), run_with(parallel, 21, config),
                    std::to_string(workers) + " workers");
  }
}

TEST(parallel_engine, plays_on_when_workers_cannot_start) {
  // Workers that fail to start after the first `started` ones, as std::thread
  // fails without memory for a stack: the run is the reference run all the same.
  const machine_limits config = limits(0xFFFFFFFF, 30000, 95);
  const run_record expected = run_with(maker<reference_engine>(), 4, config);
  for (int started : {0, 1, 2}) {
    int asked = 0;
    parallel_options options = small_segments(3);
    options.start_thread = [&](std::function<void()> body) {
      if (++asked > started)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      return std::thread(std::move(body));
    };
    engine_maker parallel = [&](random_source& rng,
                                const machine_limits& run) -> std::unique_ptr<spin_engine> {
      return std::make_unique<parallel_engine>(rng, best_scan_variant(), run.shift_rate, options);
    };
    expect_same_run(expected, run_with(parallel, 4, config),
                    std::to_string(started) + " workers started");
    EXPECT_GT(asked, started);
  }
}

}  // namespace
}  // namespace zelka
