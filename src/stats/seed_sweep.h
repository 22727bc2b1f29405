// Figures layer: the run of every seed, each played on one thread by the fast
// engine, the seeds shared among threads.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "simulation.h"

namespace zelka {

// The seeds there are: only a seed's low 16 bits reach the generator.
inline constexpr std::uint32_t seed_count = 65536;

// Returns the final counters of the run of `seed` with `limits`: the figures
// of zelka -sSEED's summary.
counters play_seed(std::uint16_t seed, const machine_limits& limits);

// Returns play_seed(s, limits) at index s for every seed s, played on up to
// `threads` threads. `progress`, when set, is called on the calling thread now
// and then with the count of seeds done.
// REQUIRES: threads >= 1.
std::vector<counters> sweep_seeds(const machine_limits& limits, int threads,
                                  const std::function<void(std::uint64_t)>& progress = {});

}  // namespace zelka
