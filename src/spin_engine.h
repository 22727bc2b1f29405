// The engines that play spins between two jackpots: the reference, which steps
// the generator one value at a time, and the fast engine's vector paths, which
// must give exactly the same results.
#pragma once

#include <cstdint>
#include <span>

#include "simulation.h"

namespace zelka {

// One draw_below per spin and a remainder test per draw: the plain reading of
// the rules, which every fast path is measured and tested against.
spin_run play_spins_reference(random_source& rng, const mode& m, std::uint64_t max_spins);

// One way of scanning built into this program.
struct engine_path {
  const char* name;
  spin_engine play;
  bool (*runs_here)();  // the CPU has the instructions the path needs
};

// Returns every fast path built into this program, widest first; the last one,
// "portable", runs everywhere.
std::span<const engine_path> engine_paths();

// Returns the widest path the CPU runs: the one play_spins uses.
const engine_path& best_engine_path();

}  // namespace zelka
