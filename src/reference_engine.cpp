/*
 * Plays spins until a drawn value is a multiple of m.divisor or max_spins have passed.
 */
#include "reference_engine.h"

namespace zelka {

spin_run reference_engine::play(const mode& m, std::uint64_t max_spins) {
  for (std::uint64_t spin = 1; spin <= max_spins; ++spin) {
    if (rng_.draw_below(m.bound) % m.divisor == 0) return {spin, true};
  }
  return {max_spins, false};
}

}  // namespace zelka
