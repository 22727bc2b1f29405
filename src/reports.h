// The result stream's contents: the list and brief styles, the ten-column table
// and the run summary.
#pragma once

#include <cstdint>
#include <string>

#include "simulation.h"
#include "zelka.h"

namespace zelka {

class stream;

// Appends `value` in decimal, right-aligned in `width` columns ("%*lu"); a wider
// number widens the field.
void append_decimal(std::string& text, std::uint64_t value, int width);

// Appends `value` with two decimals, right-aligned in `width` columns ("%*.2f"),
// rounded exactly as printf rounds.
void append_fixed2(std::string& text, double value, int width);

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
  std::string piece_;  // reused, so a jackpot costs no allocation
};

}  // namespace zelka
