#include "stats/loop.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "fast_engine.h"
#include "random_source.h"
#include "scan/dispatch.h"
#include "stats/seed_sweep.h"
#include "stats/work_sharing.h"

namespace zelka {

namespace {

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
  return keys.find(state, m).has_value();
}

std::optional<std::uint32_t> machine_loop::play_at(std::uint32_t state, mode_name m) const {
  return keys.find(state, m);
}

std::optional<machine_loop> find_loop(std::int16_t shift_rate, std::uint32_t state, int threads) {
  return find_loop(record_run(shift_rate, state, threads), threads);
}

std::optional<machine_loop> find_loop(const recorded_run& run, int threads, loop_parts parts) {
  // The first start after the first value period that repeats one of it: the
  // play it repeats is the loop's first. The recording goes on to a start
  // that repeats a play numbered a multiple of closing_spacing, and so past
  // this one whenever the run has one.
  const std::optional<run_loop> loop = loop_of(run);
  if (!loop) return std::nullopt;
  const std::size_t first = loop->first;
  const std::size_t end = loop->end;
  machine_loop found;
  found.start_state = run.start_state;
  found.lead_in = first;
  found.generator_steps = run.position(end) - run.position(first);
  found.entry_state = run.state_at(run.position(first)) & period_mask;
  found.entry_mode = run.modes[first];
  found.keys = play_starts(run, first, end, 1, threads);
  if (parts == loop_parts::starts_only) return found;
  // Sized here unwritten, then written by all.
  reserve_for_threads(found.plays, end - first, 0, threads);
  found.plays.resize(end - first);
  constexpr std::size_t plays_a_share = std::size_t{1} << 16;
  const std::size_t shares = (found.plays.size() + plays_a_share - 1) / plays_a_share;
  std::vector<std::uint64_t> spins(shares);
  share_work(shares, threads, [&](std::uint64_t s) {
    const std::size_t from = static_cast<std::size_t>(s) * plays_a_share;
    const std::size_t to = std::min(found.plays.size(), from + plays_a_share);
    for (std::size_t i = from; i < to; ++i) {
      found.plays[i] = {run.hamari[first + i], run.modes[first + i]};
      spins[s] += run.hamari[first + i];
    }
  });
  for (std::uint64_t part : spins) found.spins += part;
  return found;
}

run_statistics loop_figures(const machine_loop& loop, int threads) {
  const std::size_t n = loop.plays.size();
  std::size_t begin = 0;
  while (begin < n && loop.plays[begin].won_in == mode_name::high) ++begin;
  auto play_of = [&](std::size_t i) -> const loop_play& { return loop.plays[(begin + i) % n]; };
  // The trip in a stretch a thread, each begun at a jackpot not won in high
  // mode: no streak runs across two, and their figures add up to the trip's.
  // Each has histograms of its own, as long as the largest hamari.
  const std::size_t stretch =
      std::max(n / static_cast<std::size_t>(threads) + 1, std::size_t{1} << 16);
  std::vector<std::size_t> cuts = {0};
  for (std::size_t at = stretch; at < n; at += stretch) {
    std::size_t cut = std::max(at, cuts.back() + 1);
    while (cut < n && play_of(cut).won_in == mode_name::high) ++cut;
    if (cut < n) cuts.push_back(cut);
  }
  cuts.push_back(n);
  const std::size_t stretches = cuts.size() - 1;
  // The spins before each stretch, then each stretch's figures.
  std::vector<std::uint64_t> spins(stretches + 1, 0);
  if (stretches > 1) {
    share_work(stretches, threads, [&](std::uint64_t s) {
      for (std::size_t i = cuts[s]; i < cuts[s + 1]; ++i) spins[s + 1] += play_of(i).hamari;
    });
  }
  for (std::size_t s = 0; s < stretches; ++s) spins[s + 1] += spins[s];
  std::vector<run_statistics> parts(stretches);
  share_work(stretches, threads, [&](std::uint64_t s) {
    // Counted apart from the others: neighbours in `parts` share cache lines.
    run_statistics part;
    std::uint64_t spun = spins[s];
    for (std::size_t i = cuts[s]; i < cuts[s + 1]; ++i) {
      const loop_play& play = play_of(i);
      spun += play.hamari;
      part.add({i + 1, play.hamari, spun, play.won_in});
    }
    part.finish();
    parts[s] = std::move(part);
  });
  run_statistics figures = std::move(parts[0]);
  for (std::size_t s = 1; s < stretches; ++s) figures.merge(parts[s]);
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
    std::optional<machine_loop> own = find_loop(shift_rate, seed, threads);
    if (!own) {
      ++joins.unresolved;
      continue;
    }
    // Two loops that share a play start are one.
    if (const std::optional<std::uint32_t> at = loop.play_at(own->entry_state, own->entry_mode)) {
      // Its loop is this one: it joins where its own loop begins.
      joins.joined_after[seed] = own->lead_in;
      joins.joined_at[seed] = *at;
      continue;
    }
    bool known = false;
    for (const machine_loop& other : joins.other_loops) {
      known = known || other.holds(own->entry_state, own->entry_mode);
    }
    if (!known) joins.other_loops.push_back(std::move(*own));
  }
  return joins;
}

