#include "parallel_engine.h"

#include <algorithm>
#include <exception>

#include "cpu_budget.h"

namespace zelka {

// Records every play of a speculative run and the draws after it.
class parallel_engine::recorder final : public spin_engine {
 public:
  recorder(fast_engine& inner, std::vector<play_record>& plays) : inner_(inner), plays_(plays) {}

  spin_run play(const mode& m, std::uint64_t max_spins) override {
    plays_.push_back({inner_.position(), inner_.state(), 0, m.name, 0, {}});
    spin_run run = inner_.play(m, max_spins);
    plays_.back().spins = static_cast<std::uint32_t>(run.spins);
    return run;
  }

  std::uint32_t draw_below(std::uint32_t bound) override {
    std::uint32_t value = inner_.draw_below(bound);
    play_record& last = plays_.back();
    if (last.draws < 2) last.drawn[last.draws++] = static_cast<std::uint16_t>(value);
    return value;
  }

 private:
  fast_engine& inner_;
  std::vector<play_record>& plays_;
};

// Ends a speculative run at the end of its segment, when its record is full,
// when the live engine has passed the segment, or when the engine is going.
class parallel_engine::segment_end final : public jackpot_handler {
 public:
  segment_end(const parallel_engine& owner, const fast_engine& engine,
              const std::vector<play_record>& plays, std::uint64_t index)
      : owner_(owner),
        engine_(engine),
        plays_(plays),
        index_(index),
        end_((index + 1) * owner.options_.segment_size) {}

  bool on_jackpot(const jackpot_event&, mode_name) override {
    return engine_.position() < end_ && plays_.size() + 1 < owner_.options_.plays_per_segment &&
           index_ >= owner_.released_.load(std::memory_order_relaxed) &&
           !owner_.stop_recording_.load(std::memory_order_relaxed);
  }

 private:
  const parallel_engine& owner_;
  const fast_engine& engine_;
  const std::vector<play_record>& plays_;
  const std::uint64_t index_;
  const std::uint64_t end_;
};

parallel_options default_parallel_options() {
  parallel_options options;
  // With the live run's own thread, no more threads than usable CPUs.
  options.workers = std::clamp(usable_cpus() - 1, 1, 8);
  options.segments_in_flight = options.workers + 3;
  return options;
}

parallel_engine::parallel_engine(random_source& rng, const scan::scan_variant& variant,
                                 std::int16_t shift_rate, parallel_options options)
    : rng_(rng),
      variant_(variant),
      shift_rate_(shift_rate),
      options_(options),
      start_state_(rng.state()),
      live_(live_rng_, variant),
      segments_(static_cast<std::size_t>(options.segments_in_flight)) {
  live_.restart(start_state_, 0);
  for (segment& slot : segments_) slot.plays.reserve(options_.plays_per_segment + 1);
  workers_.reserve(static_cast<std::size_t>(options_.workers));
  // A thread may fail to start (no memory for its stack, a limit on threads):
  // the workers that did start are enough, and none at all is a live run.
  for (int i = 0; i < options_.workers; ++i) {
    try {
      workers_.push_back(options_.start_thread([this] { work(); }));
    } catch (const std::exception&) {
      break;
    }
  }
}

parallel_engine::~parallel_engine() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_recording_ = true;
  for (segment& slot : segments_) slot.changed.notify_all();
  for (std::thread& worker : workers_) worker.join();
  // Replaying, the generator is where the next recorded play begins.
  rng_.set_state(replaying_ != nullptr ? replaying_->plays[play_].state : live_.state());
}

