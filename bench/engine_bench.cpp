// Nanoseconds per spin of each engine in each mode. Every engine call runs to the
// next jackpot, as in a run, so the cost of starting and resolving a scan counts.
#include <benchmark/benchmark.h>

#include <string>

#include "spin_engine.h"

namespace zelka {
namespace {

constexpr std::uint64_t spins_per_round = 1 << 22;

void play(benchmark::State& state, spin_engine engine, const mode& m) {
  random_source rng;
  rng.reseed(1);
  std::uint64_t total = 0;
  for (auto _ : state) {
    std::uint64_t spins = 0;
    while (spins < spins_per_round) spins += engine(rng, m, std::uint64_t{1} << 32).spins;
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
                                 [m](benchmark::State& s) { play(s, play_spins_reference, *m); });
    for (const engine_path& path : engine_paths()) {
      if (!path.runs_here()) continue;
      spin_engine engine = path.play;
      benchmark::RegisterBenchmark((std::string(path.name) + "/" + nm.name).c_str(),
                                   [engine, m](benchmark::State& s) { play(s, engine, *m); });
    }
  }
}

const int registered = (register_engines(), 0);

}  // namespace
}  // namespace zelka
