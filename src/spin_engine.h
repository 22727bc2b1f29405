// The engines: the reference, which steps the generator one value at a time as
// the rules read, and the fast engine, which scans blocks of 64 values computed
// at once on the widest vector path the CPU runs. They give the same results,
// value for value.
#pragma once

#include <cstdint>
#include <span>

#include "simulation.h"
#include "vector_scan.h"

namespace zelka {

// One draw_below per spin and a remainder test per draw: the plain reading of
// the rules, which every fast path is measured and tested against.
class reference_engine final : public spin_engine {
 public:
  explicit reference_engine(random_source& rng) : rng_(rng) {}
  spin_run play(const mode& m, std::uint64_t max_spins) override;
  std::uint32_t draw_below(std::uint32_t bound) override { return rng_.draw_below(bound); }

 private:
  random_source& rng_;
};

// One vector path built into this program.
struct engine_path {
  const char* name;
  vector_scan::scan_result (*scan)(std::uint32_t state, vector_scan::scan_mode m,
                                   std::uint64_t max_spins);
  bool (*runs_here)();  // the CPU has the instructions the path needs
};

// Returns every path built into this program, widest first; the last one,
// "portable", runs everywhere.
std::span<const engine_path> engine_paths();

// Returns the widest path the CPU runs.
const engine_path& best_engine_path();

// Scans for the next jackpot on a vector path; the jackpot's own draws step the
// generator plainly. Keeps count of the generator's position: the steps taken
// since the engine began.
// REQUIRES: `path` runs on this CPU.
class fast_engine final : public spin_engine {
 public:
  fast_engine(random_source& rng, const engine_path& path) : rng_(rng), scan_(path.scan) {}

  spin_run play(const mode& m, std::uint64_t max_spins) override;
  std::uint32_t draw_below(std::uint32_t bound) override;

  std::uint64_t position() const { return position_; }
  std::uint32_t state() const { return rng_.state(); }

  // Moves the engine to generator `state`, which is at `position`.
  void restart(std::uint32_t state, std::uint64_t position) {
    rng_.set_state(state);
    position_ = position;
  }

 private:
  random_source& rng_;
  decltype(engine_path::scan) scan_;
  std::uint64_t position_ = 0;
};

}  // namespace zelka
