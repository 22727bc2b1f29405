// The result stream's contents: the list and brief styles, the ten-column table
// and the run summary.
#pragma once

#include <cstdint>
#include <string_view>

#include "simulation.h"
#include "zelka.h"

namespace zelka {

class stream;

// One piece of output, built in place without allocating: texts, and numbers
// formatted as printf would format them.
class text_line {
 public:
  // The longest piece the reports build is under 100 bytes.
  static constexpr std::size_t capacity = 256;

  text_line& clear() {
    end_ = buffer_;
    return *this;
  }
  // REQUIRES: the piece stays within `capacity`; more is cut off.
  text_line& text(std::string_view part);
  // `value` in decimal, right-aligned in `width` columns ("%*lu"); a wider
  // number widens the field.
  text_line& decimal(std::uint64_t value, int width = 0);
  // `value` with two decimals, right-aligned in `width` columns ("%*.2f"),
  // rounded exactly as printf rounds: to the nearest, ties to even, on the
  // exact binary value.
  text_line& fixed2(double value, int width);

  std::string_view view() const { return {buffer_, static_cast<std::size_t>(end_ - buffer_)}; }

 private:
  text_line& padded(const char* first, const char* last, int width);

  char buffer_[capacity];
  char* end_ = buffer_;
};

// Returns spins / jackpots in floating point.
// REQUIRES: jackpots > 0.
double average(std::uint64_t spins, std::uint64_t jackpots);

// The report styles of one run. Exactly one style gets the jackpots: the table
// when `table` is set, else the brief style when `brief` is set, else the list.
class report {
 public:
  // `config`, `colours` and `out` must outlive the report.
  report(const settings& config, const palette& colours, stream& out);

  // Before the first spin: the table header when the table style is on.
  void begin();

  // At every jackpot, in order.
  void jackpot(const jackpot_event& event);

  // At the end of the run: the table's last row, then the summary when it is on.
  void end(const counters& final_count);

 private:
  enum class style { list, brief, table };

  void close_row(std::uint64_t jackpots, std::uint64_t spins);
  void write_summary(const counters& final_count);

  const settings& config_;
  const palette& colours_;
  stream& out_;
  style style_;
  int cells_left_ = 10;
  text_line piece_;
};

}  // namespace zelka
