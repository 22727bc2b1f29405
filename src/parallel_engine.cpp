#include "parallel_engine.h"

#include <algorithm>
#include <exception>

#include "cpu_budget.h"

namespace zelka {

// Writes down every play of a speculative run: where it began, in which mode,
// and the spins before it.
class parallel_engine::recorder final : public spin_engine {
 public:
  recorder(fast_engine& inner, std::vector<known_play>& plays, std::uint64_t origin)
      : inner_(inner), plays_(plays), origin_(origin) {}

  spin_run play(const mode& m, std::uint64_t max_spins) override {
    plays_.push_back({position(), spins_, 0, m.name});
    spin_run run = inner_.play(m, max_spins);
    spins_ += static_cast<std::uint32_t>(run.spins);
    return run;
  }

  std::uint32_t draw_below(std::uint32_t bound) override { return inner_.draw_below(bound); }

  std::uint32_t position() const { return static_cast<std::uint32_t>(inner_.position() - origin_); }
  std::uint32_t spins() const { return spins_; }

 private:
  fast_engine& inner_;
  std::vector<known_play>& plays_;
  const std::uint64_t origin_;
  std::uint32_t spins_ = 0;  // a segment's plays take fewer spins than it has positions
};

// Ends a speculative run at the end of its segment, when the live engine has
// passed the segment, or when the engine is going.
class parallel_engine::segment_end final : public jackpot_handler {
 public:
  segment_end(const parallel_engine& owner, const fast_engine& engine, std::uint64_t index)
      : owner_(owner),
        engine_(engine),
        index_(index),
        end_((index + 1) * owner.options_.segment_size) {}

  bool on_jackpot(const jackpot_event&, mode_name next) override {
    next_ = next;
    return !reached_end() && index_ >= owner_.released_.load(std::memory_order_relaxed) &&
           !owner_.stopping_.load(std::memory_order_relaxed);
  }

  bool reached_end() const { return engine_.position() >= end_; }
  mode_name next() const { return next_; }