void parallel_engine::work() {
  const auto in_flight = static_cast<std::uint64_t>(options_.segments_in_flight);
  for (;;) {
    std::uint64_t index;
    segment* slot;
    {
      std::unique_lock lock(mutex_);
      // Segments the live engine has left behind are not worth recording.
      index = std::max(next_segment_, released_.load());
      next_segment_ = index + 1;
      slot = &segments_[index % in_flight];
      // The slot may still hold a segment the live engine can use, or a worker
      // may still be finishing an abandoned one in it. Meanwhile the live engine
      // may pass the segment, which is then not worth recording at all.
      slot->changed.wait(lock, [&] {
        return stopping_ || index < released_ || (index < released_ + in_flight && !slot->busy);
      });
      if (stopping_) return;
      if (index < released_) continue;
      slot->busy = true;
      slot->recording = index;
      slot->recorded.store(0, std::memory_order_relaxed);
    }
    record(index, slot->plays);
    slot->recorded.store(index + 1, std::memory_order_release);
    {
      std::lock_guard lock(mutex_);
      slot->busy = false;
    }
    slot->changed.notify_all();
  }
}

void parallel_engine::record(std::uint64_t index, std::vector<play_record>& plays) {
  plays.clear();
  const std::uint64_t start = index * options_.segment_size;
  random_source rng;
  fast_engine engine(rng, variant_);
  engine.restart(jump_of(start).apply(start_state_), start);
  recorder writer(engine, plays);
  segment_end end(*this, engine, plays, index);
  // No limit: the segment's end stops the run.
  play_machine({.spin_limit = 0, .jackpot_limit = 0xFFFFFFFF, .shift_rate = shift_rate_}, writer,
               end);
  plays.push_back({engine.position(), engine.state(), 0, mode_name::normal, 0, {}});
}

void parallel_engine::try_to_meet(mode_name m) {
  const std::uint64_t position = live_.position();
  const std::uint64_t index = position / options_.segment_size;
  segment& slot = segments_[index % static_cast<std::uint64_t>(options_.segments_in_flight)];
  if (index != live_segment_) {
    live_segment_ = index;
    const auto in_flight = static_cast<std::uint64_t>(options_.segments_in_flight);
    std::uint64_t was;
    {
      std::unique_lock lock(mutex_);
      was = released_;
      if (index > was) released_ = index;
      // A segment being recorded is worth the wait: replaying it is several
      // times faster than playing it live.
      slot.changed.wait(lock, [&] { return !slot.busy || slot.recording != index; });
    }
    // The slots of the segments left behind may be recorded into again.
    for (std::uint64_t left = was; left < index && left < was + in_flight; ++left) {
      segments_[left % in_flight].changed.notify_all();
    }
  }
  if (slot.recorded.load(std::memory_order_acquire) != index + 1) return;
  // The last record only says where the speculative run stopped.
  auto last = slot.plays.end() - 1;
  auto found = std::lower_bound(
      slot.plays.begin(), last, position,
      [](const play_record& play, std::uint64_t at) { return play.position < at; });
  if (found == last || found->position != position || found->mode != m) return;
  replaying_ = &slot;
  play_ = static_cast<std::size_t>(found - slot.plays.begin());
}

void parallel_engine::go_live(const play_record& from) {
  live_.restart(from.state, from.position);
  replaying_ = nullptr;
}

spin_run parallel_engine::play(const mode& m, std::uint64_t max_spins) {
  drawing_ = nullptr;
  if (replaying_ == nullptr) try_to_meet(m.name);
  if (replaying_ != nullptr) {
    const play_record& next = replaying_->plays[play_];
    if (play_ + 1 < replaying_->plays.size() && next.mode == m.name && next.spins <= max_spins) {
      drawing_ = &next;
      draws_served_ = 0;
      ++play_;
      return {next.spins, true};
    }
    // The recording ends here, or the run's spin limit falls inside this play.
    go_live(next);
  }
  return live_.play(m, max_spins);
}

std::uint32_t parallel_engine::draw_below(std::uint32_t bound) {
  // A run that met the recording makes the same draws as the recorded run.
  if (drawing_ != nullptr && draws_served_ < drawing_->draws)
    return drawing_->drawn[draws_served_++];
  return live_.draw_below(bound);
}

}  // namespace zelka