std::uint64_t plays_covered(std::vector<loop_arc> arcs, std::size_t plays) {
  // The arcs as spans of [0, plays), one that goes past the loop's end cut in
  // two, swept in order of their starts.
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // [from, to)
  spans.reserve(arcs.size());
  for (const loop_arc& arc : arcs) {
    if (arc.length >= plays) return plays;
    const std::size_t end = arc.first + arc.length;
    if (end <= plays) {
      spans.emplace_back(arc.first, end);
    } else {
      spans.emplace_back(arc.first, plays);
      spans.emplace_back(0, end - plays);
    }
  }
  std::sort(spans.begin(), spans.end());
  std::uint64_t covered = 0;
  std::size_t reach = 0;  // every play before it is counted
  for (const auto& [from, to] : spans) {
    if (to <= reach) continue;
    covered += to - std::max(from, reach);
    reach = to;
  }
  return covered;
}

loop_windows windows_on_loop(std::span<const counters> runs, const machine_loop& loop,
                             const loop_joins& joins) {
  const std::size_t n = loop.jackpots();
  loop_windows windows;
  windows.loop_jackpots = n;
  // A seed's jackpots after it joins, if any: an arc of the loop from where it joined.
  std::vector<loop_arc> arcs;
  for (std::size_t seed = 0; seed < runs.size(); ++seed) {
    const std::optional<std::uint64_t>& after = joins.joined_after[seed];
    const std::uint64_t jackpots = runs[seed].jackpots;
    if (!after || jackpots <= *after) {
      windows.jackpots_before_joining += jackpots;
      ++windows.seeds_ending_before_joining;
      continue;
    }
    const std::uint64_t length = jackpots - *after;
    windows.jackpots_before_joining += *after;
    windows.jackpots_on_loop += length;
    arcs.push_back(
        {joins.joined_at[seed], static_cast<std::size_t>(std::min<std::uint64_t>(length, n))});
  }
  windows.distinct_on_loop = plays_covered(std::move(arcs), n);
  windows.times_round_loop = static_cast<double>(windows.jackpots_on_loop) / static_cast<double>(n);
  windows.share_of_loop = static_cast<double>(windows.distinct_on_loop) / static_cast<double>(n);
  return windows;
}

join_spread spread_of_joins(const loop_joins& joins) {
  std::vector<std::uint64_t> joined;
  for (const std::optional<std::uint64_t>& after : joins.joined_after) {
    if (after) joined.push_back(*after);
  }
  std::sort(joined.begin(), joined.end());
  join_spread spread;
  spread.seeds = joins.joined_after.size();
  spread.joined = joined.size();
  spread.on_other_loops = joins.joined_after.size() - joined.size() - joins.unresolved;
  spread.other_loops = joins.other_loops.size();
  spread.unresolved = joins.unresolved;
  if (joined.empty()) return spread;
  std::uint64_t sum = 0;
  for (std::uint64_t n : joined) sum += n;
  spread.mean_jackpots_before = static_cast<double>(sum) / static_cast<double>(joined.size());
  spread.median_jackpots_before = rank_percentile(joined, 0.5);
  spread.p99_jackpots_before = rank_percentile(joined, 0.99);
  spread.most_jackpots_before = joined.back();
  return spread;
}

run_laps laps_of_run(const run_loop& loop, std::uint64_t jackpots) {
  run_laps laps;
  laps.loop_jackpots = loop.end - loop.first;
  laps.jackpots_before_loop = loop.first;
  laps.laps = static_cast<double>(jackpots - loop.first) / static_cast<double>(laps.loop_jackpots);
  laps.distinct_jackpots = loop.end;
  laps.repeated_jackpots = jackpots - loop.end;
  return laps;
}

}  // namespace zelka
