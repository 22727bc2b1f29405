// Platform layer: a helper program run as a child process.
#pragma once

#include <string>
#include <string_view>

namespace zelka {

enum class child_outcome {
  succeeded,  // the child read all of its input and exited with status 0
  not_found,  // no such program on the search path
  failed,     // it could not be started, or it failed; `error` says how
};

// Runs `program` (looked up on the search path) with `input` on its standard
// input, which is closed after it, and waits for the child to end. What the
// child writes to its standard output is gathered in `output`; what it writes
// to its standard error is kept from the user, and on a failure its first line
// goes into `error`. An interrupt that ends this process ends the child too.
child_outcome run_child(const char* program, std::string_view input, std::string& output,
                        std::string& error);

// Where a user of this platform gets gnuplot, for the message when it is missing.
#if defined(_WIN32)
inline constexpr std::string_view gnuplot_installation =
    "Windows: install it from gnuplot.info and put its bin folder on PATH";
#else
inline constexpr std::string_view gnuplot_installation = "Debian: apt-get install gnuplot-nox";
#endif

}  // namespace zelka