 private:
  const parallel_engine& owner_;
  const fast_engine& engine_;
  const std::uint64_t index_;
  const std::uint64_t end_;
  mode_name next_ = mode_name::normal;
};

parallel_options default_parallel_options() {
  parallel_options options;
  // With the run's own thread, as many threads as usable CPUs.
  options.workers = std::max(usable_cpus() - 1, 1);
  // Room for every thread to be a segment or two ahead of the live engine.
  options.segments_in_flight = 3 * (options.workers + 1);
  return options;
}

parallel_engine::parallel_engine(random_source& rng, const scan::scan_variant& variant,
                                 std::int16_t shift_rate, parallel_options options)
    : rng_(rng),
      variant_(variant),
      shift_rate_(shift_rate),
      options_(std::move(options)),
      start_state_(rng.state()),
      live_(live_rng_, variant),
      segments_(static_cast<std::size_t>(options_.segments_in_flight)) {
  live_.restart(start_state_, 0);
  // A play takes some 270 positions on average; a segment with more plays
  // grows its vector.
  for (segment& slot : segments_) slot.plays.reserve(options_.segment_size / 256 + 16);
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
  stopping_.store(true, std::memory_order_relaxed);
  changed_.fetch_add(1, std::memory_order_release);
  changed_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  rng_.set_state(live_.state());
}

// The threads share no lock, so that a thread losing its CPU never holds up
// another. A thread takes a segment by first making its slot busy, then moving
// next_segment_ past it; a slot is thus never written by two threads at once,
// even while a thread still gives up the segment it held before.
bool parallel_engine::take_segment(std::uint64_t reach, std::uint64_t& index) {
  std::uint64_t next = next_segment_.load(std::memory_order_acquire);
  for (;;) {
    if (stopping_.load(std::memory_order_relaxed)) return false;
    const std::uint64_t released = released_.load(std::memory_order_acquire);
    // Segments the live engine has left behind are not worth recording.
    const std::uint64_t first = std::max(next, released);
    if (first >= released + reach) return false;
    segment& slot = slot_of(first);
    bool idle = false;
    if (!slot.busy.compare_exchange_strong(idle, true, std::memory_order_acq_rel)) return false;
    if (next_segment_.compare_exchange_strong(next, first + 1, std::memory_order_acq_rel)) {
      slot.recorded.store(0, std::memory_order_relaxed);
      index = first;
      return true;
    }
    // Another thread took a segment meanwhile; `next` now says which.
    slot.busy.store(false, std::memory_order_release);
    wake_a_worker();
  }
}

void parallel_engine::wake_a_worker() {
  changed_.fetch_add(1, std::memory_order_release);
  changed_.notify_one();
}

void parallel_engine::work() {
  const std::uint64_t reach = segments_.size();
  for (;;) {
    const std::uint32_t seen = changed_.load(std::memory_order_acquire);
    if (stopping_.load(std::memory_order_relaxed)) return;
    std::uint64_t index;
    if (!take_segment(reach, index)) {
      changed_.wait(seen, std::memory_order_acquire);
      continue;
    }
    // Wakes one sleeper at a time, each the next while there is more to take.
    wake_a_worker();
    record(index);
  }
}

void parallel_engine::record(std::uint64_t index) {
  segment& slot = slot_of(index);
  std::vector<known_play>& plays = slot.plays;
  plays.clear();
  const std::uint64_t start = index * options_.segment_size;
  random_source rng;
  fast_engine engine(rng, variant_);
  engine.restart(jump_of(start).apply(start_state_), start);
  recorder writer(engine, plays, start);
  segment_end end(*this, engine, index);
  // No limit: the segment's end stops the run.
  play_machine({.spin_limit = 0, .jackpot_limit = 0xFFFFFFFF, .shift_rate = shift_rate_}, writer,
               end);
  const bool complete = end.reached_end();
  if (complete) {
    plays.push_back({writer.position(), writer.spins(), 0, end.next()});
    // The largest hamari from each play on, so that a run taking the rest of
    // the segment takes its maximum in one step.
    std::uint32_t most = 0;
    for (std::size_t i = plays.size() - 1; i-- > 0;) {
      most = std::max(most, plays[i + 1].spins - plays[i].spins);
      plays[i].max_hamari = most;
    }
  }
  if (complete) slot.recorded.store(index + 1, std::memory_order_release);
  slot.busy.store(false, std::memory_order_release);
  // Its slot may be what a sleeping worker waits for.
  wake_a_worker();
}

std::span<const known_play> parallel_engine::find(segment& slot, std::uint64_t position,
                                                  mode_name m) {
  const std::uint64_t origin = live_segment_ * options_.segment_size;
  const auto at = static_cast<std::uint32_t>(position - origin);
  // The last play only says where the recorded run stopped.
  auto last = slot.plays.end() - 1;
  auto found =
      std::lower_bound(slot.plays.begin(), last, at,
                       [](const known_play& play, std::uint32_t p) { return play.position < p; });
  if (found == last || found->position != at || found->mode != m) return {};
  known_ = {found, slot.plays.end()};
  known_origin_ = origin;
  return known_;
}

std::span<const known_play> parallel_engine::known_ahead(mode_name m) {
  const std::uint64_t position = live_.position();
  const std::uint64_t index = position / options_.segment_size;
  if (index != live_segment_) {
    live_segment_ = index;
    // The slots of the segments left behind may be recorded into again.
    released_.store(index, std::memory_order_release);
    wake_a_worker();
  }
  segment& slot = slot_of(index);
  for (;;) {
    if (slot.recorded.load(std::memory_order_acquire) == index + 1) return find(slot, position, m);
    // Not recorded yet: this thread records the segment when nobody has taken
    // it, or else the next one nobody has, while a worker finishes this one.
    // When the workers are that far ahead already, the worker on this segment
    // may have lost its CPU for a while: the run plays on live instead, which
    // costs at most a segment's plays, not a long wait.
    std::uint64_t job;
    if (!take_segment(workers_.size() + 1, job)) return {};
    record(job);
  }
}

void parallel_engine::skip(std::size_t plays) {
  if (plays == 0) return;
  const std::uint64_t position = known_origin_ + known_[plays].position;
  live_.restart(jump_of(position).apply(start_state_), position);
}

spin_run parallel_engine::play(const mode& m, std::uint64_t max_spins) {
  return live_.play(m, max_spins);
}

std::uint32_t parallel_engine::draw_below(std::uint32_t bound) {
  return live_.draw_below(bound);
}

}  // namespace zelka
