#include "stats/program.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "cpu_budget.h"
#include "platform/files.h"
#include "platform/interrupts.h"
#include "platform/memory.h"
#include "scan/dispatch.h"
#include "stats/command_line.h"
#include "stats/commands.h"

namespace zelka {

namespace {

// The length of the UTF-8 character at `at`, or 0 where the bytes are none.
std::size_t utf8_length(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead < 0x80                    ? 1
                             : lead >= 0xc2 && lead <= 0xdf ? 2
                             : lead >= 0xe0 && lead <= 0xef ? 3
                             : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                            : 0;
  if (length == 0 || at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[at + i]) & 0xc0) != 0x80) return 0;
  }
  return length;
}

// What went wrong, on one line; never empty. Whatever a terminal would not
// show as it is (a control character, C1 ones included, which some terminals
// take for escape sequences, or a byte that is not UTF-8, as a file name or
// an argument may hold) is shown escaped, as \n, \t, \r, \e or \xHH, so that
// every name in a message reads as one line of plain text.
std::string one_line(std::string_view text) {
  if (text.empty()) return "an unexpected failure";
  std::string shown;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8_length(text, at);
    const auto lead = static_cast<unsigned char>(text[at]);
    const bool control =
        lead < 0x20 || lead == 0x7f ||
        (length == 2 && lead == 0xc2 && static_cast<unsigned char>(text[at + 1]) < 0xa0);
    if (length > 0 && !control) {
      shown.append(text.substr(at, length));
      at += length;
      continue;
    }
    for (const std::size_t end = at + std::max<std::size_t>(length, 1); at < end; ++at) {
      const auto byte = static_cast<unsigned char>(text[at]);
      switch (byte) {
        case '\n':
          shown += "\\n";
          break;
        case '\t':
          shown += "\\t";
          break;
        case '\r':
          shown += "\\r";
          break;
        case 0x1b:
          shown += "\\e";
          break;
        default:
          shown += fmt::format("\\x{:02x}", byte);
      }
    }
  }
  return shown;
}

}  // namespace

int exit_status_of(const std::function<stats_status()>& work, int error_fd) {
  std::string failure;
  try {
    const stats_status outcome = work();
    if (outcome.ok()) return stats_exit_done;
    failure = outcome.message();
  } catch (const std::bad_alloc&) {
    // Where even one thread's way does not fit; the files being made are
    // removed as their owners go.
    failure = "out of memory";
  } catch (const std::exception& error) {
    failure = error.what();
  }
  write_all(error_fd, "zelka-stats: " + one_line(failure) + "\n");
  return stats_exit_failed;
}

int run_stats_program(int argc, const char* const* argv) {
  settle_outputs();
  // An interrupt removes the files being made, ends gnuplot and the process.
  end_at_interrupt("zelka-stats");
  keep_room_for_failures("zelka-stats: out of memory\n", stats_exit_failed);
  int status = stats_exit_done;
  const int failed = exit_status_of([&]() -> stats_status {
    const stats_parse parsed = parse_stats_command_line(argc, argv);
    if (parsed.status >= 0) {
      // Help and version on standard output; a refusal as every failure.
      if (parsed.status != stats_exit_done) return stats_status::failed(parsed.message);
      status = parsed.status;
      return emit(parsed.message);
    }
    if (const std::string refused = requested_scan_refusal(); !refused.empty()) {
      return stats_status::failed(refused);
    }
    // The thread budget, decided once for all the command's work.
    return run_stats_command(parsed.options, usable_cpus());
  });
  return failed != stats_exit_done ? failed : status;
}

}  // namespace zelka
