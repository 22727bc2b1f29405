#include "text_line.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace zelka {

namespace {

#if !ZELKA_BASELINE
// "00" to "99", so that a number is written two digits at a time.
constexpr auto digit_pairs = [] {
  struct table {
    char pairs[200];
  } t{};
  for (int i = 0; i < 100; ++i) {
    t.pairs[2 * i] = static_cast<char>('0' + i / 10);
    t.pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

// Writes `value` in decimal so that it ends just before `end`; returns its start.
char* decimal_backwards(char* end, std::uint64_t value) {
  while (value >= 100) {
    std::uint64_t pair = value % 100;
    value /= 100;
    end -= 2;
    std::memcpy(end, digit_pairs.pairs + 2 * pair, 2);
  }
  if (value >= 10) {
    end -= 2;
    std::memcpy(end, digit_pairs.pairs + 2 * value, 2);
  } else {
    *--end = static_cast<char>('0' + value);
  }
  return end;
}

// Returns `value` * 100 rounded to the nearest integer, ties to even, exactly:
// the double is m * 2^e with an integer m of 53 bits, so value * 100 is
// m * 100 * 2^e, an integer shifted right. REQUIRES: 0 <= value < 2^46.
std::uint64_t hundredths(double value) {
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
#endif

}  // namespace

text_line& text_line::text(std::string_view part) {
  std::size_t room = static_cast<std::size_t>(buffer_ + capacity - end_);
  std::size_t size = part.size() < room ? part.size() : room;
  // The parts are a few bytes each: a loop beats a call to the library.
  for (std::size_t i = 0; i < size; ++i) end_[i] = part[i];
  end_ += size;
  return *this;
}

text_line& text_line::padded(const char* first, const char* last, int width) {
  auto length = static_cast<int>(last - first);
  if (length < width) {
    auto blanks = static_cast<std::size_t>(width - length);
    std::size_t room = static_cast<std::size_t>(buffer_ + capacity - end_);
    if (blanks > room) blanks = room;
    for (std::size_t i = 0; i < blanks; ++i) end_[i] = ' ';
    end_ += blanks;
  }
  return text({first, static_cast<std::size_t>(length)});
}

#if ZELKA_BASELINE
// The baseline build formats as the plain program would: one printf a number.
text_line& text_line::decimal(std::uint64_t value, int width) {
  char digits[32];
  int length =
      std::snprintf(digits, sizeof digits, "%*lu", width, static_cast<unsigned long>(value));
  return text({digits, static_cast<std::size_t>(length)});
}

text_line& text_line::fixed2(double value, int width) {
  char digits[400];
  int length = std::snprintf(digits, sizeof digits, "%*.2f", width, value);
  return text({digits, static_cast<std::size_t>(length)});
}

char* write_decimal(char* at, std::uint64_t value, int width) {
  text_line piece;
  std::string_view digits = piece.decimal(value, width).view();
  std::memcpy(at, digits.data(), digits.size());
  return at + digits.size();
}

char* write_fixed2(char* at, double value, int width) {
  text_line piece;
  std::string_view digits = piece.fixed2(value, width).view();
  std::memcpy(at, digits.data(), digits.size());
  return at + digits.size();
}
#else
namespace {

// The eight decimal digits of `value`, leading zeros included, one a byte in
// the order they are written: the divisions done side by side in the lanes of
// one register. REQUIRES: value < 10^8.
std::uint64_t eight_digits(std::uint32_t value) {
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
// REQUIRES: value < 10^8, width <= 8.
char* put_eight(char* at, std::uint32_t value, int width, bool zeros_kept) {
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

}  // namespace

char* write_decimal(char* at, std::uint64_t value, int width) {
  if constexpr (std::endian::native == std::endian::little) {
    // The usual fields: up to ten digits in up to ten columns.
    if (value < 100000000 && width <= 8) {
      return put_eight(at, static_cast<std::uint32_t>(value), width, false);
    }
    if (value < 10000000000ull && width <= 10) {
      const auto high = static_cast<std::uint32_t>(value / 100000000);
      const auto low = static_cast<std::uint32_t>(value % 100000000);
      if (high == 0) {
        std::memcpy(at, "  ", 2);
        return put_eight(at + width - 8, low, 8, false);
      }
      // One or two digits, after the blanks that make the field `width` wide.
      const int length = high < 10 ? 9 : 10;
      char* last_eight = at + std::max(width, length) - 8;
      std::memcpy(at, "  ", 2);
      if (high < 10) {
        last_eight[-1] = static_cast<char>('0' + high);
      } else {
        std::memcpy(last_eight - 2, digit_pairs.pairs + 2 * high, 2);
      }
      return put_eight(last_eight, low, 8, true);
    }
  }
  char digits[24];
  char* last = digits + sizeof digits;
  char* first = decimal_backwards(last, value);
  const auto length = static_cast<int>(last - first);
  if (length < width) {
    std::memset(at, ' ', static_cast<std::size_t>(width - length));
    at += width - length;
  }
  std::memcpy(at, first, static_cast<std::size_t>(length));
  return at + length;
}

char* write_fixed2(char* at, double value, int width) {
  if (!(value >= 0 && value < 70368744177664.0)) {  // 2^46: never an average of this program
    text_line piece;
    std::string_view digits = piece.fixed2(value, width).view();
    std::memcpy(at, digits.data(), digits.size());
    return at + digits.size();
  }
  const std::uint64_t cents = hundredths(value);
  // The whole part, then the point and two decimals after it.
  char* point = write_decimal(at, cents / 100, width - 3);
  point[0] = '.';
  std::memcpy(point + 1, digit_pairs.pairs + 2 * (cents % 100), 2);
  return point + 3;
}

text_line& text_line::decimal(std::uint64_t value, int width) {
  char digits[24];
  char* last = digits + sizeof digits;
  return padded(decimal_backwards(last, value), last, width);
}

text_line& text_line::fixed2(double value, int width) {
  if (value >= 0 && value < 70368744177664.0) {  // 2^46
    std::uint64_t cents = hundredths(value);
    char digits[24];
    char* last = digits + sizeof digits;
    std::memcpy(last - 2, digit_pairs.pairs + 2 * (cents % 100), 2);
    last[-3] = '.';
    return padded(decimal_backwards(last - 3, cents / 100), last, width);
  }
  // Anything else (never an average of this program) the library's way, which
  // is printf's.
  char digits[400];
  auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 2);
  return padded(digits, result.ptr, width);
}
#endif

}  // namespace zelka
