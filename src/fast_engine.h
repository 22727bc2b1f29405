// Engines layer: the fast engine, which scans blocks of up to 64 generator
// values computed at once, on the widest scan variant the CPU runs. It gives
// the reference engine's results, value for value.
#pragma once

#include <cstdint>
#include <span>
#include <string>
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

// The environment variable that picks the scan variant of a whole run by its
// name, for benchmarks and bug reports: ZELKA_SCAN=sse4.1, say.
inline constexpr const char* scan_variable = "ZELKA_SCAN";

// Returns the variant called `name` if it is built into this program and `has`
// grants its features, else null.
const scan::scan_variant* scan_variant_named(std::string_view name,
                                             bool (*has)(std::string_view) = cpu_has);

// Returns why the variant called `name` cannot be asked for, as one line
// without its end: no variant of that name is built in, or the features `has`
// lacks. Empty when it can.
std::string scan_refusal(std::string_view name, bool (*has)(std::string_view) = cpu_has);

// Returns the variant a process that asks for `request` scans with: the one
// named, when it runs, else (no request, an empty one or one refused) the
// widest variant that runs.
const scan::scan_variant& pick_scan_variant(const char* request,
                                            bool (*has)(std::string_view) = cpu_has);

// Returns the variant every engine of this process scans with:
// pick_scan_variant of ZELKA_SCAN. A program refuses a run whose ZELKA_SCAN
// is refused (requested_scan_refusal) before it plays.
const scan::scan_variant& best_scan_variant();

// Returns scan_refusal of ZELKA_SCAN's value; empty where it is unset or empty.
std::string requested_scan_refusal();

// Scans for the next jackpot. The engine keeps one stream of blocks of values:
// each play and draw goes on from the block where the last one stopped, and the
// jackpot's draws take their values from the block too. Keeps count of the
// generator's position: the steps taken since the engine began. The generator
// is left at the true state after every call; an engine whose generator was set
// from outside goes on from there.
// REQUIRES: `variant` runs on this CPU.
class fast_engine final : public spin_engine {
 public:
  fast_engine(random_source& rng, const scan::scan_variant& variant)
      : rng_(rng), scan_(variant.scan), next_block_(variant.next_block) {
    stream_.restart(rng.state(), 0);
    stream_.draw_bound[0] = stream_.draw_bound[1] = 0;
  }

  spin_run play(const mode& m, std::uint64_t max_spins) override;
  std::uint32_t draw_below(std::uint32_t bound) override;

  std::uint64_t position() const { return stream_.current_position(); }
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
