#include "stats/recorded_run.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <memory>
#include <new>

#include "fast_engine.h"
#include "scan/dispatch.h"
#include "stats/work_sharing.h"

namespace zelka {

namespace {

// Writes each play down as the engine hands it over, a jackpot at a time or
// in batches of plays known ahead, and ends the run where the recording ends.
template <class engine_type>
class play_writer final : public jackpot_handler {
 public:
  play_writer(const engine_type& engine, recorded_run& run, std::uint64_t end)
      : engine_(engine), run_(run), end_(end) {
    run_.starts.push_back(0);
    run_.modes.push_back(mode_name::normal);
    run_.second_period = 1;
  }

  bool on_jackpot(const jackpot_event& event, mode_name next) override {
    return take(event.hamari, engine_.position(), next);
  }

  batch_taken on_jackpots(const jackpot_batch& batch) override {
    // The engine stands at the batch's first play until the handler is done.
    const std::uint64_t origin = engine_.position() - batch.plays[0].position;
    for (std::size_t i = 0; i < batch.size(); ++i) {
      const known_play& next = batch.plays[i + 1];
      if (!take(next.spins - batch.plays[i].spins, origin + next.position, next.mode)) {
        return {i + 1, false};
      }
    }
    return {batch.size(), true};
  }

 private:
  // Takes the play that ended with a jackpot after `hamari` spins and the next
  // one's start; false where the recording ends.
  bool take(std::uint64_t hamari, std::uint64_t position, mode_name next) {
    if (hamari > 0xFFFF) return false;
    run_.hamari.push_back(static_cast<std::uint16_t>(hamari));
    run_.starts.push_back(static_cast<std::uint32_t>(position));
    run_.modes.push_back(next);
    run_.last_start = position;
    const std::size_t play = run_.hamari.size();
    if (position < value_period) {
      run_.second_period = play + 1;
    } else if (const std::optional<std::size_t> first = run_.repeated(play);
               first && *first % closing_spacing == 0) {
      run_.closed = true;
      return false;
    }
    return position < end_;
  }

