#include "stats/trajectory.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "fast_engine.h"
#include "random_source.h"
#include "scan/dispatch.h"
#include "stats/seed_sweep.h"
#include "stats/work_sharing.h"

namespace zelka {

namespace {

// Plays per group of the sums and maxima; a query scans a group or two.
constexpr int group_bits = 6;
constexpr std::size_t group_size = std::size_t{1} << group_bits;

// Ends a run at the first play start that `find` knows.
class joiner final : public jackpot_handler {
 public:
  explicit joiner(std::function<std::optional<std::size_t>(mode_name)> find)
      : find_(std::move(find)) {}

  bool on_jackpot(const jackpot_event&, mode_name next) override {
    play_ = find_(next);
    return !play_;
  }

  std::optional<std::size_t> play() const { return play_; }

 private:
  std::function<std::optional<std::size_t>(mode_name)> find_;
  std::optional<std::size_t> play_;
};

}  // namespace

std::optional<shared_trajectory> shared_trajectory::record(std::int16_t shift_rate, int threads) {
  return from(record_run(shift_rate, 0, threads), threads);
}

std::optional<shared_trajectory> shared_trajectory::from(recorded_run&& run, int threads) {
  if (!run.closed) return std::nullopt;
  shared_trajectory trajectory;
  trajectory.loop_start_ = *run.repeated(run.plays());
  // A run that has met the trajectory plays its plays from then on, so it
  // begins one of these within closing_spacing plays.
  trajectory.keys_ = play_starts(run, 0, run.second_period, closing_spacing, threads);
  trajectory.index_groups(run.hamari, threads);
  // Last, when nothing more can fail: some 15 MB not copied.
  trajectory.hamari_ = std::move(run.hamari);
  return trajectory;
}

void shared_trajectory::index_groups(std::span<const std::uint16_t> hamari, int threads) {
  const std::size_t n = hamari.size();
  const std::size_t groups = n / group_size + 1;
  // Each group's spins and largest hamari, a block of groups on each thread;
  // then the spins before each group, added up.
  std::size_t table_size = 0;
  for (std::size_t width = 1; width <= groups; width *= 2) table_size += groups - width + 1;
  group_largest_.reserve(table_size);
  group_largest_.assign(groups, 0);
  group_spins_.assign(groups, 0);
  constexpr std::size_t groups_a_share = 1024;
  share_work((groups + groups_a_share - 1) / groups_a_share, threads, [&](std::uint64_t s) {
    const std::size_t first = static_cast<std::size_t>(s) * groups_a_share;
    const std::size_t last = std::min(groups, first + groups_a_share);
    for (std::size_t g = first; g < last; ++g) {
      std::uint64_t spins = 0;
      std::uint16_t most = 0;
      for (std::size_t i = g * group_size; i < std::min(n, (g + 1) * group_size); ++i) {
        spins += hamari[i];
        most = std::max(most, hamari[i]);
      }
      group_spins_[g] = spins;
      group_largest_[g] = most;
    }
  });
  std::uint64_t spins = 0;
  for (std::uint64_t& group : group_spins_) spins += std::exchange(group, spins);
  // A sparse table: level k holds the largest over 2^k groups from each group.
  level_offsets_.assign(1, 0);
  for (std::size_t width = 2; width <= groups; width *= 2) {
    const std::size_t below = level_offsets_.back();
    const std::size_t entries = groups - width + 1;
    level_offsets_.push_back(group_largest_.size());
    group_largest_.resize(group_largest_.size() + entries);
    for (std::size_t b = 0; b < entries; ++b) {
      group_largest_[level_offsets_.back() + b] =
          std::max(group_largest_[below + b], group_largest_[below + b + width / 2]);
    }
  }
}

std::uint64_t shared_trajectory::spins_before(std::size_t play) const {
  std::uint64_t spins = group_spins_[play / group_size];
  for (std::size_t i = play & ~(group_size - 1); i < play; ++i) spins += hamari_[i];
  return spins;
}

std::size_t shared_trajectory::bytes() const {
  return hamari_.capacity() * sizeof(std::uint16_t) + keys_.bytes() +
         group_spins_.capacity() * sizeof(std::uint64_t) +
         group_largest_.capacity() * sizeof(std::uint16_t) +
         level_offsets_.capacity() * sizeof(std::size_t);
}

std::optional<std::size_t> shared_trajectory::find(std::uint32_t state, mode_name m) const {
  const std::optional<std::uint32_t> play = keys_.find(state, m);
  if (!play) return std::nullopt;
  return *play;
}

std::uint16_t shared_trajectory::largest(std::size_t from, std::size_t to) const {
  std::uint16_t most = 0;
  const std::size_t first_group = (from + group_size - 1) / group_size;
  const std::size_t end_group = to / group_size;
  if (first_group >= end_group) {
    for (std::size_t i = from; i < to; ++i) most = std::max(most, hamari_[i]);
    return most;
  }
  for (std::size_t i = from; i < first_group * group_size; ++i) most = std::max(most, hamari_[i]);
  for (std::size_t i = end_group * group_size; i < to; ++i) most = std::max(most, hamari_[i]);
  const std::size_t groups = end_group - first_group;
  const int level = std::bit_width(groups) - 1;
  const std::size_t offset = level_offsets_[static_cast<std::size_t>(level)];
  most = std::max(most, group_largest_[offset + first_group]);
  most = std::max(most, group_largest_[offset + end_group - (std::size_t{1} << level)]);
  return most;
}

shared_trajectory::plays_taken shared_trajectory::advance(std::size_t from, std::size_t end,
                                                          std::uint64_t room) const {
  const std::uint64_t start = spins_before(from);
  const std::uint64_t most = start + room;
  // The last group, up to `end`'s, that begins within the room; the plays
  // before `from` in `from`'s group count for nothing.
  auto groups_begin = group_spins_.begin() + static_cast<std::ptrdiff_t>(from / group_size);
  auto groups_end = group_spins_.begin() + static_cast<std::ptrdiff_t>(end / group_size + 1);
  auto after = std::upper_bound(groups_begin + 1, groups_end, most);
  std::size_t play =
      std::max(from, static_cast<std::size_t>(after - group_spins_.begin() - 1) * group_size);
  std::uint64_t spins = spins_before(play);
  while (play < end && spins + hamari_[play] <= most) spins += hamari_[play++];
  plays_taken taken{play - from, spins - start, 0};
  if (play > from) taken.max_hamari = largest(from, play);
  return taken;
}

shared_trajectory::plays_taken shared_trajectory::walk(std::size_t from, std::uint64_t room,
                                                       std::uint64_t most_plays) const {
  plays_taken total;
  auto add = [&](const plays_taken& part) {
    total.plays += part.plays;
    total.spins += part.spins;
    total.max_hamari = std::max(total.max_hamari, part.max_hamari);
    room -= part.spins;
    most_plays -= part.plays;
  };
  // At most the plays left from `from`, up to `end`.
  auto capped = [&](std::size_t end) {
    return from + static_cast<std::size_t>(std::min<std::uint64_t>(end - from, most_plays));
  };
  const std::size_t n = plays();
  // Before the loop, then to the loop's end: each may end the walk.
  for (std::size_t end : {loop_start_, n}) {
    if (from >= end) continue;
    const plays_taken part = advance(from, capped(end), room);
    add(part);
    if (from + part.plays < end) return total;
    from = loop_start_;
  }
  // Whole loops, then the last part of one.
  const std::size_t loop_plays = n - loop_start_;
  const std::uint64_t loop_spins = spins_before(n) - spins_before(loop_start_);
  const std::uint64_t loops = std::min(room / loop_spins, most_plays / loop_plays);
  if (loops > 0) add({loops * loop_plays, loops * loop_spins, largest(loop_start_, n)});
  add(advance(loop_start_, capped(n), room));
  return total;
}

shared_trajectory::joined shared_trajectory::join(std::uint16_t seed,
                                                  const machine_limits& limits) const {
  joined where;
  where.play = find(seed, mode_name::normal);
  if (where.play) return where;
  random_source rng;
  rng.reseed(seed);
  fast_engine engine(rng, best_scan_variant());
  joiner handler([&](mode_name next) { return find(engine.state(), next); });
  where.before = play_machine(limits, engine, handler);
  where.play = handler.play();
  return where;
}

counters shared_trajectory::play_seed(std::uint16_t seed, const machine_limits& limits) const {
  // A jackpot limit of 0 ends the run at its first spin unless that spin wins.
  if (limits.jackpot_limit == 0) {
    machine_limits first_spin = limits;
    first_spin.spin_limit = 1;
    if (zelka::play_seed(seed, first_spin).jackpots == 0) return zelka::play_seed(seed, limits);
  }
  const joined where = join(seed, limits);
  if (!where.play) return where.before;
  const std::uint64_t room = spins_to_limit(0, limits.spin_limit) - where.before.spins;
  // The jackpots until the count's low 32 bits meet the limit; none left: it
  // ended the run at the jackpot that joined.
  const std::uint32_t jackpots_left =
      limits.jackpot_limit - static_cast<std::uint32_t>(where.before.jackpots);
  if (jackpots_left == 0) return where.before;
  const std::uint64_t most_plays = jackpots_left;
  const plays_taken rest = walk(*where.play, room, most_plays);
  counters count = where.before;
  count.jackpots += rest.plays;
  count.max_hamari = std::max(count.max_hamari, rest.max_hamari);
  if (rest.plays == most_plays) {
    // The jackpot limit, at the end of a play.
    count.spins += rest.spins;
    count.hamari = 0;
  } else {
    count.spins += room;
    count.hamari = room - rest.spins;
  }
  return count;
}

bool trajectory_pays(const machine_limits& limits) {
  // The seeds' spins against a round of the value period, both spread over
  // the threads alike; the recording takes about two thirds of the time a
  // spin of a seed's run does a step. With a jackpot limit of 0 the seeds
  // that win at their first spin, about one in 247, play to the spin limit.
  std::uint64_t spins = likely_spins(limits) * seed_count;
  if (limits.jackpot_limit == 0) spins = spins_to_limit(0, limits.spin_limit) * (seed_count / 247);
  return spins >= value_period / 3 * 2;
}

std::vector<counters> seeds_on_trajectory(const machine_limits& limits, int threads,
                                          const std::function<void(std::uint64_t)>& progress) {
  return seeds_on_trajectory(limits, shared_trajectory::record(limits.shift_rate, threads), threads,
                             progress);
}

std::vector<counters> seeds_on_trajectory(const machine_limits& limits,
                                          const std::optional<shared_trajectory>& trajectory,
                                          int threads,
                                          const std::function<void(std::uint64_t)>& progress) {
  if (!trajectory) return sweep_seeds(limits, threads, progress);
  std::vector<counters> runs(seed_count);
  share_work(
      seed_count, threads,
      [&](std::uint64_t seed) {
        runs[seed] = trajectory->play_seed(static_cast<std::uint16_t>(seed), limits);
      },
      progress);
  return runs;
}

}  // namespace zelka
