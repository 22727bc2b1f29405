// Engines layer: the fast engine, which scans blocks of up to 64 generator
// values computed at once, on the widest scan variant the CPU runs. It gives
// the reference engine's results, value for value.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "random_source.h"
#include "scan/scan.h"
#include "simulation.h"

namespace zelka {

// Returns whether the CPU has `feature`, spelt as in a scan variant's list;
// false for a name this check does not know, so that such a variant never runs.
bool cpu_has(std::string_view feature);

// Returns the feature names cpu_has knows.
std::span<const std::string_view> known_cpu_features();

// Returns whether `has` grants every feature `variant` is built for.
bool runs_here(const scan::scan_variant& variant, bool (*has)(std::string_view) = cpu_has);

// Returns every variant built into this program, widest first; the last one,
// "portable", runs everywhere.
std::span<const scan::scan_variant* const> scan_variants();

// Returns the widest variant the CPU runs.
const scan::scan_variant& best_scan_variant();

// Scans for the next jackpot; the jackpot's own draws step the generator
// plainly. Keeps count of the generator's position: the steps taken since the
// engine began.
// REQUIRES: `variant` runs on this CPU.
class fast_engine final : public spin_engine {
 public:
  fast_engine(random_source& rng, const scan::scan_variant& variant)
      : rng_(rng), scan_(variant.scan) {}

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
  scan::scan_function scan_;
  std::uint64_t position_ = 0;
};

}  // namespace zelka
