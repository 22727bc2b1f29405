// Engines layer: the fast engine, which scans blocks of up to 64 generator
// values computed at once, on a scan variant the CPU runs (scan/dispatch.h
// picks it). It gives
// the reference engine's results, value for value.
#pragma once

#include <cstdint>

#include "random_source.h"
#include "scan/scan.h"
#include "simulation.h"

namespace zelka {

// Scans for the next jackpot. The engine keeps one stream of blocks of values:
// each play and draw goes on from the block where the last one stopped, and the
// jackpot's draws take their values from the block too. Keeps count of the
// generator's position: the steps taken since the engine began. The generator
// is left at the true state after every call; an engine whose generator was set
// from outside goes on from there.
// REQUIRES: `variant` runs on this CPU.
class fast_engine final : public positioned_engine {
 public:
  fast_engine(random_source& rng, const scan::scan_variant& variant)
      : rng_(rng), scan_(variant.scan), next_block_(variant.next_block) {
    stream_.restart(rng.state(), 0);
    stream_.draw_bound[0] = stream_.draw_bound[1] = 0;
  }

  spin_run play(const mode& m, std::uint64_t max_spins) override;
  std::uint32_t draw_below(std::uint32_t bound) override;

  std::uint64_t position() const override { return stream_.current_position(); }
  std::uint32_t state() const { return rng_.state(); }

  // Moves the engine to generator `state`, which is at `position`.
  void restart(std::uint32_t state, std::uint64_t position) {
    rng_.set_state(state);
    stream_.restart(state, position);
  }

 private:
  // Restarts the stream where the generator is, if it was set from outside.
  void follow_generator() {
    if (rng_.state() != stream_.current_state()) stream_.restart(rng_.state(), position());
  }
  // Returns the draw mask slot for `bound`, taking one over for a new bound.
  int draw_slot(std::uint32_t bound) {
    if (bound == stream_.draw_bound[0]) return 0;
    if (bound == stream_.draw_bound[1]) return 1;
    return take_draw_slot(bound);
  }
  int take_draw_slot(std::uint32_t bound);
  // draw_below past the first candidate of the block, on into further blocks.
  [[gnu::noinline]] std::uint32_t draw_past_candidates(int slot, std::uint32_t bound);
  // Draws value i of the block when it is below `bound`: the stream and the
  // generator go on just after it.
  bool take_candidate(int i, std::uint32_t bound, std::uint32_t& value) {
    value = value_of(stream_.state[i]);
    if (value >= bound) return false;
    stream_.offset = i + 1;
    rng_.set_state(stream_.state[i]);
    return true;
  }

  random_source& rng_;
  scan::scan_function scan_;
  scan::next_block_function next_block_;
  scan::scan_stream stream_;
  int next_slot_ = 0;  // the slot a new draw bound takes over
};

}  // namespace zelka
