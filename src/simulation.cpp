#include "simulation.h"

#include <algorithm>

namespace zelka {

namespace {

// Takes the jackpots of `known` (the plays known_ahead gave) that fall within the
// run's limits. Returns whether the run goes on; false as well when the spin
// limit falls inside the first known play, which is then played.
bool take_known(std::span<const known_play> known, const machine_limits& limits,
                spin_engine& engine, jackpot_handler& handler, counters& count, mode_name& current,
                bool& ended) {
  const std::uint64_t spin_room = spins_to_limit(count.spins, limits.spin_limit);
  // Not 0: a run at its jackpot limit plays a single spin, never known plays.
  const std::uint32_t jackpot_room =
      limits.jackpot_limit - static_cast<std::uint32_t>(count.jackpots);
  // The jackpots whose winning spin comes within the spin limit: the spins
  // rise from play to play.
  const std::uint64_t origin = known[0].spins;
  auto within = std::upper_bound(
      known.begin() + 1, known.end(), origin + spin_room,
      [](std::uint64_t most, const known_play& play) { return most < play.spins; });
  std::size_t jackpots = static_cast<std::size_t>(within - (known.begin() + 1));
  jackpots = std::min<std::size_t>(jackpots, jackpot_room);
  if (jackpots == 0) return false;

  batch_taken taken =
      handler.on_jackpots({known.first(jackpots + 1), count.jackpots + 1, count.spins});
  const std::size_t n = taken.jackpots;
  std::uint64_t most = known[0].max_hamari;
  if (n + 1 < known.size()) {
    // Cut short: the running maximum covers all the known plays, not just those taken.
    most = 0;
    for (std::size_t i = 0; i < n; ++i)
      most = std::max<std::uint64_t>(most, known[i + 1].spins - known[i].spins);
  }
  count.max_hamari = std::max(count.max_hamari, most);
  count.spins += known[n].spins - origin;
  count.jackpots += n;
  count.hamari = 0;
  current = known[n].mode;
  engine.skip(n);
  ended = !taken.go_on || n < jackpots ||
          static_cast<std::uint32_t>(count.spins) == limits.spin_limit ||
          static_cast<std::uint32_t>(count.jackpots) == limits.jackpot_limit;
  return true;
}

}  // namespace

void set_max_hamari(std::span<known_play> plays) {
  std::uint32_t most = 0;
  for (std::size_t i = plays.size() - 1; i-- > 0;) {
    most = std::max(most, plays[i + 1].spins - plays[i].spins);
    plays[i].max_hamari = most;
  }
}

batch_taken jackpot_handler::on_jackpots(const jackpot_batch& batch) {
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (!on_jackpot(batch.event(i), batch.next(i))) return {i + 1, false};
  }
  return {batch.size(), true};
}

std::uint64_t spins_to_limit(std::uint64_t spins, std::uint32_t spin_limit) {
  std::uint32_t left = spin_limit - static_cast<std::uint32_t>(spins);
  return left == 0 ? most_run_spins : left;
}

std::uint64_t likely_spins(const machine_limits& limits) {
  constexpr std::uint64_t spins_a_jackpot = 265;
  return std::min(spins_to_limit(0, limits.spin_limit),
                  std::uint64_t{limits.jackpot_limit} * spins_a_jackpot);
}

counters play_machine(const machine_limits& limits, spin_engine& engine, jackpot_handler& handler) {
  counters count;
  mode_name current = mode_name::normal;
  // The stop test follows every spin: first the spin limit, then the jackpot
  // limit. Between two jackpots the jackpot count stands still, so the engine can
  // run straight to the spin limit, unless the count already equals the jackpot
  // limit (only -w0 at the start), where the very next spin ends the run unless it wins.
  for (;;) {
    const bool at_jackpot_limit =
        static_cast<std::uint32_t>(count.jackpots) == limits.jackpot_limit;
    if (!at_jackpot_limit) {
      std::span<const known_play> known = engine.known_ahead(current);
      bool ended = false;
      if (known.size() > 1 && take_known(known, limits, engine, handler, count, current, ended)) {
        if (ended) break;
        continue;
      }
    }
    std::uint64_t max_spins = at_jackpot_limit ? 1 : spins_to_limit(count.spins, limits.spin_limit);
    spin_run run = engine.play(mode_of(current), max_spins);
    count.spins += run.spins;
    count.hamari += run.spins;
    if (!run.won) break;

    ++count.jackpots;
    const mode_name won_in = current;
    current = draw_at_jackpot(current, limits.shift_rate, engine).next;
    bool go_on = handler.on_jackpot({count.jackpots, count.hamari, count.spins, won_in}, current);
    if (count.hamari >= count.max_hamari) count.max_hamari = count.hamari;
    count.hamari = 0;

    if (!go_on) break;
    if (static_cast<std::uint32_t>(count.spins) == limits.spin_limit) break;
    if (static_cast<std::uint32_t>(count.jackpots) == limits.jackpot_limit) break;
  }
  return count;
}

}  // namespace zelka
