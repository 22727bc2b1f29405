// Reports layer: zelka-stats' progress line on a terminal's standard error.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/terminal.h"

namespace zelka {

// A line on a terminal's standard error, after two seconds, for work that
// takes long: how far it has come and the time left. Gone again at the end.
// Written through the terminal's writer, which makes a Windows console take the
// escape that clears the line's end.
class progress_line {
 public:
  progress_line();
  ~progress_line();
  progress_line(const progress_line&) = delete;
  progress_line& operator=(const progress_line&) = delete;

  // `done` of `planned` in shares of `unit`: the share, and the time left.
  void show_share(double done, double planned, const std::string& unit);

  // `spins` of `planned`: the spins, the rate, and the time left.
  void show_spins(std::uint64_t spins, std::uint64_t planned);

 private:
  double seconds_to_show(double done) const;
  void draw(const std::string& text);

  const bool shown_;
  const std::unique_ptr<terminal_writer> screen_;
  const std::chrono::steady_clock::time_point start_;
  bool drawn_ = false;
};

}  // namespace zelka
