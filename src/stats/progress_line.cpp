/*
 * Redraws one status line in place: each show call asks seconds_to_show whether to appear,
 * extrapolates the time left from the average pace since construction, and hands the text to draw.
 */
#include "stats/progress_line.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/files.h"

namespace zelka {

// shown_ is declared before screen_, so it is already set here; off a terminal screen_ stays null.
progress_line::progress_line()
    : shown_(is_terminal(standard_error)),
      screen_(shown_ ? std::make_unique<terminal_writer>(standard_error) : nullptr),
      start_(std::chrono::steady_clock::now()) {}

progress_line::~progress_line() {
  // Only draw sets drawn_, so screen_ is not null here.
  if (drawn_) screen_->write_text("\r\x1b[K");
}

void progress_line::show_share(double done, double planned, const std::string& unit) {
  const double seconds = seconds_to_show(done);
  if (seconds == 0) return;
  // At 30 of 120 after 10 s: 25 %, and 10 * 90 / 30 = 30 s left.
  draw(fmt::format("{:.0f} % of {}, {:.0f} s left", 100 * done / planned, unit,
                   seconds * (planned - done) / done));
}

void progress_line::show_spins(std::uint64_t spins, std::uint64_t planned) {
  const double seconds = seconds_to_show(static_cast<double>(spins));
  if (seconds == 0) return;
  const double rate = static_cast<double>(spins) / seconds;
  // The min keeps the unsigned difference from wrapping once spins passes planned.
  const double left = static_cast<double>(planned - std::min(spins, planned)) / rate;
  draw(fmt::format("{} of {} spins, {:.0f} million a second, {:.0f} s left", spins, planned,
                   rate / 1e6, left));
}

// The seconds since the start, or 0 while the line stays hidden: off a
// terminal, in the first two seconds, and before any work is done.
double progress_line::seconds_to_show(double done) const {
  if (!shown_) return 0;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  return seconds < 2 || done <= 0 ? 0 : seconds;
}

void progress_line::draw(const std::string& text) {
  // Clearing to the line's end removes what a longer earlier text left.
  screen_->write_text("\r  " + text + "\x1b[K");
  drawn_ = true;
}

}  // namespace zelka
