// Program layer: the command line, and the program's entry with its exit
// statuses.
#pragma once

#include <cstdint>
#include <string_view>

#include "settings.h"

namespace zelka {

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

// Exit statuses.
inline constexpr int exit_completed = 0;
inline constexpr int exit_bad_option = 1;
inline constexpr int exit_no_log_file = 2;
// Short of memory even for the smallest way to play: as a file that cannot be opened.
inline constexpr int exit_out_of_memory = 2;
inline constexpr int exit_result_write_failed = 3;
// Plus the signal's number: 130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP.
inline constexpr int exit_interrupted = 128;

// The whole program: walks the command line, writes the start-up texts, opens
// the log file, runs the simulation and reports any failure on standard error.
// Returns the exit status.
int run_program(int argc, const char* const* argv);

}  // namespace zelka
