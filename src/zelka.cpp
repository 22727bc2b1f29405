#include "zelka.h"

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <new>
#include <string>

#include "console_texts.h"
#include "palette.h"
#include "platform/files.h"
#include "platform/interrupts.h"
#include "platform/memory.h"
#include "random_source.h"
#include "run.h"
#include "scan/dispatch.h"
#include "stream.h"

namespace zelka {

std::uint32_t decimal_value(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  std::uint32_t value = 0;  // unsigned, so that overflow wraps as the format says
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = value * 10 + static_cast<std::uint32_t>(text[at] - '0');
  }
  return negative ? 0u - value : value;
}

command_line walk_command_line(int argc, const char* const* argv, std::uint32_t clock_seed) {
  command_line line;
  settings& config = line.config;
  machine_limits& machine = config.machine;
  report_style& report = config.report;
  config.seed = clock_seed;
  for (int index = 1; index < argc; ++index) {
    const char* argument = argv[index];
    // "/" switches too, so an absolute path is read as an option, not a file name.
    if (argument[0] != '-' && argument[0] != '/') {
      line.log_file = argument;
      break;
    }
    // Only the letter after the switch counts; the rest is the value text of
    // n, w, s and c and is ignored by the others (-bt is -b).
    char letter = argument[1];
    std::string_view value_text = letter == '\0' ? "" : argument + 2;
    switch (letter) {
      case 'p':
      case 'P':
        line.plain = true;
        break;
      case 'n':
      case 'N':
        machine.spin_limit = decimal_value(value_text);
        break;
      case 'w':
      case 'W':
        machine.jackpot_limit = decimal_value(value_text);
        machine.spin_limit = 0xFFFFFFFF;
        break;
      case 's':
      case 'S':
        config.seed = decimal_value(value_text);
        break;
      case 'm':
      case 'M':
        report.numbered = true;
        break;
      case 'i':
      case 'I':
        report.info = true;
        break;
      case 't':
      case 'T':
        report.summary = true;
        break;
      case 'b':
      case 'B':
        report.brief = true;
        report.summary = true;
        break;
      case 'l':
      case 'L':
        report.table = true;
        report.brief = report.numbered = report.info = false;
        break;
      case 'c':
      case 'C': {
        auto percentage = static_cast<std::int32_t>(decimal_value(value_text));
        machine.shift_rate = percentage >= 0 && percentage <= 100
                                 ? static_cast<std::int16_t>(percentage * 100)
                                 : 9500;
        break;
      }
      default:
        line.bad_option = true;
        return line;
    }
  }
  return line;
}

namespace {

// The convention of no-color.org: set and not empty, it asks for no colour.
bool colour_refused_by_environment() {
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && value[0] != '\0';
}

int run_on(int argc, const char* const* argv, stream& console, bool& plain) {
  if (const std::string refused = requested_scan_refusal(); !refused.empty()) {
    console.write("zelka: " + refused + "\n");
    return exit_bad_option;
  }
  command_line line = walk_command_line(argc, argv, static_cast<std::uint32_t>(std::time(nullptr)));
  plain = line.plain || colour_refused_by_environment();
  const palette colours = make_palette(plain);
  write_banner(console, colours);
  if (line.bad_option) {
    write_usage_screen(console, colours);
    return exit_bad_option;
  }

  int out_fd = standard_output;
  if (line.log_file != nullptr) {
    out_fd = create_for_writing(line.log_file);
    // A FIFO's opening waits for its reader, and an interrupt ends the wait.
    if (out_fd < 0 && interrupting_signal() != 0) {
      write_interrupted_notice(console, colours);
      return exit_interrupted + interrupting_signal();
    }
    if (out_fd < 0) {
      write_failure(console, colours, failure::log_file_not_opened);
      return exit_no_log_file;
    }
    line.config.to_file = true;
    write_log_file_notice(console, colours, line.log_file);
  }
  stream out(out_fd, stream::buffering::automatic, stream::on_interrupt::stop_waiting);
  const settings& config = line.config;

  random_source rng;
  rng.reseed(static_cast<std::uint16_t>(config.seed));
  write_transition_notice(console, colours, config.machine.shift_rate);
  const int during_run = simulate(config, colours, rng, out, console);
  const bool written = out.close();
  // After the last jackpot (the summary, the closing notice, the last writes)
  // an interrupt leaves what is complete, and the status says it came.
  const int signal = during_run != 0 ? during_run : interrupting_signal();
  if (signal != 0) {
    if (during_run == 0 && !written) write_interrupted_notice(console, colours);
    return exit_interrupted + signal;
  }
  if (!written) {
    write_failure(console, colours, failure::results_not_written);
    return exit_result_write_failed;
  }
  return exit_completed;
}

}  // namespace

int run_program(int argc, const char* const* argv) {
  // A terminal shows the texts in the locale's character set.
  std::setlocale(LC_CTYPE, "");
  settle_outputs();
  catch_interrupts();
  // Where even the reserve has gone: the failure line, uncoloured and unconverted.
  keep_room_for_failures("メモリが足りません.\n", exit_out_of_memory);
  bool plain = false;
  try {
    // The console is never buffered, so that its messages keep their place
    // among the results when both streams go to one place.
    stream console(standard_error, stream::buffering::unbuffered);
    return run_on(argc, argv, console, plain);
  } catch (const std::bad_alloc&) {
    // The one place a failed allocation ends up: what the run held is
    // freed by now, so the failure line has room.
    stream console(standard_error, stream::buffering::unbuffered);
    write_failure(console, make_palette(plain), failure::out_of_memory);
    return exit_out_of_memory;
  }
}

}  // namespace zelka
