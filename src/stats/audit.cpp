#include "stats/audit.h"

#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "random_source.h"
#include "scan/dispatch.h"
#include "simulation.h"
#include "stats/period_pairs.h"
#include "stats/work_sharing.h"

namespace zelka {

namespace {

[[gnu::noinline]] void widen(std::vector<std::uint64_t>& counts, std::uint64_t gap) {
  counts.resize(std::max<std::size_t>(gap + 1, counts.size() * 2), 0);
}

void count_gap(std::vector<std::uint64_t>& counts, std::uint64_t gap) {
  if (gap >= counts.size()) [[unlikely]]
    widen(counts, gap);
  ++counts[gap];
}

void add_counts(std::vector<std::uint64_t>& into, const std::vector<std::uint64_t>& counts) {
  if (counts.size() > into.size()) into.resize(counts.size(), 0);
  for (std::size_t k = 0; k < counts.size(); ++k) into[k] += counts[k];
}

// Drops the unused room count_gap leaves, so the largest gap is the last.
void trim(std::vector<std::uint64_t>& counts) {
  while (!counts.empty() && counts.back() == 0) counts.pop_back();
}

// One mode's wins in their order, into its tally: the lead, the gaps, the
// tail and the draws after each. A gap is the difference of the spin counts
// at two wins.
struct win_tally {
  mode_tally& tally;
  std::uint64_t at_last_win = 0;

  // The win at spin `at` of the stretch, whose jackpot drew `draws`.
  void win(std::uint64_t at, const jackpot_draws& draws, std::uint32_t shift_rate) {
    if (tally.wins == 0) {
      tally.lead = at;
    } else {
      count_gap(tally.gap_counts, at - at_last_win);
    }
    at_last_win = at;
    ++tally.wins;
    tally.u_below += draws.u < shift_rate;
    if (draws.lottery) ++tally.lottery[draws.slot];
  }

  // The stretch ends after `spins` spins.
  void finish(std::uint64_t spins) {
    tally.spins = spins;
    if (tally.wins == 0) tally.lead = spins;
    tally.tail = spins - at_last_win;
    trim(tally.gap_counts);
  }
};

// A walk classifies 4096 values at a time: their states and masks stay in
// the first-level cache while their wins are walked.
constexpr std::size_t chunk_blocks = 64;
constexpr std::size_t chunk_values = chunk_blocks * 64;

struct classified_chunk {
  alignas(64) std::uint32_t state[chunk_values];
  scan::value_classes classes[chunk_blocks];
};

// The set bits of x. Built for the baseline CPU, std::popcount is a library
// call; this is a few instructions inline.
constexpr int count_bits(std::uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555;
  x = (x & 0x3333333333333333) + ((x >> 2) & 0x3333333333333333);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0F;
  return static_cast<int>((x * 0x0101010101010101) >> 56);
}

// The bits of a block's values 0 to n - 1.
constexpr std::uint64_t bits_below(std::uint64_t n) {
  return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}

// A jackpot's draws from a classified chunk, after the win at `win`: each
// takes the first candidate after the last value drawn that is below its
// bound. Past the chunk they go on one value at a time from its last state.
class chunk_draws {
 public:
  chunk_draws(const classified_chunk& chunk, std::size_t values, std::size_t win)
      : chunk_(chunk), values_(values), at_(win) {}

  std::uint32_t draw_below(std::uint32_t bound) {
    if (!past_) {
      // Candidates are marked for the two bounds a jackpot draws with.
      const int slot = bound == shift_draw_bound ? 0 : bound == lottery_draw_bound ? 1 : -1;
      for (std::size_t i = at_ + 1; i < values_; i = (i / 64 + 1) * 64) {
        const scan::value_classes& c = chunk_.classes[i / 64];
        std::uint64_t candidates = (slot < 0 ? ~std::uint64_t{0} : c.below[slot]) &
                                   scan::values_from(static_cast<int>(i % 64));
        for (; candidates != 0; candidates &= candidates - 1) {
          const std::size_t k =
              i / 64 * 64 + static_cast<std::size_t>(std::countr_zero(candidates));
          const std::uint32_t value = value_of(chunk_.state[k]);
          if (value < bound) {
            at_ = k;
            return value;
          }
        }
      }
      // Every value after the last drawn was at or above the bound.
      past_ = true;
      beyond_.set_state(chunk_.state[values_ - 1]);
    }
    return beyond_.draw_below(bound);
  }

