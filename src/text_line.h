// Output layer: the one builder of every text the program writes, results and
// console messages alike.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace zelka {

// The bytes text_line::decimal and text_line::fixed2 append, written at `at`
// instead, for callers that size their own buffers; each returns the end of
// what it wrote.
// REQUIRES: `at` has room for max(width, 24) + 16 bytes: the number may write
// blanks past its end, which the next text overwrites.
char* write_decimal(char* at, std::uint64_t value, int width);
char* write_fixed2(char* at, double value, int width);

// As write_decimal and write_fixed2, inline (defined below): where lines are
// formatted by the million, a call a number costs more than the number.
inline char* put_decimal(char* at, std::uint64_t value, int width);
inline char* put_fixed2(char* at, double value, int width);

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

namespace digits {

// "00" to "99", so that a number is written two digits at a time.
struct digit_pair_table {
  char pairs[200];
};
inline constexpr digit_pair_table digit_pairs = [] {
  digit_pair_table t{};
  for (int i = 0; i < 100; ++i) {
    t.pairs[2 * i] = static_cast<char>('0' + i / 10);
    t.pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

inline constexpr std::uint64_t powers_of_ten[11] = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000, 10000000000};

// The eight decimal digits of `value`, leading zeros included, one a byte in
// the order they are written: the divisions done side by side in the lanes of
// one register. REQUIRES: value < 10^8.
inline std::uint64_t eight_digits(std::uint32_t value) {
  std::uint64_t x = (value / 10000) | (std::uint64_t{value % 10000} << 32);
  // Halves of four digits, then quarters of two, then single digits; the
  // multiplications divide by 100 and by 10 exactly in that range.
  std::uint64_t high = ((x * 5243) >> 19) & 0x0000007F0000007Full;
  x = high | ((x - high * 100) << 16);
  high = ((x * 103) >> 10) & 0x000F000F000F000Full;
  return high | ((x - high * 10) << 8);
}

// Writes `value` right-aligned in max(width, its digits) columns, leading zeros
// made blanks unless `zeros_kept`. Stores eight bytes.
// REQUIRES: value < 10^8, width <= 8; a little-endian machine.
inline char* put_eight(char* at, std::uint32_t value, int width, bool zeros_kept) {
  const std::uint64_t digits = eight_digits(value);
  // The first digit that is not 0 is the lowest byte that is not.
  const int zeros = zeros_kept ? 0 : std::min(std::countr_zero(digits) >> 3, 7);
  const int field = std::max(width, 8 - zeros);
  const std::uint64_t leading = zeros == 0 ? 0 : ~std::uint64_t{0} >> (64 - 8 * zeros);
  // '0' + digit, and a blank (0x20) for a leading 0.
  std::uint64_t bytes = digits + 0x3030303030303030ull - (0x1010101010101010ull & leading);
  if (field < 8) bytes >>= 8 * (8 - field);
  std::memcpy(at, &bytes, 8);
  return at + field;
}

// Returns `value` * 100 rounded to the nearest integer, ties to even, exactly:
// the double is m * 2^e with an integer m of 53 bits, so value * 100 is
// m * 100 * 2^e, an integer shifted right. REQUIRES: 0 <= value < 2^46.
inline std::uint64_t hundredths(double value) {
  auto bits = std::bit_cast<std::uint64_t>(value);
  auto biased = static_cast<int>(bits >> 52);
  if (biased == 0) return 0;  // zero, or too small to reach a hundredth
  std::uint64_t scaled = ((bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52)) * 100;
  int shift = 1075 - biased;
  if (shift <= 0) return scaled << -shift;
  if (shift >= 64) return 0;
  std::uint64_t whole = scaled >> shift;
  std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
  std::uint64_t half = std::uint64_t{1} << (shift - 1);
  return whole + (rest > half || (rest == half && (whole & 1) != 0));
}

}  // namespace digits

inline char* put_decimal(char* at, std::uint64_t value, int width) {
  if constexpr (std::endian::native == std::endian::little) {
    // The usual fields: up to ten digits in up to ten columns. Where the value
    // fits its field, the field's end is known before its digits, so the next
    // field need not wait for them.
    if (width >= 1 && width <= 8 && value < digits::powers_of_ten[width]) {
      digits::put_eight(at, static_cast<std::uint32_t>(value), width, false);
      return at + width;
    }
    if (value < 100000000 && width <= 8) {
      return digits::put_eight(at, static_cast<std::uint32_t>(value), width, false);
    }
    if (value < 10000000000ull && width <= 10) {
      const auto high = static_cast<std::uint32_t>(value / 100000000);
      const auto low = static_cast<std::uint32_t>(value % 100000000);
      // One or two digits, after the blanks that make the field `width` wide.
      const int length = high == 0 ? 8 : high < 10 ? 9 : 10;
      const int field = std::max(width, length);
      char* last_eight = at + field - 8;
      std::memcpy(at, "  ", 2);
      if (high == 0) {
        digits::put_eight(last_eight, low, 8, false);
      } else {
        if (high < 10) {
          last_eight[-1] = static_cast<char>('0' + high);
        } else {
          std::memcpy(last_eight - 2, digits::digit_pairs.pairs + 2 * high, 2);
        }
        digits::put_eight(last_eight, low, 8, true);
      }
      return at + (width >= 9 && value < digits::powers_of_ten[width] ? width : field);
    }
  }
  return write_decimal(at, value, width);
}

inline char* put_fixed2(char* at, double value, int width) {
  if (!(value >= 0 && value < 70368744177664.0)) {  // 2^46: never an average of this program
    return write_fixed2(at, value, width);
  }
  const std::uint64_t cents = digits::hundredths(value);
  // The whole part, then the point and two decimals after it.
  char* point = put_decimal(at, cents / 100, width - 3);
  point[0] = '.';
  std::memcpy(point + 1, digits::digit_pairs.pairs + 2 * (cents % 100), 2);
  return point + 3;
}

}  // namespace zelka
