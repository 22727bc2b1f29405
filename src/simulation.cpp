#include "simulation.h"

#include <algorithm>
#include <thread>

#include "parallel_engine.h"
#include "reports.h"
#include "spin_engine.h"
#include "stream.h"

namespace zelka {

namespace {

// The mode lottery: one draw modulo 6. 0 selects low, 1 and 2 normal, 3 to 5 high.
mode_name lottery(spin_engine& engine) {
  static constexpr mode_name outcomes[6] = {mode_name::low,  mode_name::normal, mode_name::normal,
                                            mode_name::high, mode_name::high,   mode_name::high};
  return outcomes[engine.draw_below(30000) % 6];
}

// Spins from `spins` until its low 32 bits equal `spin_limit`: 1 to 2^32.
std::uint64_t spins_to_limit(std::uint64_t spins, std::uint32_t spin_limit) {
  std::uint32_t left = spin_limit - static_cast<std::uint32_t>(spins);
  return left == 0 ? std::uint64_t{1} << 32 : left;
}

// A run that may play more than about 2^26 spins is worth the other cores: below
// that, starting the workers costs more than they save.
[[maybe_unused]] bool is_long_run(const settings& config) {
  constexpr std::uint64_t long_run = std::uint64_t{1} << 26;
  std::uint64_t spins = config.spin_limit == 0 ? std::uint64_t{1} << 32 : config.spin_limit;
  // A jackpot takes about 265 spins on average over the modes.
  std::uint64_t by_jackpots = std::uint64_t{config.jackpot_limit} * 265;
  return std::min(spins, by_jackpots) >= long_run;
}

// Reports each jackpot and, with a log file, the progress line every 1000 jackpots.
class run_output final : public jackpot_handler {
 public:
  run_output(const settings& config, const palette& colours, report& styles, stream& out,
             stream& console)
      : config_(config), colours_(colours), styles_(styles), out_(out), console_(console) {}

  bool on_jackpot(const jackpot_event& event, mode_name) override {
    styles_.jackpot(event);
    if (config_.to_file && event.jackpots % 1000 == 0) {
      line_.clear().text("　").text(colours_.green).text("大当り").decimal(event.jackpots, 8);
      line_.text("回        試行").decimal(event.spins, 10).text("回").text(colours_.reset);
      console_.write(line_.text("\n").view());
    }
    return !out_.failed();
  }

 private:
  const settings& config_;
  const palette& colours_;
  report& styles_;
  stream& out_;
  stream& console_;
  text_line line_;
};

}  // namespace

const mode& mode_of(mode_name name) {
  static constexpr const mode* modes[] = {&normal_mode, &low_mode, &high_mode};
  return *modes[static_cast<int>(name)];
}

std::string_view colour_of(const palette& colours, mode_name name) {
  static constexpr std::string_view palette::*colour[] = {&palette::yellow, &palette::red,
                                                          &palette::green};
  return colours.*colour[static_cast<int>(name)];
}

counters play_machine(const settings& config, const palette& colours, spin_engine& engine,
                      jackpot_handler& handler) {
  counters count;
  mode_name current = mode_name::normal;
  std::string_view win_colour = colours.yellow;
  // The stop test follows every spin: first the spin limit, then the jackpot
  // limit. Between two jackpots the jackpot count stands still, so the engine can
  // run straight to the spin limit, unless the count already equals the jackpot
  // limit (only -w0 at the start), where the very next spin ends the run unless it wins.
  for (;;) {
    std::uint64_t max_spins = static_cast<std::uint32_t>(count.jackpots) == config.jackpot_limit
                                  ? 1
                                  : spins_to_limit(count.spins, config.spin_limit);
    spin_run run = engine.play(mode_of(current), max_spins);
    count.spins += run.spins;
    count.hamari += run.spins;
    if (!run.won) break;

    ++count.jackpots;
    // The draw order is fixed: u at every jackpot, then the lottery draw only
    // when a lottery is held. Any other order gives other runs for the same seed.
    std::uint32_t u = engine.draw_below(10000);
    if (current != mode_name::normal || static_cast<int>(u) < config.shift_rate) {
      current = lottery(engine);
    }
    bool go_on =
        handler.on_jackpot({count.jackpots, count.hamari, count.spins, win_colour}, current);
    win_colour = colour_of(colours, current);
    if (count.hamari >= count.max_hamari) count.max_hamari = count.hamari;
    count.hamari = 0;

    if (!go_on) break;
    if (static_cast<std::uint32_t>(count.spins) == config.spin_limit) break;
    if (static_cast<std::uint32_t>(count.jackpots) == config.jackpot_limit) break;
  }
  return count;
}

void simulate(const settings& config, const palette& colours, random_source& rng, stream& out,
              stream& console) {
#if ZELKA_REFERENCE_ENGINE
  reference_engine engine(rng);
  simulate_on(engine, config, colours, out, console);
#else
  if (is_long_run(config) && std::thread::hardware_concurrency() > 1) {
    parallel_engine engine(rng, best_engine_path(), config.shift_rate);
    simulate_on(engine, config, colours, out, console);
  } else {
    fast_engine engine(rng, best_engine_path());
    simulate_on(engine, config, colours, out, console);
  }
#endif
}

void simulate_on(spin_engine& engine, const settings& config, const palette& colours, stream& out,
                 stream& console) {
  report styles(config, colours, out);
  styles.begin();
  run_output output(config, colours, styles, out, console);
  counters final_count = play_machine(config, colours, engine, output);
  if (!out.failed()) styles.end(final_count);
  console.write(text_line()
                    .text("\n\a")
                    .text(colours.cyan)
                    .text("終了しました.")
                    .text(colours.reset)
                    .text("\n")
                    .view());
}

}  // namespace zelka
