// Engines layer: the reference engine, the plain reading of the rules, which
// every faster engine is measured and tested against.
#pragma once

#include <cstdint>

#include "random_source.h"
#include "simulation.h"

namespace zelka {

// One draw_below per spin and a remainder test per draw.
class reference_engine final : public spin_engine {
 public:
  explicit reference_engine(random_source& rng) : rng_(rng) {}
  spin_run play(const mode& m, std::uint64_t max_spins) override;
  std::uint32_t draw_below(std::uint32_t bound) override { return rng_.draw_below(bound); }

 private:
  random_source& rng_;
};

}  // namespace zelka
