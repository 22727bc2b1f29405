// The walks the tests measure zelka-stats' own against, value by value: a
// stretch's tally of gaps and draws, and the win pairs by lag of a stream and
// of the whole value period. Slow and plain; the library walks each once, in
// blocks of classified values (stats/audit.h).
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "random_source.h"
#include "simulation.h"
#include "stats/audit.h"
#include "stats/lattice.h"
#include "stats/work_sharing.h"

namespace zelka {

// One mode's tally of the `steps` values that follow generator `state`: the
// spins' indices of the wins first, the figures from them after.
inline mode_tally slow_tally(std::uint32_t state, std::uint64_t steps, const mode& m,
                             int shift_rate) {
  random_source rng;
  rng.set_state(state);
  std::vector<std::uint64_t> wins_at;  // the spin count at each win, from 1
  mode_tally t;
  for (std::uint64_t i = 0; i < steps; ++i) {
    std::uint32_t value = rng.rand15();
    if (value >= m.bound) continue;
    ++t.spins;
    if (value % m.divisor != 0) continue;
    wins_at.push_back(t.spins);
    random_source after = rng;
    std::uint32_t u = after.draw_below(10000);
    bool below = static_cast<int>(u) < shift_rate;
    t.u_below += below;
    if (m.name != mode_name::normal || below) ++t.lottery[after.draw_below(30000) % 6];
  }
  t.wins = wins_at.size();
  t.lead = wins_at.empty() ? t.spins : wins_at.front();
  t.tail = wins_at.empty() ? t.spins : t.spins - wins_at.back();
  for (std::size_t i = 1; i < wins_at.size(); ++i) {
    std::uint64_t gap = wins_at[i] - wins_at[i - 1];
    if (gap >= t.gap_counts.size()) t.gap_counts.resize(gap + 1, 0);
    ++t.gap_counts[gap];
  }
  return t;
}

// The tally of the `steps` values that follow generator `state`, for every
// mode. `shift_rate` is in hundredths of a percent.
inline cycle_tally tally_range(std::uint32_t state, std::uint64_t steps, std::int16_t shift_rate) {
  cycle_tally tally;
  for (int m = 0; m < mode_count; ++m)
    tally[m] = slow_tally(state, steps, mode_table[m], shift_rate);
  return tally;
}

// Bit m set: the value wins a spin in mode m.
struct win_table {
  std::array<std::uint8_t, 32768> modes{};
  win_table() {
    for (int m = 0; m < mode_count; ++m) {
      const mode& md = mode_table[m];
      for (std::uint32_t v = 0; v < md.bound; v += md.divisor) {
        modes[v] = static_cast<std::uint8_t>(modes[v] | (1u << m));
      }
    }
  }
};

inline const win_table& wins_of_values() {
  static const win_table table;
  return table;
}

// One mode's recent wins, by place, as far back as the largest lag.
class lag_walker {
 public:
  explicit lag_walker(int max_lag)
      : max_lag_(static_cast<std::uint64_t>(max_lag)),
        recent_(std::bit_ceil(static_cast<std::size_t>(max_lag) + 1)) {
    tally.pairs.assign(static_cast<std::size_t>(max_lag) + 1, 0);
  }

  // A win at `place`; its pairs with the earlier wins before `earlier_below`
  // are counted.
  void win(std::uint64_t place, std::uint64_t earlier_below) {
    const std::size_t mask = recent_.size() - 1;
    while (count_ > 0 && place - recent_[first_ & mask] > max_lag_) {
      ++first_;
      --count_;
    }
    for (std::size_t i = 0; i < count_; ++i) {
      const std::uint64_t earlier = recent_[(first_ + i) & mask];
      if (earlier < earlier_below) ++tally.pairs[place - earlier];
    }
    recent_[(first_ + count_) & mask] = place;
    ++count_;
  }

  lag_tally tally;

 private:
  const std::uint64_t max_lag_;
  std::vector<std::uint64_t> recent_;
  std::size_t first_ = 0;
  std::size_t count_ = 0;
};

struct lag_walkers {
  explicit lag_walkers(int max_lag)
      : modes{lag_walker(max_lag), lag_walker(max_lag), lag_walker(max_lag)} {}

