#include "stats/loop.h"

#include <algorithm>
#include <mutex>

#include "fast_engine.h"
#include "random_source.h"
#include "scan/dispatch.h"
#include "stats/seed_sweep.h"
#include "stats/work_sharing.h"

namespace zelka {

namespace {

// A play start as (low 31 bits of the state, mode); with the play's number in
// the low 31 bits where a search needs it.
constexpr int play_bits = 31;
constexpr std::uint64_t play_mask = (std::uint64_t{1} << play_bits) - 1;

std::uint64_t start_key(std::uint32_t state, mode_name m) {
  return std::uint64_t{state & period_mask} << 2 | static_cast<std::uint64_t>(m);
}

// Writes every play down; in the first value period also its start, and from
// then on looks each start up among those. Two starts within one period differ
// in their low 31 bits, so the first start found is the first repeat, and the
// play it repeats is the first one of the loop.
class loop_finder final : public jackpot_handler {
 public:
  explicit loop_finder(const fast_engine& engine) : engine_(engine) {
    starts_.push_back(start_key(engine.state(), mode_name::normal) << play_bits);
    positions_.push_back(0);
  }

  bool on_jackpot(const jackpot_event& event, mode_name next) override {
    if (event.hamari > 0xFFFF || event.jackpots > play_mask) return false;
    plays_.push_back({static_cast<std::uint16_t>(event.hamari), event.won_in});
    const std::uint64_t key = start_key(engine_.state(), next);
    const std::uint64_t position = engine_.position();
    if (position < value_period) {
      starts_.push_back(key << play_bits | event.jackpots);
      positions_.push_back(static_cast<std::uint32_t>(position));
      return true;
    }
    if (!sorted_) {
      std::sort(starts_.begin(), starts_.end());
      sorted_ = true;
    }
    auto found = std::lower_bound(starts_.begin(), starts_.end(), key << play_bits);
    if (found != starts_.end() && (*found >> play_bits) == key) {
      first_ = static_cast<std::size_t>(*found & play_mask);
      entry_ = key;
      end_ = static_cast<std::size_t>(event.jackpots);
      steps_ = position - positions_[*first_];
      return false;
    }
    later_.push_back(key << play_bits | event.jackpots);
    return position < 2 * value_period;
  }

  std::optional<machine_loop> loop(std::uint32_t start_state) {
    if (!first_) return std::nullopt;
    machine_loop found;
    found.start_state = start_state;
    found.lead_in = *first_;
    found.plays.assign(plays_.begin() + static_cast<std::ptrdiff_t>(*first_),
                       plays_.begin() + static_cast<std::ptrdiff_t>(end_));
    for (const loop_play& play : found.plays) found.spins += play.hamari;
    found.generator_steps = steps_;
    found.entry_state = static_cast<std::uint32_t>(entry_ >> 2);
    found.entry_mode = static_cast<mode_name>(entry_ & 3);
    // The loop's starts: those of the first period from its first play on,
    // and those after it.
    std::vector<std::uint64_t> starts;
    starts.reserve(found.plays.size());
    for (std::uint64_t start : starts_) {
      if ((start & play_mask) >= *first_) starts.push_back(start);
    }
    starts.insert(starts.end(), later_.begin(), later_.end());
    std::sort(starts.begin(), starts.end());
    for (std::uint64_t start : starts) {
      found.keys.push_back(start >> play_bits);
      found.key_plays.push_back(static_cast<std::uint32_t>((start & play_mask) - *first_));
    }
    return found;
  }

 private:
  const fast_engine& engine_;
  std::vector<loop_play> plays_;
  std::vector<std::uint64_t> starts_;
  std::vector<std::uint32_t> positions_;
  std::vector<std::uint64_t> later_;  // the starts after the first period
  bool sorted_ = false;
  std::optional<std::size_t> first_;
  std::size_t end_ = 0;
  std::uint64_t entry_ = 0;
  std::uint64_t steps_ = 0;
};

// Ends a seed's run at its first play on the loop.
class loop_watch final : public jackpot_handler {
 public:
  loop_watch(const fast_engine& engine, const machine_loop& loop) : engine_(engine), loop_(loop) {}

  bool on_jackpot(const jackpot_event& event, mode_name next) override {
    const std::optional<std::uint32_t> play = loop_.play_at(engine_.state(), next);
    if (!play) return true;
    joined_ = event.jackpots;
    at_ = *play;
    return false;
  }

