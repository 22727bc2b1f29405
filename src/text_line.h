// Output layer: the one builder of every text the program writes, results and
// console messages alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zelka {

// The bytes text_line::decimal and text_line::fixed2 append, written at `at`
// instead, for callers that size their own buffers; each returns the end of
// what it wrote.
// REQUIRES: `at` has room for max(width, 24) + 16 bytes: the number may write
// blanks past its end, which the next text overwrites.
char* write_decimal(char* at, std::uint64_t value, int width);
char* write_fixed2(char* at, double value, int width);

// One piece of output, built in place without allocating: texts, and numbers
// formatted as printf would format them.
class text_line {
 public:
  // The longest piece the program builds is under 200 bytes; a file name, which
  // may be longer, is written on its own.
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

}  // namespace zelka
