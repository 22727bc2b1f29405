// Commands layer: zelka-stats' command line (GNU style; the run options take
// zelka's short forms too), what it asks for, and the exit statuses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "simulation.h"
#include "stats/document.h"
#include "stats/session.h"

namespace zelka {

// What the command line asks for. Filled once, then only read.
struct stats_options {
  stats_command command = stats_command::run;
  // -n, -w, -c as zelka reads them; -w alone lifts the spin limit. theory and
  // audit read only the shift rate.
  machine_limits machine;
  // -w alone: the spin limit lifted (machine.spin_limit holds its largest value).
  bool no_spin_limit = false;
  // -s; the calendar time when absent. Only its low 16 bits count.
  std::optional<std::uint32_t> seed;
  // The N of the survival table: the standard ones and --at's, ascending.
  std::vector<std::uint64_t> survival_at = {250, 500, 1000, 2000, 3000, 5000};
  // session -n or -w: its spins, or the jackpot it ends at.
  session_length session = {.spins = 2000};
  // session: the N of its tables of P(longest >= N), the standard ones and
  // --at's, ascending.
  std::vector<std::uint64_t> session_at = {250, 500, 1000, 1500, 2000, 3000, 5000, 10000};
  // theory -w: the jackpots of the law of the largest hamari.
  std::uint64_t law_jackpots = 1000;
  // audit --lags: the largest step lag of the count of win pairs.
  int max_lag = 3000;
  stats_format format = stats_format::text;
  // --hamari: every jackpot of the run as CSV, or empty.
  std::string hamari_file;
  // --plot: a chart file (.svg, .png) or "-" for the terminal, or empty.
  std::string plot;
  // The command line as given, the program named zelka-stats: the page shows it.
  std::vector<std::string> arguments;
};

// Exit statuses.
inline constexpr int stats_exit_done = 0;
inline constexpr int stats_exit_failed = 2;  // a usage error, or a file that cannot be written

struct stats_parse {
  stats_options options;
  // -1: run the command; else exit with this status after writing `message`:
  // help and version on standard output; a refusal (stats_exit_failed) is
  // one line without its line end, told as every failure is.
  int status = -1;
  std::string message;
};

// REQUIRES: argv[0..argc-1] are null-terminated strings.
stats_parse parse_stats_command_line(int argc, const char* const* argv);

}  // namespace zelka
