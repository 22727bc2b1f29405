/*
 * Plays spins by testing one draw at a time or by handing the generator state to a vector scan,
 * and picks the scan this CPU can run. The fast engine writes the scan's end state back to the
 * generator, so that the draws at a jackpot continue from there. Its position counts generator
 * steps, not spins.
 */
#include "spin_engine.h"

namespace zelka {

spin_run reference_engine::play(const mode& m, std::uint64_t max_spins) {
  for (std::uint64_t spin = 1; spin <= max_spins; ++spin) {
    // Value 0 wins too: high mode has 29637 / 37 = 801 winning values.
    if (rng_.draw_below(m.bound) % m.divisor == 0) return {spin, true};
  }
  return {max_spins, false};
}

namespace {

// Indexed by mode_name, so the order must match the enum. The fast engine takes bound and divisor
// from here, not from the mode it is passed.
constexpr vector_scan::scan_mode scan_modes[] = {
    vector_scan::make_scan_mode(normal_mode.bound, normal_mode.divisor),
    vector_scan::make_scan_mode(low_mode.bound, low_mode.divisor),
    vector_scan::make_scan_mode(high_mode.bound, high_mode.divisor),
};

bool always() {
  return true;
}

#if defined(__x86_64__)
bool has_avx512() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi2");
}
bool has_avx2() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
}
bool has_sse41() {
  return __builtin_cpu_supports("sse4.1");
}
#endif

// best_engine_path takes the first entry that runs, so an entry placed after portable would never
// be picked.
const engine_path paths[] = {
#if defined(__x86_64__)
    {"avx512", vector_scan::scan_avx512, has_avx512},
    {"avx2", vector_scan::scan_avx2, has_avx2},
    {"sse4.1", vector_scan::scan_sse41, has_sse41},
#endif
    {"portable", vector_scan::scan_portable, always},
};

}  // namespace

std::span<const engine_path> engine_paths() {
  return paths;
}

const engine_path& best_engine_path() {
  static const engine_path& best = []() -> const engine_path& {
    for (const engine_path& path : paths) {
      if (path.runs_here()) return path;
    }
    return paths[std::size(paths) - 1];
  }();
  return best;
}

spin_run fast_engine::play(const mode& m, std::uint64_t max_spins) {
  vector_scan::scan_result result =
      scan_(rng_.state(), scan_modes[static_cast<int>(m.name)], max_spins);
  rng_.set_state(result.state);
  position_ += result.steps;
  return {result.spins, result.won};
}

// Values at or above the bound are dropped but still advance the position: with bound 10000,
// values 20000, 12345, 42 return 42 and add 3. A bound of 0 would loop forever.
std::uint32_t fast_engine::draw_below(std::uint32_t bound) {
  std::uint32_t value;
  do {
    value = rng_.rand15();
    ++position_;
  } while (value >= bound);
  return value;
}

}  // namespace zelka
