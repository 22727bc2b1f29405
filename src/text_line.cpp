/*
 * Appends texts and right-aligned numbers to a fixed in-place buffer, and writes the same number
 * formats straight to an address the caller gives. ZELKA_BASELINE chooses between two sets of
 * number functions: one formats through snprintf, the other builds digits from a table of pairs.
 * The text_line members format into a local array first and reach the buffer through text(), which
 * cuts at the capacity; the write_ functions cannot check the caller's room.
 */
#include "text_line.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace zelka {

namespace {

#if !ZELKA_BASELINE
using digits::digit_pairs;
using digits::hundredths;

// Writes `value` in decimal so that it ends just before `end`; returns its start.
char* decimal_backwards(char* end, std::uint64_t value) {
  // Two digits go out per division, last pair first: 12345 stores "45", then "23", and leaves 1
  // for the single digit below. A value of 0 skips the loop and still gives "0".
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

#endif

}  // namespace

text_line& text_line::text(std::string_view part) {
  // No append moves end_ past the buffer's end, so this difference cannot wrap below zero.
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
    // Blanks count against the capacity too; if they use it up, the text() call below appends
    // nothing.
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
char* write_decimal(char* at, std::uint64_t value, int width) {
  // put_decimal hands back to this function whatever it does not format itself. This test must
  // admit only values and widths it does handle, or the two would call each other forever.
  if (value < 10000000000ull && width <= 10 && std::endian::native == std::endian::little) {
    return put_decimal(at, value, width);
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
  // The same range as in put_fixed2, which calls back here outside it. A NaN fails both
  // comparisons and takes the slower path.
  if (value >= 0 && value < 70368744177664.0) return put_fixed2(at, value, width);  // 2^46
  text_line piece;
  std::string_view digits = piece.fixed2(value, width).view();
  std::memcpy(at, digits.data(), digits.size());
  return at + digits.size();
}

text_line& text_line::decimal(std::uint64_t value, int width) {
  char digits[24];
  char* last = digits + sizeof digits;
  return padded(decimal_backwards(last, value), last, width);
}

text_line& text_line::fixed2(double value, int width) {
  if (value >= 0 && value < 70368744177664.0) {  // 2^46
    // 0.125 gives 12 (the tie at 12.5 goes to even): "12" is stored last, the point before it,
    // then 12 / 100 = 0 as "0", making "0.12".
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
  // The largest double has 309 digits before its point, so 400 bytes hold any result.
  auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 2);
  return padded(digits, result.ptr, width);
}
#endif

}  // namespace zelka
