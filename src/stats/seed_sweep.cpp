#include "stats/seed_sweep.h"

#include "fast_engine.h"
#include "random_source.h"
#include "scan/dispatch.h"
#include "stats/work_sharing.h"

namespace zelka {

namespace {

// The counters are all a sweep keeps: nothing to do at a jackpot.
class counting_only final : public jackpot_handler {
 public:
  bool on_jackpot(const jackpot_event&, mode_name) override { return true; }
  batch_taken on_jackpots(const jackpot_batch& batch) override { return {batch.size(), true}; }
};

}  // namespace

counters play_seed(std::uint16_t seed, const machine_limits& limits) {
  random_source rng;
  rng.reseed(seed);
  // Not make_engine: a long run would get the parallel engine, whose threads
  // would compete with the other seeds' for the same CPUs.
  fast_engine engine(rng, best_scan_variant());
  counting_only handler;
  return play_machine(limits, engine, handler);
}

std::vector<counters> sweep_seeds(const machine_limits& limits, int threads,
                                  const std::function<void(std::uint64_t)>& progress) {
  std::vector<counters> runs(seed_count);
  // Each seed writes its own element only.
  share_work(
      seed_count, threads,
      [&](std::uint64_t seed) { runs[seed] = play_seed(static_cast<std::uint16_t>(seed), limits); },
      progress);
  return runs;
}

}  // namespace zelka
