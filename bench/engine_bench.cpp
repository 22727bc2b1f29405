// The engines' speed. play: nanoseconds per spin and per generator value (a
// block is 64 values) of each engine in each mode; every engine call runs to the
// next jackpot, as in a run, so the cost of starting and resolving a scan
// counts. jackpot: the fixed cost of a jackpot, a play of one spin and the
// draws. run: whole runs through play_machine, each jackpot with its draws, in
// nanoseconds per jackpot, per spin and per value. format: the text of the
// list and the table, a chunk of jackpots at a time.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "batch_formatter.h"
#include "fast_engine.h"
#include "palette.h"
#include "parallel_engine.h"
#include "reference_engine.h"
#include "reports.h"
#include "scan/dispatch.h"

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
  const std::uint64_t start = fast.position();
  for (auto _ : state) {
    std::uint64_t spins = 0;
    while (spins < spins_per_round) spins += engine.play(m, std::uint64_t{1} << 32).spins;
    total += spins;
    benchmark::DoNotOptimize(rng);
  }
  const auto rate = benchmark::Counter::kIsRate | benchmark::Counter::kInvert;
  state.counters["ns_per_spin"] = benchmark::Counter(static_cast<double>(total), rate);
  if (variant) {
    state.counters["ns_per_value"] =
        benchmark::Counter(static_cast<double>(fast.position() - start), rate);
  }
}

class no_report final : public jackpot_handler {
 public:
  bool on_jackpot(const jackpot_event&, mode_name) override { return true; }
};

// Whole runs of `jackpots` jackpots at the default shift rate.
void run(benchmark::State& state, const scan::scan_variant* variant) {
  constexpr std::uint32_t jackpots = 1 << 16;
  random_source rng;
  rng.reseed(1);
  reference_engine reference(rng);
  fast_engine fast(rng, variant ? *variant : best_scan_variant());
  spin_engine& engine = variant ? static_cast<spin_engine&>(fast) : reference;
  no_report handler;
  std::uint64_t spins = 0, total = 0;
  const std::uint64_t start = fast.position();
  for (auto _ : state) {
    spins += play_machine({.spin_limit = 0, .jackpot_limit = jackpots}, engine, handler).spins;
    total += jackpots;
    benchmark::DoNotOptimize(rng);
  }
  const auto rate = benchmark::Counter::kIsRate | benchmark::Counter::kInvert;
  state.counters["ns_per_jackpot"] = benchmark::Counter(static_cast<double>(total), rate);
  state.counters["ns_per_spin"] = benchmark::Counter(static_cast<double>(spins), rate);
  if (variant) {
    state.counters["ns_per_value"] =
        benchmark::Counter(static_cast<double>(fast.position() - start), rate);
  }
}

// The fixed cost of a jackpot: a play that ends within a few values (a spin
// limit of 1), then the u and lottery draws, as play_machine makes them.
void jackpot(benchmark::State& state, const scan::scan_variant* variant) {
  random_source rng;
  rng.reseed(1);
  reference_engine reference(rng);
  fast_engine fast(rng, variant ? *variant : best_scan_variant());
  spin_engine& engine = variant ? static_cast<spin_engine&>(fast) : reference;
  constexpr int per_round = 1 << 12;
  std::uint64_t total = 0;
  for (auto _ : state) {
    for (int i = 0; i < per_round; ++i) {
      engine.play(normal_mode, 1);
      benchmark::DoNotOptimize(engine.draw_below(10000));
      benchmark::DoNotOptimize(engine.draw_below(30000));
    }
    total += per_round;
  }
  state.counters["ns_per_jackpot"] = benchmark::Counter(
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

// format_batch of chunks of 512 jackpots of a run, in nanoseconds per jackpot,
// coloured: the work of a formatting thread, or of the run's own thread where
// there is none.
void format(benchmark::State& state, report_style style) {
  constexpr std::uint32_t jackpots = 1 << 16;
  constexpr std::size_t chunk = 512;
  random_source rng;
  rng.reseed(1);
  fast_engine engine(rng, best_scan_variant());
  play_keeper recorder;
  play_machine({.spin_limit = 0, .jackpot_limit = jackpots}, engine, recorder);
  const palette colours = make_palette(false);
  std::vector<char> text(batch_text_room(style, colours, chunk));
  std::vector<std::uint32_t> ends(chunk);
  std::uint64_t total = 0, bytes = 0;
  for (auto _ : state) {
    for (std::size_t first = 0; first + chunk < jackpots; first += chunk) {
      const jackpot_batch batch{
          {recorder.plays.data() + first, chunk + 1}, first + 1, recorder.plays[first].spins};
      bytes += format_batch(style, colours, batch, text.data(), ends.data());
      total += chunk;
    }
    benchmark::DoNotOptimize(text.data());
  }
  const auto rate = benchmark::Counter::kIsRate | benchmark::Counter::kInvert;
  state.counters["ns_per_jackpot"] = benchmark::Counter(static_cast<double>(total), rate);
  state.counters["bytes_per_jackpot"] =
      static_cast<double>(bytes) / static_cast<double>(std::max<std::uint64_t>(total, 1));
}

void register_engines() {
  struct named_style {
    const char* name;
    report_style style;
  };
  const named_style styles[] = {{"list", {}},
                                {"list_m", {.numbered = true}},
                                {"list_m_i", {.numbered = true, .info = true}},
                                {"table", {.table = true}}};
  for (const named_style& ns : styles) {
    const report_style style = ns.style;
    benchmark::RegisterBenchmark((std::string("format/") + ns.name).c_str(),
                                 [style](benchmark::State& s) { format(s, style); });
  }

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
    benchmark::RegisterBenchmark((std::string("play/reference/") + nm.name).c_str(),
                                 [m](benchmark::State& s) { play(s, nullptr, *m); });
    for (const scan::scan_variant* variant : scan_variants()) {
      if (!runs_here(*variant)) continue;
      benchmark::RegisterBenchmark((std::string("play/") + variant->name + "/" + nm.name).c_str(),
                                   [variant, m](benchmark::State& s) { play(s, variant, *m); });
    }
  }
  benchmark::RegisterBenchmark("jackpot/reference",
                               [](benchmark::State& s) { jackpot(s, nullptr); });
  for (const scan::scan_variant* variant : scan_variants()) {
    if (!runs_here(*variant)) continue;
    benchmark::RegisterBenchmark((std::string("jackpot/") + variant->name).c_str(),
                                 [variant](benchmark::State& s) { jackpot(s, variant); });
  }
  benchmark::RegisterBenchmark("run/reference", [](benchmark::State& s) { run(s, nullptr); });
  for (const scan::scan_variant* variant : scan_variants()) {
    if (!runs_here(*variant)) continue;
    benchmark::RegisterBenchmark((std::string("run/") + variant->name).c_str(),
                                 [variant](benchmark::State& s) { run(s, variant); });
  }
}

const int registered = (register_engines(), 0);

}  // namespace
}  // namespace zelka
