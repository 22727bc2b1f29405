#include "engine_choice.h"

#include <algorithm>
#include <new>

#include "cpu_budget.h"
#include "fast_engine.h"
#include "lapping_engine.h"
#include "parallel_engine.h"
#include "reference_engine.h"
#include "scan/dispatch.h"

namespace zelka {

namespace {

// A run that may play more than about 2^26 spins is worth the other cores: below
// that, starting the workers costs more than they save.
[[maybe_unused]] bool is_long_run(const machine_limits& limits) {
  constexpr std::uint64_t long_run = std::uint64_t{1} << 26;
  return likely_spins(limits) >= long_run;
}

}  // namespace

std::unique_ptr<spin_engine> make_engine(random_source& rng, const machine_limits& limits, int cpus,
                                         bool formatted_apart) {
#if ZELKA_BASELINE
  (void)limits;
  (void)cpus;
  (void)formatted_apart;
  return std::make_unique<reference_engine>(rng);
#else
  std::unique_ptr<positioned_engine> engine;
  if (is_long_run(limits) && cpus > 1) {
    // Without memory for its recordings the run still plays, on one thread.
    try {
      engine = std::make_unique<parallel_engine>(rng, best_scan_variant(), limits.shift_rate,
                                                 default_parallel_options(cpus));
    } catch (const std::bad_alloc&) {
    }
  }
  if (!engine) engine = std::make_unique<fast_engine>(rng, best_scan_variant());
  // The record is written down and handed out on the run's own thread. Where
  // that thread also hands results to formatting threads, and more than a
  // few engine threads keep ahead of it, the work saved is theirs and the
  // work added its: on 15 CPUs the table took 1.06 to 1.28 times as long.
  constexpr int few_engine_threads = 4;
  if (!may_lap(limits) || (formatted_apart && cpus > few_engine_threads)) return engine;
  return std::make_unique<lapping_engine>(rng, std::move(engine), best_scan_variant(),
                                          limits.shift_rate);
#endif
}

}  // namespace zelka
