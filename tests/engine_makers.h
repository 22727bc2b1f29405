// Engines made to order for the tests that compare them.
#pragma once

#include <functional>
#include <memory>
#include <type_traits>

#include "parallel_engine.h"
#include "random_source.h"
#include "simulation.h"

namespace zelka::testing {

using engine_maker =
    std::function<std::unique_ptr<spin_engine>(random_source&, const machine_limits&)>;

// Makes an engine of `engine_type` on the generator, with `args` after it (and,
// for the parallel engine, the run's shift rate).
template <class engine_type, class... extra>
inline engine_maker maker(extra... args) {
  return [=](random_source& rng, const machine_limits& limits) -> std::unique_ptr<spin_engine> {
    if constexpr (std::is_same_v<engine_type, parallel_engine>) {
      return std::make_unique<parallel_engine>(rng, args..., limits.shift_rate);
    } else {
      return std::make_unique<engine_type>(rng, args...);
    }
  };
}

// Small segments, so that a run crosses many of them and meets their recordings;
// the tiniest hold a play or two, which the live run often passes unmet.
inline parallel_options small_segments(int workers, std::uint64_t size = 1 << 14) {
  parallel_options options;
  options.segment_size = size;
  options.workers = workers;
  options.segments_in_flight = workers + 2;
  return options;
}

}  // namespace zelka::testing
