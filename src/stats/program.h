// Commands layer: zelka-stats, the statistics companion of zelka: its command
// line read, its command run, and every failure turned into one line on
// standard error and an exit status.
#pragma once

#include <functional>

#include "platform/files.h"
#include "stats/status.h"

namespace zelka {

// The whole program; returns the exit status.
int run_stats_program(int argc, const char* const* argv);

// Runs `work`; returns 0 when it is done. When it fails, or throws, writes
// "zelka-stats: " and what went wrong as one line to `error_fd` and returns 2.
// The one place a failure becomes a message and an exit status.
int exit_status_of(const std::function<stats_status()>& work, int error_fd = standard_error);

}  // namespace zelka