  const engine_type& engine_;
  recorded_run& run_;
  const std::uint64_t end_;
};

template <class engine_type>
void record_on(engine_type& engine, std::int16_t shift_rate, std::uint64_t end, recorded_run& run) {
  // About 265 spins and 290 steps a play: a little more than a period's plays.
  const std::size_t plays = value_period / 256 + value_period / 2048;
  run.starts.reserve(plays + 1);
  run.modes.reserve(plays + 1);
  run.hamari.reserve(plays);
  play_writer<engine_type> writer(engine, run, end);
  // The limit is only a backstop: the recording ends in fewer spins.
  play_machine({.spin_limit = 0, .jackpot_limit = 0xFFFFFFFF, .shift_rate = shift_rate}, engine,
               writer);
}

// jumps[k] advances the generator 2^k steps.
constexpr std::array<lcg_jump, 32> power_jumps = [] {
  std::array<lcg_jump, 32> jumps{};
  lcg_jump power{lcg_multiplier, lcg_increment};
  for (lcg_jump& jump : jumps) {
    jump = power;
    power = {power.a * power.a, power.a * power.c + power.c};
  }
  return jumps;
}();

// The state `steps` steps after `state`, for the short steps between plays.
std::uint32_t advance(std::uint32_t state, std::uint32_t steps) {
  while (steps != 0) {
    state = power_jumps[static_cast<std::size_t>(std::countr_zero(steps))].apply(state);
    steps &= steps - 1;
  }
  return state;
}

constexpr int number_bits = 31;

std::uint64_t key_of(std::uint32_t state, mode_name m) {
  return (std::uint64_t{state & period_mask} << 2 | static_cast<std::uint64_t>(m)) << number_bits;
}

}  // namespace

std::uint64_t recorded_run::position(std::size_t play) const {
  return play + 1 == starts.size() ? last_start : starts[play];
}

std::optional<std::size_t> recorded_run::repeated(std::size_t play) const {
  // The first period's starts are below 2^31 and rise from play to play.
  const std::uint32_t step = static_cast<std::uint32_t>(position(play) & period_mask);
  const auto first = starts.begin();
  const auto last = first + static_cast<std::ptrdiff_t>(std::min(second_period, play));
  const auto found = std::lower_bound(first, last, step);
  if (found == last || *found != step) return std::nullopt;
  const auto at = static_cast<std::size_t>(found - first);
  if (modes[at] != modes[play]) return std::nullopt;
  return at;
}

std::size_t recorded_run::bytes() const {
  return starts.capacity() * sizeof(std::uint32_t) + modes.capacity() * sizeof(mode_name) +
         hamari.capacity() * sizeof(std::uint16_t);
}

recorded_run record_run(std::int16_t shift_rate, std::uint32_t start_state, int threads,
                        std::uint64_t end) {
  if (threads > 1) {
    // Without memory for the engine's segments the run is recorded on one thread.
    try {
      return record_run(shift_rate, start_state, default_parallel_options(threads), end);
    } catch (const std::bad_alloc&) {
    }
  }
  recorded_run run;
  run.start_state = start_state;
  random_source rng;
  rng.set_state(start_state);
  fast_engine engine(rng, best_scan_variant());
  record_on(engine, shift_rate, end, run);
  return run;
}

recorded_run record_run(std::int16_t shift_rate, std::uint32_t start_state,
                        const parallel_options& options, std::uint64_t end) {
  recorded_run run;
  run.start_state = start_state;
  random_source rng;
  rng.set_state(start_state);
  parallel_engine engine(rng, best_scan_variant(), shift_rate, options);
  record_on(engine, shift_rate, end, run);
  return run;
}

play_starts::play_starts(const recorded_run& run, std::size_t first, std::size_t end,
                         std::size_t spacing, int threads) {
  const std::size_t count = end > first ? (end - first + spacing - 1) / spacing : 0;
  // Some 64 starts a bucket, in 2 to 2^20 buckets.
  const int bucket_bits = std::clamp(static_cast<int>(std::bit_width(count / 64)), 1, 20);
  bucket_shift_ = 64 - bucket_bits;
  const std::size_t buckets = std::size_t{1} << bucket_bits;
  // In chunks of starts, each begun with one long jump and stepped on from there.
  constexpr std::size_t chunk = std::size_t{1} << 16;
  const std::size_t chunks = (count + chunk - 1) / chunk;
  auto each_entry = [&](std::uint64_t c, auto&& take) {
    const std::size_t from = static_cast<std::size_t>(c) * chunk;
    const std::size_t to = std::min(count, from + chunk);
    std::size_t play = first + from * spacing;
    std::uint64_t position = run.position(play);
    std::uint32_t state = run.state_at(position);
    for (std::size_t i = from; i < to; ++i, play += spacing) {
      const std::uint64_t next = run.position(play);
      state = advance(state, static_cast<std::uint32_t>(next - position));
      position = next;
      take(key_of(state, run.modes[play]) | (play - first));
    }
  };
  // Counted into buckets, then placed: each bucket's entries are sorted after.
  std::unique_ptr<std::atomic<std::uint32_t>[]> places(new std::atomic<std::uint32_t>[buckets]);
  for (std::size_t b = 0; b < buckets; ++b) places[b].store(0, std::memory_order_relaxed);
  share_work(chunks, threads, [&](std::uint64_t c) {
    each_entry(c, [&](std::uint64_t entry) {
      places[entry >> bucket_shift_].fetch_add(1, std::memory_order_relaxed);
    });
  });
  bucket_starts_.resize(buckets + 1);
  std::uint32_t total = 0;
  for (std::size_t b = 0; b < buckets; ++b) {
    bucket_starts_[b] = total;
    total += places[b].load(std::memory_order_relaxed);
    places[b].store(bucket_starts_[b], std::memory_order_relaxed);
  }
  bucket_starts_[buckets] = total;
  entries_.resize(count);
  share_work(chunks, threads, [&](std::uint64_t c) {
    each_entry(c, [&](std::uint64_t entry) {
      entries_[places[entry >> bucket_shift_].fetch_add(1, std::memory_order_relaxed)] = entry;
    });
  });
  constexpr std::size_t buckets_a_share = 1024;
  share_work((buckets + buckets_a_share - 1) / buckets_a_share, threads, [&](std::uint64_t s) {
    const std::size_t from = static_cast<std::size_t>(s) * buckets_a_share;
    const std::size_t to = std::min(buckets, from + buckets_a_share);
    for (std::size_t b = from; b < to; ++b) {
      std::sort(entries_.begin() + bucket_starts_[b], entries_.begin() + bucket_starts_[b + 1]);
    }
  });
}

std::optional<std::uint32_t> play_starts::find(std::uint32_t state, mode_name m) const {
  if (entries_.empty()) return std::nullopt;
  const std::uint64_t key = key_of(state, m);
  const std::size_t bucket = static_cast<std::size_t>(key >> bucket_shift_);
  const auto last = entries_.begin() + bucket_starts_[bucket + 1];
  const auto found = std::lower_bound(entries_.begin() + bucket_starts_[bucket], last, key);
  if (found == last || (*found >> number_bits) != (key >> number_bits)) return std::nullopt;
  return static_cast<std::uint32_t>(*found & ((std::uint64_t{1} << number_bits) - 1));
}

std::size_t play_starts::bytes() const {
  return entries_.capacity() * sizeof(std::uint64_t) +
         bucket_starts_.capacity() * sizeof(std::uint32_t);
}

}  // namespace zelka
