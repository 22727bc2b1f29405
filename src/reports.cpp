#include "reports.h"

#include "stream.h"

namespace zelka {

namespace {

constexpr int cells_per_row = 10;

}  // namespace

double average(std::uint64_t spins, std::uint64_t jackpots) {
  return static_cast<double>(spins) / static_cast<double>(jackpots);
}

report::report(const report_style& style, const palette& colours, stream& out)
    : style_(style),
      colours_(colours),
      out_(out),
      shape_(style.table   ? shape::table
             : style.brief ? shape::brief
                           : shape::list) {}

void report::begin() {
  if (shape_ != shape::table) return;
  piece_.clear();
  for (int cell = 1; cell <= cells_per_row; ++cell)
    piece_.decimal(static_cast<std::uint64_t>(cell), 5);
  out_.write(piece_.text("  大当り数   試行回数 平均ﾊﾏﾘ\n").view());
  piece_.clear();
  for (int cell = 1; cell <= cells_per_row; ++cell) piece_.text("----+");
  out_.write(piece_.text(" :=======+==========+=======+\n").view());
}

void report::jackpot(const jackpot_event& event) {
  switch (shape_) {
    case shape::table:
      out_.write(piece_.clear()
                     .text(colour_of(colours_, event.won_in))
                     .decimal(event.hamari, 5)
                     .text(colours_.reset)
                     .view());
      if (--cells_left_ == 0) close_row(event.jackpots, event.spins);
      break;
    case shape::brief:
      if (event.jackpots % 1000 != 0) break;
      piece_.clear().decimal(event.jackpots, 10).text(" / ").decimal(event.spins, 10);
      piece_.text(" = 1 / ").fixed2(average(event.spins, event.jackpots), 7).text("\n");
      out_.write(piece_.view());
      break;
    case shape::list:
      piece_.clear();
      if (style_.numbered) piece_.decimal(event.jackpots, 8).text(" ");
      piece_.text(colour_of(colours_, event.won_in)).decimal(event.hamari, 5).text(colours_.reset);
      if (style_.info) {
        piece_.text(" ").decimal(event.spins, 10).text(" ");
        piece_.fixed2(average(event.spins, event.jackpots), 7);
      }
      out_.write(piece_.text("\n").view());
      break;
  }
}

void report::end(const counters& final_count) {
  if (shape_ == shape::table && cells_left_ != cells_per_row) {
    piece_.clear();
    for (int cell = 0; cell < cells_left_; ++cell) piece_.text("     ");
    out_.write(piece_.view());
    close_row(final_count.jackpots, final_count.spins);
  }
  if (style_.summary) write_summary(final_count);
}

void report::close_row(std::uint64_t jackpots, std::uint64_t spins) {
  piece_.clear().text(" :").decimal(jackpots, 8).text(" ").decimal(spins, 10).text(" ");
  out_.write(piece_.fixed2(average(spins, jackpots), 7).text("\n").view());
  cells_left_ = cells_per_row;
}

void report::write_summary(const counters& final_count) {
  out_.write("\n");
  out_.write(piece_.clear().text("　総回転数：").decimal(final_count.spins).text("\n").view());
  out_.write(piece_.clear().text("大当り回数：").decimal(final_count.jackpots).text("\n").view());
  piece_.clear().text("平均はまり：");
  if (final_count.jackpots == 0) {
    // No jackpot, no average: a dash keeps the line's shape.
    piece_.text("    ---");
  } else {
    // The summary shows the average rounded to single precision first.
    auto rounded = static_cast<float>(average(final_count.spins, final_count.jackpots));
    piece_.fixed2(static_cast<double>(rounded), 7);
  }
  out_.write(piece_.text("\n").view());
  out_.write(piece_.clear().text("最大はまり：").decimal(final_count.max_hamari).text("\n").view());
}

}  // namespace zelka
