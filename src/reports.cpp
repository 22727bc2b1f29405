#include "reports.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "stream.h"

namespace zelka {

namespace {

constexpr int cells_per_row = 10;

// The pieces of every style, built the same way by report::jackpot and by
// format_batch, so that both write the same bytes.
void list_line(text_line& piece, const report_style& style, const palette& colours,
               const jackpot_event& event) {
  piece.clear();
  if (style.numbered) piece.decimal(event.jackpots, 8).text(" ");
  piece.text(colour_of(colours, event.won_in)).decimal(event.hamari, 5).text(colours.reset);
  if (style.info) {
    piece.text(" ").decimal(event.spins, 10).text(" ");
    piece.fixed2(average(event.spins, event.jackpots), 7);
  }
  piece.text("\n");
}

void table_cell(text_line& piece, const palette& colours, const jackpot_event& event) {
  piece.clear().text(colour_of(colours, event.won_in)).decimal(event.hamari, 5).text(colours.reset);
}

// The counts that close a row.
void row_end(text_line& piece, std::uint64_t jackpots, std::uint64_t spins) {
  piece.clear().text(" :").decimal(jackpots, 8).text(" ").decimal(spins, 10).text(" ");
  piece.fixed2(average(spins, jackpots), 7).text("\n");
}

void brief_line(text_line& piece, const jackpot_event& event) {
  piece.clear().decimal(event.jackpots, 10).text(" / ").decimal(event.spins, 10);
  piece.text(" = 1 / ").fixed2(average(event.spins, event.jackpots), 7).text("\n");
}

// A run's counts are at most 2^32, ten digits; an average is at most 2^32
// too, thirteen characters with its decimals.
constexpr std::size_t count_digits = 10;
constexpr std::size_t average_chars = 13;

std::size_t widest_colour(const palette& colours) {
  return std::max({colour_of(colours, mode_name::normal).size(),
                   colour_of(colours, mode_name::low).size(),
                   colour_of(colours, mode_name::high).size()});
}

}  // namespace

report_shape shape_of(const report_style& style) {
  return style.table ? report_shape::table : style.brief ? report_shape::brief : report_shape::list;
}

double average(std::uint64_t spins, std::uint64_t jackpots) {
  return static_cast<double>(spins) / static_cast<double>(jackpots);
}

double summary_average(std::uint64_t spins, std::uint64_t jackpots) {
  return static_cast<double>(static_cast<float>(average(spins, jackpots)));
}

namespace {

// A colour escape, copied eight bytes at a time.
struct escape {
  char bytes[8] = {};
  std::size_t size = 0;
};

escape escape_of(std::string_view text) {
  escape e;
  e.size = text.size() < sizeof e.bytes ? text.size() : sizeof e.bytes;
  std::memcpy(e.bytes, text.data(), e.size);
  return e;
}

char* put(char* at, const escape& e) {
  std::memcpy(at, e.bytes, sizeof e.bytes);
  return at + e.size;
}

char* put(char* at, char c) {
  *at = c;
  return at + 1;
}

// A count that only grows, kept in decimal: byte k of `low` is the digit of
// 10^k (the lowest first, so that adding two such words carries as integers
// do), `high` the count / 10^8. A line's jackpot number and spins so far are
// their predecessors' plus 1 and plus the hamari, so they are added digit by
// digit instead of being divided out afresh on every line.
struct running_count {
  std::uint64_t low = 0;
  std::uint32_t high = 0;