  // The value at `place`, paired with the earlier wins before `earlier_below`.
  void step(std::uint32_t value, std::uint64_t place, std::uint64_t earlier_below) {
    const std::uint8_t wins = table.modes[value];
    if (wins == 0) [[likely]]
      return;
    for (int m = 0; m < mode_count; ++m) {
      if (wins >> m & 1) modes[m].win(place, earlier_below);
    }
  }

  const win_table& table = wins_of_values();
  std::array<lag_walker, mode_count> modes;
};

inline void add_tally(lag_tally& into, const lag_tally& part) {
  into.values += part.values;
  into.wins += part.wins;
  if (into.pairs.size() < part.pairs.size()) into.pairs.resize(part.pairs.size(), 0);
  for (std::size_t k = 0; k < part.pairs.size(); ++k) into.pairs[k] += part.pairs[k];
}

inline void count_wins(std::array<lag_tally, mode_count>& tally, std::uint32_t value) {
  const std::uint8_t wins = wins_of_values().modes[value];
  for (int m = 0; m < mode_count; ++m) {
    ++tally[m].values;
    tally[m].wins += wins >> m & 1;
  }
}

inline constexpr std::uint64_t every_place = ~std::uint64_t{0};

// Counts the pairs of each mode's winning values at lags 1..max_lag among
// `values` stream values, read one after the other by calling `next`; the
// stream is cyclic, so its last max_lag values pair with its first.
// REQUIRES: 1 <= max_lag < values.
inline std::array<lag_tally, mode_count> tally_lags(std::uint64_t values, int max_lag,
                                                    const std::function<std::uint32_t()>& next) {
  lag_walkers walk(max_lag);
  std::vector<std::uint32_t> first;
  std::array<lag_tally, mode_count> counts;
  for (std::uint64_t i = 0; i < values; ++i) {
    const std::uint32_t value = next();
    if (i < static_cast<std::uint64_t>(max_lag)) first.push_back(value);
    count_wins(counts, value);
    walk.step(value, i, every_place);
  }
  // Round the end: the first values again after the last, paired only with
  // the wins before the end (their pairs among themselves are counted).
  for (std::size_t i = 0; i < first.size(); ++i) walk.step(first[i], values + i, values);
  for (int m = 0; m < mode_count; ++m) {
    lag_tally& t = walk.modes[m].tally;
    t.values = counts[m].values;
    t.wins = counts[m].wins;
    counts[m] = std::move(t);
  }
  return counts;
}

// The same for the generator's whole value period from state 0, cut into
// stretches shared by up to `threads` threads.
// REQUIRES: threads >= 1; 1 <= max_lag <= 65536.
inline std::array<lag_tally, mode_count> tally_period_lags(int max_lag, int threads) {
  // Stretches of 2^22 values, each begun max_lag values early so that its
  // first wins pair with those before it; the value period is a cycle, so the
  // first stretch's early values are the period's last.
  constexpr int stretch_bits = 22;
  constexpr std::uint64_t stretch = std::uint64_t{1} << stretch_bits;
  constexpr std::uint64_t stretches = value_period >> stretch_bits;
  const auto lead = static_cast<std::uint64_t>(max_lag);
  std::array<lag_tally, mode_count> total;
  for (lag_tally& t : total) t.pairs.assign(lead + 1, 0);
  std::mutex total_lock;
  share_work(stretches, threads, [&](std::uint64_t i) {
    // Full-state period 2^32: lead steps back is 2^32 - lead steps on.
    std::uint32_t state = jump_of(i * stretch + (std::uint64_t{1} << 32) - lead).apply(0);
    lag_walkers walk(max_lag);
    std::array<lag_tally, mode_count> counts;
    for (std::uint64_t j = 0; j < lead + stretch; ++j) {
      state = state * lcg_multiplier + lcg_increment;
      const std::uint32_t value = value_of(state);
      if (j < lead) {
        walk.step(value, j, 0);  // recorded, not counted
        continue;
      }
      count_wins(counts, value);
      walk.step(value, j, every_place);
    }
    std::lock_guard<std::mutex> hold(total_lock);
    for (int m = 0; m < mode_count; ++m) {
      walk.modes[m].tally.values = counts[m].values;
      walk.modes[m].tally.wins = counts[m].wins;
      add_tally(total[m], walk.modes[m].tally);
    }
  });
  return total;
}

}  // namespace zelka
