#include "parallel_engine.h"

#include <algorithm>
#include <array>
#include <bit>
#include <exception>
#include <memory>
#include <new>

#include "cpu_budget.h"

namespace zelka {

namespace {

// The generator's next values from where a jackpot's draws begin, a few
// computed at once: the draws then take the first fit without a branch on
// each value (a draw throws away some two values in three at u's bound).
class draw_window {
 public:
  explicit draw_window(fast_engine& engine) : engine_(engine), position_(engine.position()) {
    std::uint32_t state = engine.state();
    for (int i = 0; i < size; ++i) {
      states_[i] = steps[i].apply(state);
      const std::uint32_t value = value_of(states_[i]);
      below_u_ |= unsigned{value < shift_draw_bound} << i;
      below_lottery_ |= unsigned{value < lottery_draw_bound} << i;
    }
  }

  // As random_source::draw_below, for the bounds of a jackpot's draws.
  std::uint32_t draw_below(std::uint32_t bound) {
    return draw(bound == shift_draw_bound ? below_u_ : below_lottery_, bound);
  }

  // Leaves the engine just after the last value drawn.
  void finish() {
    if (next_ <= size) engine_.restart(states_[next_ - 1], position_ + next_);
  }

 private:
  static constexpr int size = 8;
  // steps[i] advances the generator i + 1 steps.
  static constexpr std::array<lcg_jump, size> steps = [] {
    std::array<lcg_jump, size> jumps{};
    lcg_jump k;
    for (lcg_jump& jump : jumps) {
      k = {lcg_multiplier * k.a, lcg_multiplier * k.c + lcg_increment};
      jump = k;
    }
    return jumps;
  }();

  std::uint32_t draw(unsigned below, std::uint32_t bound) {
    if (next_ <= size) {
      const unsigned left = below >> next_;
      if (left != 0) {
        next_ += std::countr_zero(left) + 1;
        return value_of(states_[next_ - 1]);
      }
      // None fits: the engine draws on from the window's end.
      engine_.restart(states_[size - 1], position_ + size);
      next_ = size + 1;
    }
    return engine_.draw_below(bound);
  }

  fast_engine& engine_;
  const std::uint64_t position_;
  std::array<std::uint32_t, size> states_;
  unsigned below_u_ = 0;
  unsigned below_lottery_ = 0;
  int next_ = 0;  // values drawn; past size once the engine draws
};

}  // namespace

parallel_options default_parallel_options(int cpus) {
  parallel_options options;
  // With the run's own thread, as many threads as CPUs.
  options.workers = std::max(cpus - 1, 1);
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
      segments_(static_cast<std::size_t>(options_.segments_in_flight)),
      live_(live_rng_, variant) {
  live_.restart(start_state_, 0);
  // A play takes some 270 positions on average; a segment with more plays
  // grows its record.
  for (segment& slot : segments_) {
    slot.capacity = options_.segment_size / 256 + 16;
    slot.plays = std::make_unique_for_overwrite<known_play[]>(slot.capacity);
  }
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
  changed_.notify_one();
}

void parallel_engine::work() {
  const std::uint64_t reach = segments_.size();
  for (;;) {
    const std::uint64_t seen = changed_.changes();
    if (stopping_.load(std::memory_order_relaxed)) return;
    std::uint64_t index;
    if (!take_segment(reach, index)) {
      changed_.wait(seen);
      continue;
    }
    // Wakes one sleeper at a time, each the next while there is more to take.
    wake_a_worker();
    record(index);
  }
}

void parallel_engine::record(std::uint64_t index) {
  segment& slot = slot_of(index);
  const std::uint64_t start = index * options_.segment_size;
  const std::uint64_t end = start + options_.segment_size;
  random_source rng;
  fast_engine engine(rng, variant_);
  engine.restart(jump_of(start).apply(start_state_), start);
  // play_machine's loop with no limits, ended at the segment's end: the same
  // draws in the same order, each play written down as it begins.
  known_play* plays = slot.plays.get();
  std::size_t count = 0;
  const int shift_rate = shift_rate_;
  mode_name current = mode_name::normal;
  std::uint32_t spins = 0;  // a segment's plays take fewer spins than it has positions
  for (;;) {
    if (count + 1 >= slot.capacity) {
      // Without memory for more the segment stays unrecorded: the run plays it live.
      if (!grow(slot, count)) break;
      plays = slot.plays.get();
    }
    plays[count++] = {static_cast<std::uint32_t>(engine.position() - start), spins, 0, current};
    // No spin limit: at most the spins left before the count's low 32 bits wrap.
    const spin_run run = engine.play(mode_of(current), most_run_spins - spins);
    spins += static_cast<std::uint32_t>(run.spins);
    if (!run.won) break;
    draw_window draws(engine);
    current = draw_at_jackpot(current, shift_rate, draws).next;
    draws.finish();
    if (engine.position() >= end || index < released_.load(std::memory_order_relaxed) ||
        stopping_.load(std::memory_order_relaxed))
      break;
  }
  const bool complete = engine.position() >= end;
  if (complete) {
    // The closing play, and the largest hamari from each play on, so that a run
    // taking the rest of the segment takes its maximum in one step.
    plays[count] = {static_cast<std::uint32_t>(engine.position() - start), spins, 0, current};
    set_max_hamari({plays, count + 1});
    slot.size = count + 1;
    slot.recorded.store(index + 1, std::memory_order_release);
  }
  slot.busy.store(false, std::memory_order_release);
  // Its slot may be what a sleeping worker waits for.
  wake_a_worker();
}

bool parallel_engine::grow(segment& slot, std::size_t count) {
  const std::size_t capacity = 2 * slot.capacity;
  std::unique_ptr<known_play[]> plays(new (std::nothrow) known_play[capacity]);
  if (!plays) return false;
  std::copy_n(slot.plays.get(), count, plays.get());
  slot.plays = std::move(plays);
  slot.capacity = capacity;
  return true;
}

std::span<const known_play> parallel_engine::find(segment& slot, std::uint64_t position,
                                                  mode_name m) {
  const std::uint64_t origin = live_segment_ * options_.segment_size;
  const auto at = static_cast<std::uint32_t>(position - origin);
  // The last play only says where the recorded run stopped.
  const known_play* first = slot.plays.get();
  const known_play* last = first + slot.size - 1;
  const known_play* found = std::lower_bound(
      first, last, at, [](const known_play& play, std::uint32_t p) { return play.position < p; });
  if (found == last || found->position != at || found->mode != m) return {};
  known_ = {found, last + 1};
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
