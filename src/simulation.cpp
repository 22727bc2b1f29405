#include "simulation.h"

namespace zelka {

namespace {

// The mode lottery: one draw modulo 6. 0 selects low, 1 and 2 normal, 3 to 5 high.
mode_name lottery(spin_engine& engine) {
  static constexpr mode_name outcomes[6] = {mode_name::low,  mode_name::normal, mode_name::normal,
                                            mode_name::high, mode_name::high,   mode_name::high};
  return outcomes[engine.draw_below(30000) % 6];
}

}  // namespace

const mode& mode_of(mode_name name) {
  static constexpr const mode* modes[] = {&normal_mode, &low_mode, &high_mode};
  return *modes[static_cast<int>(name)];
}

std::uint64_t spins_to_limit(std::uint64_t spins, std::uint32_t spin_limit) {
  std::uint32_t left = spin_limit - static_cast<std::uint32_t>(spins);
  return left == 0 ? std::uint64_t{1} << 32 : left;
}

counters play_machine(const machine_limits& limits, spin_engine& engine, jackpot_handler& handler) {
  counters count;
  mode_name current = mode_name::normal;
  // The stop test follows every spin: first the spin limit, then the jackpot
  // limit. Between two jackpots the jackpot count stands still, so the engine can
  // run straight to the spin limit, unless the count already equals the jackpot
  // limit (only -w0 at the start), where the very next spin ends the run unless it wins.
  for (;;) {
    std::uint64_t max_spins = static_cast<std::uint32_t>(count.jackpots) == limits.jackpot_limit
                                  ? 1
                                  : spins_to_limit(count.spins, limits.spin_limit);
    spin_run run = engine.play(mode_of(current), max_spins);
    count.spins += run.spins;
    count.hamari += run.spins;
    if (!run.won) break;

    ++count.jackpots;
    const mode_name won_in = current;
    // The draw order is fixed: u at every jackpot, then the lottery draw only
    // when a lottery is held. Any other order gives other runs for the same seed.
    std::uint32_t u = engine.draw_below(10000);
    if (current != mode_name::normal || static_cast<int>(u) < limits.shift_rate) {
      current = lottery(engine);
    }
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
