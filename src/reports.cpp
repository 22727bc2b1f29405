#include "reports.h"

#include <charconv>
#include <system_error>

#include "stream.h"

namespace zelka {

namespace {

constexpr int cells_per_row = 10;

void append_padded(std::string& text, const char* first, const char* last, int width) {
  auto length = static_cast<int>(last - first);
  if (length < width) text.append(static_cast<std::size_t>(width - length), ' ');
  text.append(first, last);
}

}  // namespace

void append_decimal(std::string& text, std::uint64_t value, int width) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  append_padded(text, digits, result.ptr, width);
}

void append_fixed2(std::string& text, double value, int width) {
  // to_chars with a precision is printf's "%.2f": exact decimal expansion,
  // correctly rounded.
  char digits[400];
  auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 2);
  append_padded(text, digits, result.ptr, width);
}

double average(std::uint64_t spins, std::uint64_t jackpots) {
  return static_cast<double>(spins) / static_cast<double>(jackpots);
}

report::report(const settings& config, const palette& colours, stream& out)
    : config_(config),
      colours_(colours),
      out_(out),
      style_(config.table ? style::table : config.brief ? style::brief : style::list) {
  piece_.reserve(256);
}

void report::begin() {
  if (style_ != style::table) return;
  piece_.clear();
  for (int cell = 1; cell <= cells_per_row; ++cell) append_decimal(piece_, cell, 5);
  piece_ += "  大当り数   試行回数 平均ﾊﾏﾘ\n";
  out_.write(piece_);
  piece_.clear();
  for (int cell = 1; cell <= cells_per_row; ++cell) piece_ += "----+";
  piece_ += " :=======+==========+=======+\n";
  out_.write(piece_);
}

void report::jackpot(const jackpot_event& event) {
  switch (style_) {
    case style::table:
      piece_.clear();
      piece_ += event.win_colour;
      append_decimal(piece_, event.hamari, 5);
      piece_ += colours_.reset;
      out_.write(piece_);
      if (--cells_left_ == 0) close_row(event.jackpots, event.spins);
      break;
    case style::brief:
      if (event.jackpots % 1000 != 0) break;
      piece_.clear();
      append_decimal(piece_, event.jackpots, 10);
      piece_ += " / ";
      append_decimal(piece_, event.spins, 10);
      piece_ += " = 1 / ";
      append_fixed2(piece_, average(event.spins, event.jackpots), 7);
      piece_ += "\n";
      out_.write(piece_);
      break;
    case style::list:
      piece_.clear();
      if (config_.numbered) {
        append_decimal(piece_, event.jackpots, 8);
        piece_ += " ";
      }
      piece_ += event.win_colour;
      append_decimal(piece_, event.hamari, 5);
      piece_ += colours_.reset;
      if (config_.info) {
        piece_ += " ";
        append_decimal(piece_, event.spins, 10);
        piece_ += " ";
        append_fixed2(piece_, average(event.spins, event.jackpots), 7);
      }
      piece_ += "\n";
      out_.write(piece_);
      break;
  }
}

void report::end(const counters& final_count) {
  if (style_ == style::table && cells_left_ != cells_per_row) {
    piece_.assign(static_cast<std::size_t>(cells_left_) * 5, ' ');
    out_.write(piece_);
    close_row(final_count.jackpots, final_count.spins);
  }
  if (config_.summary) write_summary(final_count);
}

void report::close_row(std::uint64_t jackpots, std::uint64_t spins) {
  piece_.assign(" :");
  append_decimal(piece_, jackpots, 8);
  piece_ += " ";
  append_decimal(piece_, spins, 10);
  piece_ += " ";
  append_fixed2(piece_, average(spins, jackpots), 7);
  piece_ += "\n";
  out_.write(piece_);
  cells_left_ = cells_per_row;
}

void report::write_summary(const counters& final_count) {
  out_.write("\n");
  piece_.assign("　総回転数：");
  append_decimal(piece_, final_count.spins, 0);
  piece_ += "\n";
  out_.write(piece_);
  piece_.assign("大当り回数：");
  append_decimal(piece_, final_count.jackpots, 0);
  piece_ += "\n";
  out_.write(piece_);
  piece_.assign("平均はまり：");
  if (final_count.jackpots == 0) {
    // No jackpot, no average: a dash keeps the line's shape.
    piece_ += "    ---";
  } else {
    // The summary shows the average rounded to single precision first.
    auto rounded = static_cast<float>(average(final_count.spins, final_count.jackpots));
    append_fixed2(piece_, static_cast<double>(rounded), 7);
  }
  piece_ += "\n";
  out_.write(piece_);
  piece_.assign("最大はまり：");
  append_decimal(piece_, final_count.max_hamari, 0);
  piece_ += "\n";
  out_.write(piece_);
}

}  // namespace zelka
