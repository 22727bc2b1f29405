// Program layer: one whole run. The engine plays the machine; the report
// styles, the progress lines and the closing notice show it.
#pragma once

#include "batch_formatter.h"
#include "palette.h"
#include "random_source.h"
#include "settings.h"
#include "simulation.h"

namespace zelka {

class stream;

// The run on the engine make_engine picks for it: table header, every jackpot
// into the active report style, progress lines on the console when results go
// to a log file, the table's last row and the summary, then the closing notice.
// Stops early once `out` fails. An interrupt (see interrupts.h) stops the run at
// its next jackpot: the results end with the last whole line, and the console
// gets the interrupted notice instead of the closing one. Returns the signal
// that interrupted the run, or 0.
int simulate(const settings& config, const palette& colours, random_source& rng, stream& out,
             stream& console);

// The same run on the engine given, the results of jackpots known ahead
// formatted as `formatting` says when `out` is not a terminal: the engines, and
// the ways of formatting, are compared on it.
int simulate_on(spin_engine& engine, const settings& config, const palette& colours, stream& out,
                stream& console,
                const formatting_options& formatting = default_formatting_options());

}  // namespace zelka