 private:
  const classified_chunk& chunk_;
  const std::size_t values_;
  std::size_t at_;
  bool past_ = false;
  random_source beyond_;
};

// One mode's recent wins, by place, as far back as the largest lag, in a
// buffer that is compacted when full, and its pairs by lag.
class pair_counter {
 public:
  explicit pair_counter(int max_lag)
      : max_lag_(static_cast<std::uint32_t>(max_lag)),
        pairs_(static_cast<std::size_t>(max_lag) + 1, 0),
        places_(2 * (static_cast<std::size_t>(max_lag) + 1)) {}

  // A win whose pairs with earlier ones are not counted.
  void record(std::uint32_t place) {
    drop(place);
    push(place);
  }
  // A win and its pairs with the earlier ones.
  void count(std::uint32_t place) {
    drop(place);
    std::uint32_t* pairs = pairs_.data();
    const std::uint32_t* places = places_.data();
    std::size_t i = first_;
    for (; i + 4 <= end_; i += 4) {
      const std::uint32_t a = place - places[i], b = place - places[i + 1],
                          c = place - places[i + 2], d = place - places[i + 3];
      ++pairs[a];
      ++pairs[b];
      ++pairs[c];
      ++pairs[d];
    }
    for (; i < end_; ++i) ++pairs[place - places[i]];
    push(place);
  }

  std::vector<std::uint64_t> pairs() const { return {pairs_.begin(), pairs_.end()}; }

 private:
  void drop(std::uint32_t place) {
    while (first_ < end_ && place - places_[first_] > max_lag_) ++first_;
  }
  // At most max_lag places are within max_lag of a later one, so half the
  // buffer always holds them.
  void push(std::uint32_t place) {
    if (end_ == places_.size()) {
      std::copy(places_.begin() + static_cast<std::ptrdiff_t>(first_),
                places_.begin() + static_cast<std::ptrdiff_t>(end_), places_.begin());
      end_ -= first_;
      first_ = 0;
    }
    places_[end_++] = place;
  }

  const std::uint32_t max_lag_;
  // A lag's pairs in a stretch are at most its wins, below 2^32: half the
  // cache a 64-bit count would take.
  std::vector<std::uint32_t> pairs_;
  std::vector<std::uint32_t> places_;
  std::size_t first_ = 0;
  std::size_t end_ = 0;
};

// One mode's walk through the wins of classified chunks; places count values
// from the stretch's lead on, spins the spin values of the stretch itself.
struct mode_audit {
  win_tally wins;
  pair_counter pairs;
  std::uint64_t spins = 0;

  // The chunk's `blocks` blocks from `place` on; the stretch is the places
  // from `lead` to `end`.
  // `hard_bits`: count bits with the CPU's instruction, for a caller built
  // with it, into which the walk is inlined.
  template <mode_name name, bool hard_bits>
  [[gnu::always_inline]] void walk(const classified_chunk& chunk, std::size_t blocks,
                                   std::uint64_t place, std::uint64_t lead, std::uint64_t end,
                                   std::uint32_t shift_rate, bool lags) {
    auto bits = [](std::uint64_t x) {
      if constexpr (hard_bits) {
        return __builtin_popcountll(x);
      } else {
        return count_bits(x);
      }
    };
    constexpr int m = static_cast<int>(name);
    for (std::size_t j = 0; j < blocks; ++j, place += 64) {
      const scan::value_classes& c = chunk.classes[j];
      const std::uint64_t before = bits_below(place < lead ? lead - place : 0);
      const std::uint64_t counted = bits_below(end - place) & ~before;
      if (lags) {
        for (std::uint64_t w = c.win[m] & before; w != 0; w &= w - 1)
          pairs.record(static_cast<std::uint32_t>(place) + std::countr_zero(w));
      }
      const std::uint64_t spin = c.spin[m] & counted;
      for (std::uint64_t w = c.win[m] & counted; w != 0; w &= w - 1) {
        const int bit = std::countr_zero(w);
        const std::uint64_t at =
            spins + static_cast<std::uint64_t>(bits(spin & bits_below(bit + 1)));
        chunk_draws source(chunk, blocks * 64, 64 * j + static_cast<std::size_t>(bit));
        wins.win(at, draw_at_jackpot(name, static_cast<int>(shift_rate), source), shift_rate);
        if (lags) pairs.count(static_cast<std::uint32_t>(place) + static_cast<std::uint32_t>(bit));
      }
      spins += static_cast<std::uint64_t>(bits(spin));
    }
  }

