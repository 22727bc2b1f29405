// Commands layer: zelka-stats' commands, each playing or walking what it
// reports, its report on standard output and its files written whole.
#pragma once

#include <string_view>

#include "stats/command_line.h"
#include "stats/status.h"

namespace zelka {

// Runs the command `options` ask for on up to `threads` threads.
// REQUIRES: threads >= 1.
stats_status run_stats_command(const stats_options& options, int threads);

// Writes `bytes` to standard output.
stats_status emit(std::string_view bytes);

}  // namespace zelka
