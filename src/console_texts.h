// Output layer: every text of the console (standard error): the banner, the
// usage screen, the start-up notices, the progress line, and the notices that
// end a run.
#pragma once

#include <cstdint>
#include <string_view>

#include "palette.h"

namespace zelka {

class stream;

// The two banner lines, written at every start.
void write_banner(stream& console, const palette& colours);

// The usage lines, in yellow.
void write_usage_screen(stream& console, const palette& colours);

// "Results go to log file `name`"; the name goes out as typed.
void write_log_file_notice(stream& console, const palette& colours, std::string_view name);

// The transition probability from normal mode, in whole percent.
void write_transition_notice(stream& console, const palette& colours, std::int16_t shift_rate);

// The line shown every 1000 jackpots when results go to a log file.
void write_progress_line(stream& console, const palette& colours, std::uint64_t jackpots,
                         std::uint64_t spins);

// "Finished", with a bell.
void write_closing_notice(stream& console, const palette& colours);

// "Interrupted", in place of the closing notice.
void write_interrupted_notice(stream& console, const palette& colours);

// The failures a run can end in, each one red line.
enum class failure { log_file_not_opened, results_not_written, out_of_memory };
void write_failure(stream& console, const palette& colours, failure what);

}  // namespace zelka