  void finish() { wins.finish(spins); }
};

template <bool hard_bits>
[[gnu::always_inline]] inline stretch_audit walk_stretch(const scan::scan_variant& variant,
                                                         std::uint32_t state, std::uint64_t lead,
                                                         std::uint64_t steps,
                                                         std::int16_t shift_rate, int max_lag) {
  stretch_audit result;
  scan::class_request request{};
  for (int m = 0; m < mode_count; ++m)
    request.modes[m] = scan::make_scan_mode(mode_table[m].bound, mode_table[m].divisor);
  request.draw_bound[0] = shift_draw_bound;
  request.draw_bound[1] = lottery_draw_bound;
  const auto shift = static_cast<std::uint32_t>(shift_rate);
  const bool lags = max_lag > 0;
  std::array<mode_audit, mode_count> modes{mode_audit{{result.tally[0]}, pair_counter(max_lag)},
                                           mode_audit{{result.tally[1]}, pair_counter(max_lag)},
                                           mode_audit{{result.tally[2]}, pair_counter(max_lag)}};
  const auto chunk = std::make_unique<classified_chunk>();
  const std::uint64_t end = lead + steps;
  for (std::uint64_t place = 0; place < end; place += chunk_values) {
    const auto blocks =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk_blocks, (end - place + 63) / 64));
    variant.classify(state, blocks, request, chunk->classes, chunk->state);
    modes[0].walk<mode_name::normal, hard_bits>(*chunk, blocks, place, lead, end, shift, lags);
    modes[1].walk<mode_name::low, hard_bits>(*chunk, blocks, place, lead, end, shift, lags);
    modes[2].walk<mode_name::high, hard_bits>(*chunk, blocks, place, lead, end, shift, lags);
    state = chunk->state[blocks * 64 - 1];
  }
  for (int m = 0; m < mode_count; ++m) {
    modes[m].finish();
    lag_tally& t = result.lags[m];
    t.values = steps;
    t.wins = result.tally[m].wins;
    t.pairs = modes[m].pairs.pairs();
  }
  return result;
}

#if defined(__x86_64__)
// The walk where the variant that classifies has popcnt: that instruction for
// the walk's bit counts, where the baseline CPU has a dozen instructions.
__attribute__((target("popcnt"))) stretch_audit walk_stretch_with_popcnt(
    const scan::scan_variant& variant, std::uint32_t state, std::uint64_t lead, std::uint64_t steps,
    std::int16_t shift_rate, int max_lag) {
  return walk_stretch<true>(variant, state, lead, steps, shift_rate, max_lag);
}
#endif

bool has_popcnt(const scan::scan_variant& variant) {
  for (const char* feature : variant.features) {
    if (std::string_view(feature) == "popcnt") return true;
  }
  return false;
}

}  // namespace

stretch_audit audit_stretch(const scan::scan_variant& variant, std::uint32_t state,
                            std::uint64_t lead, std::uint64_t steps, std::int16_t shift_rate,
                            int max_lag) {
#if defined(__x86_64__)
  if (has_popcnt(variant)) {
    return walk_stretch_with_popcnt(variant, state, lead, steps, shift_rate, max_lag);
  }
  return walk_stretch<false>(variant, state, lead, steps, shift_rate, max_lag);
#else
  // Elsewhere the compiler's bit count is the CPU's own.
  return walk_stretch<true>(variant, state, lead, steps, shift_rate, max_lag);
#endif
}

