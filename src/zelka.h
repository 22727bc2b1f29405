// Run control: the settings of a run, the colour palette, the command line, the
// banner and usage screen, and the program's entry.
#pragma once

#include <cstdint>
#include <string_view>

namespace zelka {

class stream;

// What one run does. Filled once from the command line before anything is
// simulated, and only read afterwards.
struct settings {
  // The run ends after the spin at which the low 32 bits of the spin count equal
  // this; 0 therefore means 2^32 spins. -n sets it; -w sets it to all ones.
  std::uint32_t spin_limit = 100000;
  // The run ends after the spin at which the low 32 bits of the jackpot count
  // equal this. -w sets it.
  std::uint32_t jackpot_limit = 0xFFFFFFFF;
  // -s; defaults to the calendar time. Only its low 16 bits seed the generator.
  std::uint32_t seed = 0;
  // Chance, in hundredths of a percent, that a jackpot won in normal mode leads
  // to the mode lottery. -c.
  std::int16_t shift_rate = 9500;
  // List style prefixes the jackpot number. -m; cleared by -l.
  bool numbered = false;
  // List style appends the running totals. -i; cleared by -l.
  bool info = false;
  // Brief style: one line every 1000 jackpots. -b; cleared by -l.
  bool brief = false;
  // Four lines of totals close the run. -t, -b.
  bool summary = false;
  // Ten-column table style, ahead of brief and list. -l.
  bool table = false;
  // Results go to a log file, so progress lines go to the console.
  bool to_file = false;
};

// The eight colour escapes. Every coloured text takes its colours from here;
// nothing else writes an escape sequence.
struct palette {
  std::string_view reset = "\x1b[0m";
  std::string_view red = "\x1b[31m";
  std::string_view green = "\x1b[32m";
  std::string_view yellow = "\x1b[33m";
  std::string_view yellow_back = "\x1b[43m";
  std::string_view magenta = "\x1b[35m";
  std::string_view cyan = "\x1b[36m";
  std::string_view cyan_back = "\x1b[46m";
};

// Returns the colour palette, or with `plain` one whose entries are all empty.
palette make_palette(bool plain);

// What the command line asks for.
struct command_line {
  settings config;
  // -p: write no escape sequences.
  bool plain = false;
  // An unknown option (or a lone switch character) was met; the walk stopped there.
  bool bad_option = false;
  // The first argument that is not an option, or null. Points into argv.
  const char* log_file = nullptr;
};

// Reads `text` as a decimal number the forgiving way: leading blanks and tabs
// skipped, one optional sign, digits up to the first non-digit, 0 without digits,
// accumulated in 32 bits with wrap-around.
std::uint32_t decimal_value(std::string_view text);

// Walks argv[1..argc-1] left to right. `clock_seed` is the seed when -s is absent.
// REQUIRES: argv[0..argc-1] are null-terminated strings.
command_line walk_command_line(int argc, const char* const* argv, std::uint32_t clock_seed);

// Writes the two banner lines, then (usage_screen) the usage lines.
void write_banner(stream& console, const palette& colours);
void write_usage_screen(stream& console, const palette& colours);

// Exit statuses.
inline constexpr int exit_completed = 0;
inline constexpr int exit_bad_option = 1;
inline constexpr int exit_no_log_file = 2;
inline constexpr int exit_result_write_failed = 3;

// The whole program: walks the command line, writes the start-up texts, opens
// the log file, runs the simulation and reports any failure on standard error.
// Returns the exit status.
int run_program(int argc, const char* const* argv);

}  // namespace zelka
