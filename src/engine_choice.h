// Engines layer: which engine plays a run.
#pragma once

#include <memory>

#include "random_source.h"
#include "simulation.h"

namespace zelka {

// Returns the engine for a run with these limits, on generator `rng`: the
// parallel engine for a long run where the process may use more than one CPU,
// else the fast engine; for a run that may go round the loop, that engine in a
// lapping engine, but for the parallel engine on many CPUs when other threads
// format the run's results (`formatted_apart`); in the baseline build
// (ZELKA_BASELINE) always the reference engine.
// REQUIRES: `rng` outlives the engine.
// `cpus`: the CPUs the engine may use, the run's own thread included.
std::unique_ptr<spin_engine> make_engine(random_source& rng, const machine_limits& limits, int cpus,
                                         bool formatted_apart = false);

}  // namespace zelka
