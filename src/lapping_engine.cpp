#include "lapping_engine.h"

#include <algorithm>
#include <new>

namespace zelka {

namespace {

// Enough plays at a time that a batch's cost a jackpot is the handler's.
constexpr std::size_t batch_plays = 1024;
// The most plays a lap is written down for: the loop holds some 7 to 9
// million (a value period's spins over 247 to 266 spins a jackpot), and this
// bounds the record's memory at about 38 MB.
constexpr std::size_t most_lap_plays = std::size_t{1} << 24;

}  // namespace

bool may_lap(const machine_limits& limits) {
  // A value period holds at least 29637/32768 of it in spins, less its draws,
  // and over 7 million jackpots; a jackpot limit of 0 is met only past 2^32
  // jackpots.
  constexpr std::uint64_t fewest_period_spins = value_period / 10 * 8;
  constexpr std::uint32_t fewest_period_jackpots = std::uint32_t{1} << 22;
  return spins_to_limit(0, limits.spin_limit) >= fewest_period_spins &&
         (limits.jackpot_limit == 0 || limits.jackpot_limit >= fewest_period_jackpots);
}

lapping_engine::lapping_engine(random_source& rng, std::unique_ptr<positioned_engine> engine,
                               const scan::scan_variant& variant, std::int16_t shift_rate,
                               std::uint64_t anchor_steps)
    : rng_(rng),
      engine_(std::move(engine)),
      variant_(variant),
      start_state_(rng.state()),
      shift_rate_(shift_rate),
      anchor_steps_(anchor_steps) {}

lapping_engine::~lapping_engine() {
  if (phase_ == phase::replaying) play_from_record();
}

lapping_engine::start_kind lapping_engine::kind_of(std::uint64_t start, mode_name m) const {
  const std::uint64_t steps = start - anchor_;
  if (steps < value_period) return start_kind::inside;
  if (steps > value_period || m != anchor_mode_ || plays_ == 0) return start_kind::no_lap;
  return start_kind::repeat;
}

std::span<const known_play> lapping_engine::known_ahead(mode_name m) {
  if (phase_ == phase::leading && engine_->position() >= anchor_steps_) {
    anchor_ = engine_->position();
    anchor_mode_ = m;
    phase_ = phase::recording;
  }
  if (phase_ == phase::recording) {
    switch (kind_of(engine_->position(), m)) {
      case start_kind::inside:
        given_start_ = engine_->position();
        given_ = engine_->known_ahead(m);
        return given_;
      case start_kind::repeat:
        begin_replay();
        engine_.reset();
        break;
      case start_kind::no_lap:
        drop_record();
        break;
    }
  }
  if (phase_ != phase::replaying) return live().known_ahead(m);
  if (m != mode_at(at_)) {  // not where the record stands: never so when the machine plays it
    play_from_record();
    return live().known_ahead(m);
  }
  known_.resize(batch_plays + 1);
  std::uint32_t spins = 0;
  std::size_t play = at_;
  for (std::size_t i = 0; i <= batch_plays;) {
    // The plays of one block at a time, up to the lap's end.
    const play_block& block = *record_[play / block_plays];
    const std::size_t first = play % block_plays;
    const std::size_t in_lap = std::min(block_plays, plays_ - (play - first));
    const std::size_t end = first + std::min(in_lap - first, batch_plays + 1 - i);
    for (std::size_t k = first; k < end; ++k, ++i) {
      const auto played_in = static_cast<mode_name>((block.modes[k / 16] >> (2 * (k % 16))) & 3u);
      known_[i] = {static_cast<std::uint32_t>(play + (k - first)), spins, 0, played_in};
      spins += block.hamari[k];
    }
    play += end - first;
    if (play == plays_) play = 0;
  }
  set_max_hamari(known_);
  return known_;
}

void lapping_engine::skip(std::size_t plays) {
  if (phase_ == phase::replaying) {
    replayed_ += plays;
    move_on(plays);
    return;
  }
  // The plays given are valid until the engine that gave them moves.
  if (phase_ == phase::recording) write_down_known(plays);
  live().skip(plays);
  // The parallel engine's workers would only record what the record holds;
  // the engine leaves the generator at its true state as it goes.
  if (phase_ == phase::replaying) engine_.reset();
}

void lapping_engine::move_on(std::size_t plays) {
  at_ += plays;
  laps_ += at_ / plays_;
  at_ %= plays_;
}

void lapping_engine::write_down_known(std::size_t plays) {
  if (plays == 0) return;
  // Mostly every play given begins inside the lap, as its last does.
  const known_play& last = given_[plays - 1];
  if (kind_of(given_start_ + (last.position - given_[0].position), last.mode) ==
      start_kind::inside) {
    if (!write_down_given(plays)) drop_record();
    return;
  }
  for (std::size_t i = 0; i < plays; ++i) {
    const known_play& play = given_[i];
    const std::uint64_t start = given_start_ + (play.position - given_[0].position);
    switch (kind_of(start, play.mode)) {
      case start_kind::inside:
        if (write_down(start, play.mode, given_[i + 1].spins - play.spins)) continue;
        drop_record();
        return;
      case start_kind::repeat:
        begin_replay();
        move_on(plays - i);
        return;
      case start_kind::no_lap:
        drop_record();
        return;
    }
  }
}

void lapping_engine::begin_replay() {
  phase_ = phase::replaying;
  at_ = 0;
  laps_ = 1;
  given_ = {};
}

spin_run lapping_engine::play(const mode& m, std::uint64_t max_spins) {
  if (phase_ == phase::replaying) play_from_record();
  if (phase_ != phase::recording) return live().play(m, max_spins);
  const std::uint64_t start = engine_->position();
  const spin_run run = engine_->play(m, max_spins);
  if (run.won && !write_down(start, m.name, run.spins)) drop_record();
  return run;
}

std::uint32_t lapping_engine::draw_below(std::uint32_t bound) {
  return live().draw_below(bound);
}

bool lapping_engine::write_down_given(std::size_t plays) {
  // Block by block, each block's modes gathered a word at a time: written
  // play by play, each word's store would wait for the one before.
  for (std::size_t i = 0; i < plays;) {
    std::size_t in_block = plays_ % block_plays;
    if (in_block == 0 && !add_block()) return false;
    play_block& block = *record_.back();
    const std::size_t first = i;
    const std::size_t end = i + std::min(plays - i, block_plays - in_block);
    std::uint32_t modes = block.modes[in_block / 16];
    for (; i < end; ++i, ++in_block) {
      const known_play& play = given_[i];
      const std::uint32_t hamari = given_[i + 1].spins - play.spins;
      if (hamari > 0xFFFF) return false;
      block.hamari[in_block] = static_cast<std::uint16_t>(hamari);
      modes |= static_cast<std::uint32_t>(play.mode) << (2 * (in_block % 16));
      if (in_block % 16 == 15) {
        block.modes[in_block / 16] = modes;
        modes = 0;
      }
      if (in_block % position_spacing == 0) {
        block.starts[in_block / position_spacing] = static_cast<std::uint32_t>(
            given_start_ - anchor_ + (play.position - given_[0].position));
      }
    }
    if (in_block % 16 != 0) block.modes[in_block / 16] = modes;
    plays_ += end - first;
  }
  return true;
}

bool lapping_engine::add_block() {
  if (plays_ == most_lap_plays) return false;
  // Once every 65536 jackpots; a run short of memory plays on unrecorded.
  play_block* block = new (std::nothrow) play_block();
  if (block == nullptr) return false;
  try {
    record_.emplace_back(block);
  } catch (const std::bad_alloc&) {
    delete block;
    return false;
  }
  return true;
}

bool lapping_engine::write_down(std::uint64_t start, mode_name m, std::uint64_t hamari) {
  const std::size_t in_block = plays_ % block_plays;
  if (hamari > 0xFFFF || (in_block == 0 && !add_block())) return false;
  play_block& block = *record_.back();
  block.hamari[in_block] = static_cast<std::uint16_t>(hamari);
  block.modes[in_block / 16] |= static_cast<std::uint32_t>(m) << (2 * (in_block % 16));
  if (in_block % position_spacing == 0)
    block.starts[in_block / position_spacing] = static_cast<std::uint32_t>(start - anchor_);
  ++plays_;
  return true;
}

mode_name lapping_engine::mode_at(std::size_t play) const {
  const std::size_t in_block = play % block_plays;
  const std::uint32_t modes = record_[play / block_plays]->modes[in_block / 16];
  return static_cast<mode_name>((modes >> (2 * (in_block % 16))) & 3u);
}

void lapping_engine::drop_record() {
  record_.clear();
  record_.shrink_to_fit();
  known_.clear();
  known_.shrink_to_fit();
  plays_ = 0;
  phase_ = phase::playing;
}

void lapping_engine::play_from_record() {
  // The record keeps the start of every position_spacing-th play: the fast
  // engine goes there and plays the few after it, draws and all.
  const std::size_t first = at_ - at_ % position_spacing;
  const std::uint64_t start =
      anchor_ + laps_ * value_period +
      record_[first / block_plays]->starts[first % block_plays / position_spacing];
  tail_.emplace(rng_, variant_);
  tail_->restart(jump_of(start).apply(start_state_), start);
  for (std::size_t play = first; play < at_; ++play) {
    const mode_name m = mode_at(play);
    tail_->play(mode_of(m), most_run_spins);
    draw_at_jackpot(m, shift_rate_, *tail_);
  }
  drop_record();
}

}  // namespace zelka
