// Output layer: the result stream's contents. The list and brief styles, the
// ten-column table and the run summary.
#pragma once

#include <cstddef>
#include <cstdint>

#include "palette.h"
#include "simulation.h"
#include "text_line.h"

namespace zelka {

class stream;

// The brief style's line and, with a log file, the progress line fall on every
// progress_interval-th jackpot.
inline constexpr std::uint64_t progress_interval = 1000;

// How a run's results are shown.
struct report_style {
  // List style prefixes the jackpot number. -m; cleared by -l.
  bool numbered = false;
  // List style appends the running totals. -i; cleared by -l.
  bool info = false;
  // Brief style: one line every 1000 jackpots. -b; cleared by -l.
  bool brief = false;
  // Four lines of totals close the run. -t, -b.
  bool summary = false;
  // Ten-column table style, ahead of brief and list. -l.
  bool table = false;
};

// The style that gets the jackpots: the table when `table` is set, else the
// brief style when `brief` is set, else the list.
enum class report_shape { list, brief, table };
report_shape shape_of(const report_style& style);

// Whether every jackpot writes to the results; in the brief style only every
// 1000th does.
inline bool shows_every_jackpot(const report_style& style) {
  return shape_of(style) != report_shape::brief;
}

// Returns spins / jackpots in floating point.
// REQUIRES: jackpots > 0.
double average(std::uint64_t spins, std::uint64_t jackpots);

// The average as the run's summary shows it: rounded to single precision first.
// REQUIRES: jackpots > 0.
double summary_average(std::uint64_t spins, std::uint64_t jackpots);

// The results text of the jackpots of `batch`, as report::jackpot writes them one
// by one in `style`: the table's rows close where the jackpot numbers close them,
// the brief style's lines fall on every 1000th. Jackpot i's text ends at
// text + ends[i]. Returns the bytes written. Reads nothing but its arguments, so
// that any thread may format any batch.
// REQUIRES: `text` holds batch_text_room(style, colours, batch.size()) bytes and
// `ends` batch.size() entries; the batch's counts are a run's (at most 2^32 spins).
std::size_t format_batch(const report_style& style, const palette& colours,
                         const jackpot_batch& batch, char* text, std::uint32_t* ends);

// Returns the most bytes format_batch writes for `jackpots` jackpots in `style`.
std::size_t batch_text_room(const report_style& style, const palette& colours,
                            std::size_t jackpots);

// The report of one run. Exactly one style gets the jackpots: the table when
// `table` is set, else the brief style when `brief` is set, else the list.
class report {
 public:
  // `style`, `colours` and `out` must outlive the report.
  report(const report_style& style, const palette& colours, stream& out);

  // Before the first spin: the table header when the table style is on.
  void begin();

  // At every jackpot, in order. The table's row closes at every 10th jackpot.
  void jackpot(const jackpot_event& event);

  // Whether every jackpot shows; else only every 1000th writes a line (the
  // brief style), and the others need not be passed to jackpot().
  bool shows_every_jackpot() const { return shape_ != report_shape::brief; }

  // At the end of the run: the table's last row, then the summary when it is on.
  // `final_count.jackpots` jackpots have been shown, here or by format_batch.
  void end(const counters& final_count);

 private:
  void write_summary(const counters& final_count);

  const report_style& style_;
  const palette& colours_;
  stream& out_;
  report_shape shape_;
  text_line piece_;
};

}  // namespace zelka