void append_tally(cycle_tally& first, const cycle_tally& next) {
  for (std::size_t m = 0; m < first.size(); ++m) {
    mode_tally& a = first[m];
    const mode_tally& b = next[m];
    if (a.wins > 0 && b.wins > 0) count_gap(a.gap_counts, a.tail + b.lead);
    add_counts(a.gap_counts, b.gap_counts);
    trim(a.gap_counts);
    if (a.wins == 0) a.lead = a.spins + b.lead;
    a.tail = b.wins > 0 ? b.tail : a.tail + b.spins;
    a.spins += b.spins;
    a.wins += b.wins;
    a.u_below += b.u_below;
    for (std::size_t r = 0; r < a.lottery.size(); ++r) a.lottery[r] += b.lottery[r];
  }
}

void close_cycle(cycle_tally& tally) {
  for (mode_tally& t : tally) {
    if (t.wins > 0) count_gap(t.gap_counts, t.tail + t.lead);
    trim(t.gap_counts);
  }
}

namespace {

// Stretches of 2^22 values: a few milliseconds each, enough of them to share
// evenly, few enough that their seams cost nothing.
constexpr int stretch_bits = 22;
constexpr std::uint64_t stretch = std::uint64_t{1} << stretch_bits;
constexpr std::uint64_t stretches = value_period >> stretch_bits;

// The state each stretch of the period from state 0 starts at.
std::vector<std::uint32_t> stretch_starts() {
  const lcg_jump stride = jump_of(stretch);
  std::vector<std::uint32_t> starts(stretches);
  std::uint32_t state = 0;
  for (std::uint32_t& start : starts) {
    start = state;
    state = stride.apply(state);
  }
  return starts;
}

// The period's tally from each stretch's ends, in the period's order, and the
// gaps inside the stretches.
cycle_tally join_stretches(std::vector<cycle_tally> ends, const cycle_tally& inner) {
  cycle_tally joined = std::move(ends[0]);
  for (std::uint64_t i = 1; i < stretches; ++i) append_tally(joined, ends[i]);
  close_cycle(joined);
  for (std::size_t m = 0; m < joined.size(); ++m) {
    add_counts(joined[m].gap_counts, inner[m].gap_counts);
    trim(joined[m].gap_counts);
  }
  return joined;
}

}  // namespace

stretch_audit audit_period(std::int16_t shift_rate, int max_lag, int threads,
                           const std::function<void(double)>& progress) {
  // The pairs by lag come from the generator's structure (period_pairs): the
  // stretches count none.
  const std::vector<std::uint32_t> starts = stretch_starts();
  const scan::scan_variant& variant = best_scan_variant();
  // The gaps inside the stretches go straight into one tally; each stretch
  // keeps only its ends, to be joined in the period's order.
  std::vector<cycle_tally> ends(stretches);
  stretch_audit whole;
  cycle_tally& inner = whole.tally;
  std::mutex whole_lock;
  std::function<void(std::uint64_t)> stretches_done;
  if (progress) {
    stretches_done = [&](std::uint64_t done) {
      progress(static_cast<double>(done) / static_cast<double>(stretches));
    };
  }
  share_work(
      stretches, threads,
      [&](std::uint64_t i) {
        stretch_audit part = audit_stretch(variant, starts[i], 0, stretch, shift_rate, 0);
        std::lock_guard<std::mutex> hold(whole_lock);
        for (std::size_t m = 0; m < inner.size(); ++m) {
          add_counts(inner[m].gap_counts, part.tally[m].gap_counts);
          part.tally[m].gap_counts.clear();
          lag_tally& t = whole.lags[m];
          t.values += part.lags[m].values;
          t.wins += part.lags[m].wins;
        }
        ends[i] = std::move(part.tally);
      },
      stretches_done);
  whole.tally = join_stretches(std::move(ends), inner);
  std::array<std::vector<std::uint64_t>, mode_count> pairs = period_pairs(max_lag, threads);
  for (int m = 0; m < mode_count; ++m) whole.lags[m].pairs = std::move(pairs[m]);
  return whole;
}

}  // namespace zelka
