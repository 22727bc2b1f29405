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

// Whether `program` is on the search path, where run_child would find it.
bool on_search_path(const char* program);

// The platform's half of run_child (child_process-posix.cpp, -win32.cpp): the
// child started, fed and waited for. run_child (child_process.cpp) makes the
// outcome and its message from what it gives.
struct child_run {
  enum class step { piped, started, exited };
  step reached = step::piped;  // piped: no pipe could be made; started: it could not start
  bool not_found = false;      // started: no such program on the search path
  std::string reason;          // piped, started: the system's reason
  bool succeeded = false;      // exited: with status 0, having read all of its input
};
child_run run_child_here(const char* program, std::string_view input, std::string& output,
                         std::string& said);

// Where a user of this platform gets gnuplot, for the message when it is missing.
#if defined(_WIN32)
inline constexpr std::string_view gnuplot_installation =
    "Windows: install it from gnuplot.info and put its bin folder on PATH";
#else
inline constexpr std::string_view gnuplot_installation = "Debian: apt-get install gnuplot-nox";
#endif

}  // namespace zelka
