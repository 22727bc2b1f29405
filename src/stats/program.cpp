#include "stats/program.h"

#include <algorithm>
#include <exception>
#include <new>
#include <string>

#include "cpu_budget.h"
#include "platform/interrupts.h"
#include "scan/dispatch.h"
#include "stats/command_line.h"
#include "stats/commands.h"

namespace zelka {

namespace {

// What went wrong, on one line; never empty.
std::string one_line(std::string text) {
  text.erase(std::min(text.find_first_of("\r\n"), text.size()));
  return text.empty() ? "an unexpected failure" : text;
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
  // An interrupt removes the files being made, ends gnuplot and the process.
  end_at_interrupt("zelka-stats");
  int status = stats_exit_done;
  const int failed = exit_status_of([&]() -> stats_status {
    const stats_parse parsed = parse_stats_command_line(argc, argv);
    if (parsed.status >= 0) {
      // Help and version on standard output; a refusal is told as the command line gave it.
      status = parsed.status;
      if (parsed.status == stats_exit_done) return emit(parsed.message);
      write_all(standard_error, parsed.message);
      return {};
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
