#include "stats/audit.h"

#include <algorithm>
#include <mutex>

#include "random_source.h"
#include "simulation.h"
#include "stats/work_sharing.h"

namespace zelka {

namespace {

void count_gap(std::vector<std::uint64_t>& counts, std::uint64_t gap) {
  if (gap >= counts.size()) counts.resize(std::max<std::size_t>(gap + 1, counts.size() * 2), 0);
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

// One mode's walk through a stretch. `spins` counts every spin value, so a
// gap is the difference of the counts at two wins.
template <mode_name name>
struct mode_walk {
  static constexpr std::uint32_t bound = mode_of(name).bound;
  static constexpr std::uint32_t divisor = mode_of(name).divisor;
  mode_tally& tally;
  const std::uint32_t shift_rate;
  std::uint64_t spins = 0;
  std::uint64_t at_last_win = 0;

  // Inlined in the walk's loop: without a branch but for the rare win.
  void step(std::uint32_t value, std::uint32_t state) {
    const bool spin = value < bound;
    spins += spin;
    if (spin && value % divisor == 0) [[unlikely]] {
      win(state);
    }
  }

  [[gnu::noinline]] void win(std::uint32_t state) {
    if (tally.wins == 0) {
      tally.lead = spins;
    } else {
      count_gap(tally.gap_counts, spins - at_last_win);
    }
    at_last_win = spins;
    ++tally.wins;
    random_source source;
    source.set_state(state);
    const jackpot_draws draws = draw_at_jackpot(name, static_cast<int>(shift_rate), source);
    tally.u_below += draws.u < shift_rate;
    if (draws.lottery) ++tally.lottery[draws.slot];
  }

  void finish() {
    tally.spins = spins;
    if (tally.wins == 0) tally.lead = spins;
    tally.tail = spins - at_last_win;
    trim(tally.gap_counts);
  }
};

}  // namespace

cycle_tally tally_range(std::uint32_t state, std::uint64_t steps, std::int16_t shift_rate) {
  cycle_tally tally;
  const auto shift = static_cast<std::uint32_t>(shift_rate);
  mode_walk<mode_name::normal> normal{tally[0], shift};
  mode_walk<mode_name::low> low{tally[1], shift};
  mode_walk<mode_name::high> high{tally[2], shift};
  for (std::uint64_t i = 0; i < steps; ++i) {
    state = state * lcg_multiplier + lcg_increment;
    const std::uint32_t value = value_of(state);
    normal.step(value, state);
    low.step(value, state);
    high.step(value, state);
  }
  normal.finish();
  low.finish();
  high.finish();
  return tally;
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

cycle_tally tally_cycle(std::int16_t shift_rate, int threads,
                        const std::function<void(double)>& progress) {
  // Stretches of 2^22 values: a few milliseconds each, enough of them to
  // share evenly, few enough that their seams cost nothing.
  constexpr int stretch_bits = 22;
  constexpr std::uint64_t stretches = value_period >> stretch_bits;
  const lcg_jump stride = jump_of(std::uint64_t{1} << stretch_bits);
  std::vector<std::uint32_t> starts(stretches);
  std::uint32_t state = 0;
  for (std::uint32_t& start : starts) {
    start = state;
    state = stride.apply(state);
  }
  // The gaps inside the stretches go straight into one tally; each stretch
  // keeps only its ends, to be joined in the period's order.
  std::vector<cycle_tally> ends(stretches);
  cycle_tally inner;
  std::mutex inner_lock;
  std::function<void(std::uint64_t)> stretches_done;
  if (progress) {
    stretches_done = [&](std::uint64_t done) {
      progress(static_cast<double>(done) / static_cast<double>(stretches));
    };
  }
  share_work(
      stretches, threads,
      [&](std::uint64_t i) {
        cycle_tally stretch = tally_range(starts[i], std::uint64_t{1} << stretch_bits, shift_rate);
        std::lock_guard<std::mutex> hold(inner_lock);
        for (std::size_t m = 0; m < inner.size(); ++m) {
          add_counts(inner[m].gap_counts, stretch[m].gap_counts);
          stretch[m].gap_counts.clear();
        }
        ends[i] = std::move(stretch);
      },
      stretches_done);
  cycle_tally whole = std::move(ends[0]);
  for (std::uint64_t i = 1; i < stretches; ++i) append_tally(whole, ends[i]);
  close_cycle(whole);
  for (std::size_t m = 0; m < whole.size(); ++m) {
    add_counts(whole[m].gap_counts, inner[m].gap_counts);
    trim(whole[m].gap_counts);
  }
  return whole;
}

}  // namespace zelka