  // REQUIRES: value < 10^10.
  void set(std::uint64_t value) {
    high = static_cast<std::uint32_t>(value / 100000000);
    low = __builtin_bswap64(digits::eight_digits(static_cast<std::uint32_t>(value % 100000000)));
  }
  // Adds the digits of `addend` in the same form: each byte's carry (a sum of
  // 10 or more) goes into the next byte, where a bias of 246 a byte turns it
  // into an integer carry. Bytes that did not carry still hold the bias.
  void add(std::uint64_t addend) {
    std::uint64_t sum;
    high += __builtin_add_overflow(low + addend, 0xF6F6F6F6F6F6F6F6ull, &sum);
    low = sum - ((sum >> 7) & 0x0101010101010101ull) * 0xF6;
  }
  // The eight low digits in the order they are written, as characters.
  std::uint64_t low_text() const { return __builtin_bswap64(low) + 0x3030303030303030ull; }
};

// The digits of a value below 10^8 in the order they are written, leading
// zeros made blanks but the last digit kept, as characters.
std::uint64_t blanked_text(std::uint64_t written) {
  const int zeros = std::min(std::countr_zero(written) >> 3, 7);
  const std::uint64_t leading = zeros == 0 ? 0 : ~std::uint64_t{0} >> (64 - 8 * zeros);
  return written + 0x3030303030303030ull - (0x1010101010101010ull & leading);
}

char* put_word(char* at, std::uint64_t bytes, int size) {
  std::memcpy(at, &bytes, 8);
  return at + size;
}

// Numbers below 10^4 in four columns, as "%4lu" writes them: the pairs of
// digits with a leading 0 made a blank ("00" is " 0") and plain ones.
constexpr auto blanked_pairs = [] {
  struct table {
    char pairs[200];
  } t{};
  for (int i = 0; i < 100; ++i) {
    t.pairs[2 * i] = i < 10 ? ' ' : static_cast<char>('0' + i / 10);
    t.pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

// put_fixed2(at, value, 7) for an average of two counts.
char* put_average(char* at, std::uint64_t spins, std::uint64_t jackpots) {
  const double value = average(spins, jackpots);
  if (!(value < 9999.99)) return put_fixed2(at, value, 7);
  const std::uint64_t cents = digits::hundredths(value);
  const auto whole = static_cast<std::uint32_t>(cents / 100);
  const std::uint32_t upper = whole / 100, lower = whole % 100;
  if (upper == 0) {
    std::memcpy(at, "  ", 2);
    std::memcpy(at + 2, blanked_pairs.pairs + 2 * lower, 2);
  } else {
    std::memcpy(at, blanked_pairs.pairs + 2 * upper, 2);
    std::memcpy(at + 2, digits::digit_pairs.pairs + 2 * lower, 2);
  }
  at[4] = '.';
  std::memcpy(at + 5, digits::digit_pairs.pairs + 2 * (cents % 100), 2);
  return at + 7;
}

// format_batch in the list and table styles: the pieces of list_line,
// table_cell and row_end, written straight into the text.
template <bool table, bool numbered, bool info>
std::size_t format_every_jackpot(const palette& colours, const jackpot_batch& batch, char* text,
                                 std::uint32_t* ends) {
  const escape mode_colours[] = {escape_of(colour_of(colours, mode_name::normal)),
                                 escape_of(colour_of(colours, mode_name::low)),
                                 escape_of(colour_of(colours, mode_name::high))};
  const escape reset = escape_of(colours.reset);
  const known_play* plays = batch.plays.data();
  const std::uint32_t origin = plays[0].spins;
  // The list's counts, in decimal, before the batch's first jackpot.
  running_count number, spins_so_far;
  if constexpr (!table) {
    number.set(batch.first_jackpot - 1);
    spins_so_far.set(batch.spins_before);
  }
  char* at = text;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const std::uint64_t jackpots = batch.first_jackpot + i;
    const std::uint64_t hamari = std::uint32_t{plays[i + 1].spins - plays[i].spins};
    const std::uint64_t spins = batch.spins_before + std::uint32_t{plays[i + 1].spins - origin};
    if constexpr (table) {
      at = put(at, mode_colours[static_cast<int>(plays[i].mode)]);
      at = put(put_decimal(at, hamari, 5), reset);
      if (jackpots % cells_per_row == 0) {
        at = put(put(at, ' '), ':');
        at = put(put_decimal(at, jackpots, 8), ' ');
        at = put(put_decimal(at, spins, 10), ' ');
        at = put(put_fixed2(at, average(spins, jackpots), 7), '\n');
      }
    } else {
      // Counts past 10^8 go the general way, which widens their fields.
      if constexpr (numbered) {
        number.add(1);
        at = number.high == 0
                 ? put_word(at, blanked_text(number.low_text() - 0x3030303030303030ull), 8)
                 : put_decimal(at, jackpots, 8);
        at = put(at, ' ');
      }
      at = put(at, mode_colours[static_cast<int>(plays[i].mode)]);
      std::uint64_t hamari_digits;
      if (hamari < 100000) {
        hamari_digits = digits::eight_digits(static_cast<std::uint32_t>(hamari));
        at = put_word(at, blanked_text(hamari_digits) >> 24, 5);
      } else {
        at = put_decimal(at, hamari, 5);
        hamari_digits =
            hamari < 100000000 ? digits::eight_digits(static_cast<std::uint32_t>(hamari)) : 0;
      }
      at = put(at, reset);
      if constexpr (info) {
        if (hamari < 100000000) {
          spins_so_far.add(__builtin_bswap64(hamari_digits));
        } else {
          spins_so_far.set(spins);
        }
        at = put(at, ' ');
        const std::uint32_t high = spins_so_far.high;
        if (high == 0) {
          std::memcpy(at, "  ", 2);
          at = put_word(at + 2, blanked_text(spins_so_far.low_text() - 0x3030303030303030ull), 8);
        } else {
          std::memcpy(at, blanked_pairs.pairs + 2 * high, 2);
          at = put_word(at + 2, spins_so_far.low_text(), 8);
        }
        at = put_average(put(at, ' '), spins, jackpots);
      }
      at = put(at, '\n');
    }
    ends[i] = static_cast<std::uint32_t>(at - text);
  }
  return static_cast<std::size_t>(at - text);
}

}  // namespace

std::size_t format_batch(const report_style& style, const palette& colours,
                         const jackpot_batch& batch, char* text, std::uint32_t* ends) {
  const report_shape shape = shape_of(style);
  if (shape == report_shape::table) {
    return format_every_jackpot<true, false, false>(colours, batch, text, ends);
  }
  if (shape == report_shape::brief) {
    text_line piece;
    char* at = text;
    for (std::size_t i = 0; i < batch.size(); ++i) {
      const jackpot_event event = batch.event(i);
      if (event.jackpots % progress_interval == 0) {
        brief_line(piece, event);
        std::memcpy(at, piece.view().data(), piece.view().size());
        at += piece.view().size();
      }
      ends[i] = static_cast<std::uint32_t>(at - text);
    }
    return static_cast<std::size_t>(at - text);
  }
  if (style.numbered) {
    return style.info ? format_every_jackpot<false, true, true>(colours, batch, text, ends)
                      : format_every_jackpot<false, true, false>(colours, batch, text, ends);
  }
  return style.info ? format_every_jackpot<false, false, true>(colours, batch, text, ends)
                    : format_every_jackpot<false, false, false>(colours, batch, text, ends);
}

std::size_t batch_text_room(const report_style& style, const palette& colours,
                            std::size_t jackpots) {
  // write_decimal and the escapes may store a little past the last piece.
  constexpr std::size_t slack = 32;
  const std::size_t hamari = widest_colour(colours) + count_digits + colours.reset.size();
  const report_shape shape = shape_of(style);
  if (shape == report_shape::table) {
    const std::size_t row = 2 + count_digits + 1 + count_digits + 1 + average_chars + 1;
    return jackpots * hamari + (jackpots / cells_per_row + 1) * row + slack;
  }
  if (shape == report_shape::brief) {
    const std::size_t line = count_digits + 3 + count_digits + 7 + average_chars + 1;
    return (jackpots / progress_interval + 1) * line + slack;
  }
  std::size_t line = hamari + 1;
  if (style.numbered) line += count_digits + 1;
  if (style.info) line += 1 + count_digits + 1 + average_chars;
  return jackpots * line + slack;
}

report::report(const report_style& style, const palette& colours, stream& out)
    : style_(style), colours_(colours), out_(out), shape_(shape_of(style)) {}

void report::begin() {
  if (shape_ != report_shape::table) return;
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
    case report_shape::table:
      table_cell(piece_, colours_, event);
      out_.write(piece_.view());
      if (event.jackpots % cells_per_row == 0) {
        row_end(piece_, event.jackpots, event.spins);
        out_.write(piece_.view());
      }
      break;
    case report_shape::brief:
      if (event.jackpots % progress_interval != 0) break;
      brief_line(piece_, event);
      out_.write(piece_.view());
      break;
    case report_shape::list:
      list_line(piece_, style_, colours_, event);
      out_.write(piece_.view());
      break;
  }
}

void report::end(const counters& final_count) {
  const auto cells_filled = static_cast<int>(final_count.jackpots % cells_per_row);
  if (shape_ == report_shape::table && cells_filled != 0) {
    piece_.clear();
    for (int cell = cells_filled; cell < cells_per_row; ++cell) piece_.text("     ");
    out_.write(piece_.view());
    row_end(piece_, final_count.jackpots, final_count.spins);
    out_.write(piece_.view());
  }
  if (style_.summary) write_summary(final_count);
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
    piece_.fixed2(summary_average(final_count.spins, final_count.jackpots), 7);
  }
  out_.write(piece_.text("\n").view());
  out_.write(piece_.clear().text("最大はまり：").decimal(final_count.max_hamari).text("\n").view());
}

}  // namespace zelka
