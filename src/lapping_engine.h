// Engines layer: the fast or the parallel engine for a run that may go round
// the machine's loop. The low 31 bits of the generator's state, all that its
// values depend on, repeat every value period (2^31 steps), so a play that
// begins a value period after another, in the same mode, begins the same run
// again: every play from then on is one already played.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "fast_engine.h"
#include "random_source.h"
#include "scan/scan.h"
#include "simulation.h"

namespace zelka {

// Whether a run with these limits may play a value period's spins and jackpots:
// only such a run can go round the loop.
bool may_lap(const machine_limits& limits);

// Plays through `engine` and, from the first play start `anchor_steps` or more
// into the run (the anchor), writes down every play's hamari and mode, live or
// known ahead. Where a play begins exactly a value period after the anchor in
// the anchor's mode, the plays from there are the written ones, over and over:
// it lets `engine` go and hands them out all known ahead, playing none, until
// the machine asks it to play (a spin limit inside a play), which a fast
// engine then does from the true state. The record is dropped, and `engine`
// plays on, where the run reaches the next period without such a repeat, a
// play takes 2^16 spins or more, or memory runs short.
// The generator is at the true state after every call that plays, and once
// the engine is destroyed; while plays are handed out it stands where the
// record began to be replayed.
// REQUIRES: `engine` plays on `rng`, from the state it had when `engine` was
// made, which this engine is then made at; `variant` runs on this CPU; the
// machine is played at `shift_rate`.
class lapping_engine final : public spin_engine {
 public:
  // The anchor of a long run: past the few dozen jackpots a run takes to join
  // its loop, and a small share of the run.
  static constexpr std::uint64_t default_anchor_steps = std::uint64_t{1} << 24;

  lapping_engine(random_source& rng, std::unique_ptr<positioned_engine> engine,
                 const scan::scan_variant& variant, std::int16_t shift_rate,
                 std::uint64_t anchor_steps = default_anchor_steps);
  ~lapping_engine() override;

  spin_run play(const mode& m, std::uint64_t max_spins) override;
  std::uint32_t draw_below(std::uint32_t bound) override;
  std::span<const known_play> known_ahead(mode_name m) override;
  void skip(std::size_t plays) override;

  // The plays handed out from the record so far.
  std::uint64_t plays_replayed() const { return replayed_; }

 private:
  enum class phase { leading, recording, replaying, playing };
  // Plays written down per block, and per recorded start position.
  static constexpr std::size_t block_plays = std::size_t{1} << 16;
  static constexpr std::size_t position_spacing = 256;
  struct play_block {
    std::uint16_t hamari[block_plays];
    std::uint32_t modes[block_plays / 16];                 // two bits a play
    std::uint32_t starts[block_plays / position_spacing];  // steps from the anchor
  };

  // What a play start while recording means: nothing yet, the start of the
  // lap's repeat, or that the run has no lap to repeat.
  enum class start_kind { inside, repeat, no_lap };
  start_kind kind_of(std::uint64_t start, mode_name m) const;
  // Writes down the plays `engine_` gave known ahead from `start`, up to
  // `plays` of them, as far as the recording goes.
  void write_down_known(std::size_t plays);
  bool write_down(std::uint64_t start, mode_name m, std::uint64_t hamari);
  // Writes down the first `plays` of the plays given, every one inside the
  // lap; false where the record cannot take them.
  bool write_down_given(std::size_t plays);
  // Adds a block for play plays_ of the record; false without memory for it,
  // or where the record holds as many plays as a lap may.
  [[gnu::noinline]] bool add_block();
  // The record from here on is the lap, from its first play.
  void begin_replay();
  // Moves the record on by `plays`, round the lap.
  void move_on(std::size_t plays);
  mode_name mode_at(std::size_t play) const;
  void drop_record();
  // Moves a fast engine to the true start of the play the record stands at.
  void play_from_record();
  positioned_engine& live() { return tail_ ? *tail_ : *engine_; }

  random_source& rng_;
  std::unique_ptr<positioned_engine> engine_;
  std::optional<fast_engine> tail_;  // plays once the record is let go
  const scan::scan_variant& variant_;
  const std::uint32_t start_state_;
  const std::int16_t shift_rate_;
  const std::uint64_t anchor_steps_;
  phase phase_ = phase::leading;
  std::uint64_t anchor_ = 0;  // the anchor's steps from the start
  mode_name anchor_mode_ = mode_name::normal;
  std::vector<std::unique_ptr<play_block>> record_;
  std::size_t plays_ = 0;   // plays written down: a lap, once replaying
  std::size_t at_ = 0;      // the play of the lap the machine stands at the start of
  std::uint64_t laps_ = 0;  // value periods from the anchor to the lap's start
  std::uint64_t replayed_ = 0;
  // The plays engine_ gave known ahead last, and where the first begins.
  std::span<const known_play> given_;
  std::uint64_t given_start_ = 0;
  std::vector<known_play> known_;
};

}  // namespace zelka