  std::optional<std::uint64_t> joined() const { return joined_; }
  std::uint32_t at() const { return at_; }

 private:
  const fast_engine& engine_;
  const machine_loop& loop_;
  std::optional<std::uint64_t> joined_;
  std::uint32_t at_ = 0;
};

machine_limits whole_run(std::int16_t shift_rate) {
  return {.spin_limit = 0, .jackpot_limit = 0xFFFFFFFF, .shift_rate = shift_rate};
}

}  // namespace

std::uint64_t machine_loop::laps() const {
  return generator_steps / value_period;
}

bool machine_loop::holds(std::uint32_t state, mode_name m) const {
  return std::binary_search(keys.begin(), keys.end(), start_key(state, m));
}

std::optional<std::uint32_t> machine_loop::play_at(std::uint32_t state, mode_name m) const {
  const std::uint64_t key = start_key(state, m);
  auto found = std::lower_bound(keys.begin(), keys.end(), key);
  if (found == keys.end() || *found != key) return std::nullopt;
  return key_plays[static_cast<std::size_t>(found - keys.begin())];
}

std::optional<machine_loop> find_loop(std::int16_t shift_rate, std::uint32_t state) {
  random_source rng;
  rng.set_state(state);
  fast_engine engine(rng, best_scan_variant());
  loop_finder finder(engine);
  play_machine(whole_run(shift_rate), engine, finder);
  return finder.loop(state);
}

run_statistics loop_figures(const machine_loop& loop) {
  const std::size_t n = loop.plays.size();
  std::size_t begin = 0;
  while (begin < n && loop.plays[begin].won_in == mode_name::high) ++begin;
  run_statistics figures;
  std::uint64_t spins = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const loop_play& play = loop.plays[(begin + i) % n];
    spins += play.hamari;
    figures.add({i + 1, play.hamari, spins, play.won_in});
  }
  figures.finish();
  return figures;
}

std::optional<std::uint64_t> jackpots_before_loop(const machine_loop& loop, std::uint16_t seed,
                                                  std::int16_t shift_rate,
                                                  std::uint32_t* joined_at) {
  if (const std::optional<std::uint32_t> play = loop.play_at(seed, mode_name::normal)) {
    if (joined_at != nullptr) *joined_at = *play;
    return 0;
  }
  random_source rng;
  rng.reseed(seed);
  fast_engine engine(rng, best_scan_variant());
  loop_watch watch(engine, loop);
  play_machine(whole_run(shift_rate), engine, watch);
  if (joined_at != nullptr) *joined_at = watch.at();
  return watch.joined();
}

loop_joins join_loop(const machine_loop& loop, std::int16_t shift_rate, int threads,
                     const std::function<void(std::uint64_t)>& progress) {
  loop_joins joins;
  joins.joined_after.resize(seed_count);
  joins.joined_at.resize(seed_count);
  share_work(
      seed_count, threads,
      [&](std::uint64_t seed) {
        joins.joined_after[seed] = jackpots_before_loop(loop, static_cast<std::uint16_t>(seed),
                                                        shift_rate, &joins.joined_at[seed]);
      },
      progress);
  // A seed that has not met the loop in 2^32 spins: its own way is followed
  // to the loop it falls into, which may be this one after all.
  for (std::uint32_t seed = 0; seed < seed_count; ++seed) {
    if (joins.joined_after[seed]) continue;
    std::optional<machine_loop> own = find_loop(shift_rate, seed);
    if (!own) {
      ++joins.unresolved;
      continue;
    }
    const std::uint64_t first = own->keys.front();
    auto same = std::lower_bound(loop.keys.begin(), loop.keys.end(), own->keys.front());
    if (same != loop.keys.end() && *same == first) {
      // Its loop is this one: it joins where its own loop begins.
      const std::uint64_t entry =
          std::uint64_t{own->entry_state} << 2 | static_cast<std::uint64_t>(own->entry_mode);
      auto at = std::lower_bound(loop.keys.begin(), loop.keys.end(), entry);
      joins.joined_after[seed] = own->lead_in;
      joins.joined_at[seed] = loop.key_plays[static_cast<std::size_t>(at - loop.keys.begin())];
      continue;
    }
    bool known = false;
    for (const machine_loop& other : joins.other_loops) {
      known = known || std::binary_search(other.keys.begin(), other.keys.end(), first);
    }
    if (!known) joins.other_loops.push_back(std::move(*own));
  }
  return joins;
}

}  // namespace zelka
