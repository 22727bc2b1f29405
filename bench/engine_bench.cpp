// Nanoseconds per spin of each engine in each mode. Every engine call runs to the
// next jackpot, as in a run, so the cost of starting and resolving a scan counts.
#include <benchmark/benchmark.h>

#include <string>

#include "fast_engine.h"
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

void register_engines() {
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
