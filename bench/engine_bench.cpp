// Nanoseconds per spin of each engine in each mode. Every engine call runs to the
// next jackpot, as in a run, so the cost of starting and resolving a scan counts.
#include <benchmark/benchmark.h>

#include <string>

#include "fast_engine.h"
#include "parallel_engine.h"
#include "reference_engine.h"

namespace zelka {
namespace {

constexpr std::uint64_t spins_per_round = 1 << 22;

// `variant` null: the reference engine.
void play(benchmark::State& state, const scan::scan_variant* variant, const mode& m) {
  random_source rng;
  rng.reseed(1);
  reference_engine reference(rng);
  fast_engine fast(rng, variant ? *variant : best_scan_variant());
  spin_engine& engine = variant ? static_cast<spin_engine&>(fast) : reference;
  std::uint64_t total = 0;
  for (auto _ : state) {
    std::uint64_t spins = 0;
    while (spins < spins_per_round) spins += engine.play(m, std::uint64_t{1} << 32).spins;
    total += spins;
    benchmark::DoNotOptimize(rng);
  }
  state.counters["ns_per_spin"] = benchmark::Counter(
      static_cast<double>(total), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

class ignore_jackpots final : public jackpot_handler {
 public:
  bool on_jackpot(const jackpot_event&, mode_name) override { return true; }
};

// A whole run of 2^26 spins on the fast engine (workers < 0), or on the
// parallel engine with `workers`; with none, the run's own thread records every
// segment, so the figure is the cost of recording and stitching on one CPU.
void run(benchmark::State& state, int workers) {
  constexpr std::uint32_t spins = 1 << 26;
  std::uint64_t total = 0;
  for (auto _ : state) {
    random_source rng;
    rng.reseed(1);
    ignore_jackpots handler;
    const machine_limits limits{.spin_limit = spins};
    if (workers < 0) {
      fast_engine engine(rng, best_scan_variant());
      total += play_machine(limits, engine, handler).spins;
    } else {
      parallel_options options;
      options.workers = workers;
      options.segments_in_flight = 3 * (workers + 1);
      parallel_engine engine(rng, best_scan_variant(), limits.shift_rate, options);
      total += play_machine(limits, engine, handler).spins;
    }
    benchmark::DoNotOptimize(rng);
  }
  state.counters["ns_per_spin"] = benchmark::Counter(
      static_cast<double>(total), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void register_engines() {
  benchmark::RegisterBenchmark("run/fast", [](benchmark::State& s) { run(s, -1); });
  for (int workers : {0, 1, 3})
    benchmark::RegisterBenchmark(("run/parallel/" + std::to_string(workers) + "_workers").c_str(),
                                 [workers](benchmark::State& s) { run(s, workers); })
        ->UseRealTime();
  struct named_mode {
    const char* name;
    const mode* m;
  };
  const named_mode modes[] = {{"normal", &normal_mode}, {"low", &low_mode}, {"high", &high_mode}};
  for (const named_mode& nm : modes) {
    const mode* m = nm.m;
    benchmark::RegisterBenchmark((std::string("reference/") + nm.name).c_str(),
                                 [m](benchmark::State& s) { play(s, nullptr, *m); });
    for (const scan::scan_variant* variant : scan_variants()) {
      if (!runs_here(*variant)) continue;
      benchmark::RegisterBenchmark((std::string(variant->name) + "/" + nm.name).c_str(),
                                   [variant, m](benchmark::State& s) { play(s, variant, *m); });
    }
  }
}

const int registered = (register_engines(), 0);

}  // namespace
}  // namespace zelka
