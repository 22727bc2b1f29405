/*
 * Compares the exact bytes a report writes in its table, list, brief and summary forms with
 * literal text. captured_report feeds jackpots to a report that writes through a stream into an
 * anonymous file, then flushes and reads that file back; it keeps running counters so that end()
 * can pass totals matching the jackpots played. Japanese text is converted to CP932 before it is
 * compared. The last test takes the report itself as the yardstick for format_batch, which formats
 * a whole batch into memory.
 */
#include "reports.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/files.h"
#include "stream.h"
#include "test_support.h"

namespace zelka {
namespace {

using testing::to_cp932;

// A report writing into memory, read back as the bytes of the result stream.
class captured_report {
 public:
  explicit captured_report(report_style config, bool plain = true)
      : config_(config),
        colours_(make_palette(plain)),
        fd_(testing::anonymous_file()),
        out_(fd_),
        styles_(config_, colours_, out_) {}
  ~captured_report() { out_.close(); }

  report& styles() { return styles_; }

  // Plays jackpots with these hamari, in the normal mode's colour.
  void jackpots(std::initializer_list<std::uint64_t> hamari) {
    // The event carries the running total of spins: hamari 146 and 328 become jackpot 1 at 146
    // spins and jackpot 2 at 474.
    for (std::uint64_t h : hamari) {
      count_.spins += h;
      ++count_.jackpots;
      if (h > count_.max_hamari) count_.max_hamari = h;
      styles_.jackpot({count_.jackpots, h, count_.spins, mode_name::normal});
    }
  }
  void end() { styles_.end(count_); }
  // Takes totals that need not match the jackpots played, for the summary tests.
  void end(const counters& final_count) { styles_.end(final_count); }

  std::string bytes() {
    // Text may still sit in the stream's buffer, so without the flush the file could be short of
    // the last jackpots.
    out_.flush();
    return testing::read_all(fd_, /*from_start=*/true);
  }

 private:
  // Members are built in the order declared here, whatever the constructor's list says: out_ needs
  // fd_, and styles_ needs config_, colours_ and out_, so fd_ and out_ must stay above styles_.
  report_style config_;
  palette colours_;
  int fd_;
  stream out_;
  report styles_;
  counters count_;
};

report_style table_style() {
  report_style config;
  config.table = true;
  return config;
}

// The columns line up in CP932 bytes, where a kanji takes two and a half-width kana one: 平均ﾊﾏﾘ is
// 4 + 3 = 7 bytes, the width of the seven = signs below it.
const char* const table_header =
    "    1    2    3    4    5    6    7    8    9   10  大当り数   試行回数 平均ﾊﾏﾘ\n"
    "----+----+----+----+----+----+----+----+----+----+ :=======+==========+=======+\n";

// The first ten hamari add up to 4804, an average of 480.40. The last row holds two cells, so
// end() fills the other eight with 40 blanks to bring its totals under the same columns: 5423 / 12
// = 451.92.
TEST(table_style, pads_the_last_row_and_closes_full_rows) {
  captured_report run(table_style());
  run.styles().begin();
  run.jackpots({146, 328, 32, 22, 384, 160, 2752, 869, 90, 21, 205, 414});
  run.end();
  EXPECT_EQ(
      run.bytes(),
      to_cp932(
          std::string(table_header) +
          "  146  328   32   22  384  160 2752  869   90   21 :      10       4804  480.40\n"
          "  205  414                                         :      12       5423  451.92\n"));
}

// The tenth jackpot has already closed its row, so end() has nothing left to pad. Without begin()
// there is no header, and with begin() but no jackpots there is nothing else.
TEST(table_style, a_full_last_row_and_an_empty_run_write_no_padded_row) {
  captured_report full(table_style());
  full.jackpots({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  full.end();
  EXPECT_EQ(full.bytes(),
            "    1    2    3    4    5    6    7    8    9   10 :      10         55    5.50\n");

  captured_report empty(table_style());
  empty.styles().begin();
  empty.end();
  EXPECT_EQ(empty.bytes(), to_cp932(table_header));
}

// The escape codes wrap the cell with its padding, so the five visible characters keep their
// column. The row stays open, as it has one cell and end() is not called.
TEST(table_style, cells_keep_their_colours) {
  captured_report run(table_style(), /*plain=*/false);
  run.styles().jackpot({1, 146, 146, mode_name::low});
  EXPECT_EQ(run.bytes(), "\x1b[31m  146\x1b[0m");
}

// The average is the spins so far over the jackpot's number: 474 / 2 = 237.00 on the second line.
TEST(list_style, shapes_each_line_by_number_and_info) {
  struct list_case {
    bool numbered, info;
    const char* expected;
  };
  const list_case cases[] = {
      {false, false, "  146\n  328\n"},
      {true, false, "       1   146\n       2   328\n"},
      {false, true, "  146        146  146.00\n  328        474  237.00\n"},
      {true, true, "       1   146        146  146.00\n       2   328        474  237.00\n"},
  };
  for (const auto& c : cases) {
    report_style config;
    config.numbered = c.numbered;
    config.info = c.info;
    captured_report run(config);
    run.jackpots({146, 328});
    run.end();
    EXPECT_EQ(run.bytes(), c.expected);
  }
}

// The 32 in the escape code is the colour for the high mode; the hamari of 32 stands after it. The
// average is 506 / 3 = 168.67.
TEST(list_style, colours_only_the_hamari) {
  report_style config;
  config.numbered = config.info = true;
  captured_report run(config, /*plain=*/false);
  run.styles().jackpot({3, 32, 506, mode_name::high});
  EXPECT_EQ(run.bytes(), "       3 \x1b[32m   32\x1b[0m        506  168.67\n");
}

TEST(brief_style, writes_a_line_every_1000_jackpots_only) {
  report_style config;
  config.brief = true;
  captured_report run(config);
  for (std::uint64_t n = 1; n <= 2500; ++n) {
    // The brief lines use only the totals, so the constant hamari of 100 shows nowhere. At n =
    // 1000 the spins are 273000 + 250 = 273250, or 273.25 a jackpot; the 500 jackpots after the
    // 2000th give no line.
    run.styles().jackpot({n, 100, n * 273 + n / 4, mode_name::normal});
  }
  EXPECT_EQ(run.bytes(),
            "      1000 /     273250 = 1 /  273.25\n"
            "      2000 /     546500 = 1 /  273.25\n");
}

// The float nearest to 247.005 is about 247.005005 and rounds up to 247.01, while the nearest
// double lies just below 247.005 and rounds down to 247.00. Changing the precision of either
// average changes the output.
TEST(summary, reports_totals_with_a_single_precision_average) {
  report_style config;
  config.summary = true;
  config.table = true;
  captured_report run(config);
  // 49401 / 200 = 247.005: a table row shows 247.00, the summary 247.01.
  for (std::uint64_t n = 1; n <= 199; ++n)
    run.styles().jackpot({n, 247, n * 247, mode_name::normal});
  run.styles().jackpot({200, 248, 49401, mode_name::normal});
  // The maximum of 2752 is larger than any hamari played here, which shows that the summary prints
  // the counters it is given.
  run.end({49401, 200, 0, 2752});
  const std::string tail = to_cp932(
      "  247  247  247  247  247  247  247  247  247  248 :     200      49401  247.00\n"
      "\n"
      "　総回転数：49401\n"
      "大当り回数：200\n"
      "平均はまり： 247.01\n"
      "最大はまり：2752\n");
  std::string bytes = run.bytes();
  // Were the output shorter than the tail, the unsigned subtraction below would wrap and substr
  // would throw.
  ASSERT_GE(bytes.size(), tail.size());
  EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail);
}

// Dividing by zero jackpots is avoided: dashes take the place of the number, padded to the same
// seven characters as " 247.01".
TEST(summary, without_a_jackpot_shows_no_average) {
  report_style config;
  config.summary = true;
  captured_report run(config);
  run.end({100, 0, 0, 0});
  EXPECT_EQ(run.bytes(), to_cp932("\n"
                                  "　総回転数：100\n"
                                  "大当り回数：0\n"
                                  "平均はまり：    ---\n"
                                  "最大はまり：0\n"));
}

// Cut to 32 bits, the spins would print as 0, and as a signed 32-bit number the maximum would be
// -1294967296.
TEST(summary, prints_true_counts_past_2_31) {
  report_style config;
  config.summary = true;
  captured_report run(config);
  run.end({std::uint64_t{1} << 32, 17389000, 0, 3000000000ull});
  EXPECT_EQ(run.bytes(), to_cp932("\n"
                                  "　総回転数：4294967296\n"
                                  "大当り回数：17389000\n"
                                  "平均はまり： 246.99\n"
                                  "最大はまり：3000000000\n"));
}

TEST(format_batch, writes_what_the_report_writes_jackpot_by_jackpot) {
  // Batches starting anywhere in a table row and around the 1000th jackpot,
  // with numbers wider than their columns: the text, and where each jackpot's
  // text ends, are what report::jackpot writes one jackpot at a time.
  struct style_case {
    const char* name;
    report_style style;
  };
  report_style numbered, info, both, table, brief;
  numbered.numbered = true;
  info.info = true;
  both.numbered = both.info = true;
  table.table = true;
  brief.brief = true;
  const style_case styles[] = {{"list", {}},   {"numbered", numbered}, {"info", info},
                               {"both", both}, {"table", table},       {"brief", brief}};
  struct batch_case {
    std::uint64_t first_jackpot, spins_before;
    std::uint32_t hamari_scale;
  };
  const batch_case batches[] = {
      {1, 0, 900},
      {7, 1234, 300},
      {991, 250000, 30},
      {99999990, 4294900000ull, 1},
      {123456781, 3999999999ull, 40000},
      {4294967200ull, 0, 2},
      // Counts crossing 10^7 jackpots and 10^8 and 10^9 spins, averages of
      // 10^4 and more, hamari of 10^5 and 10^8 and more.
      {9999980, 99990000, 30},
      {5, 999990000, 60},
      {2, 0, 3000},
      {1, 0, 10000000},
  };
  // The standard fixes the output of mt19937 for a given seed, so a failure comes back with the
  // same batches on the next run.
  std::mt19937 numbers(9);
  for (const style_case& style : styles) {
    for (bool plain : {true, false}) {
      const palette colours = make_palette(plain);
      for (const batch_case& b : batches) {
        // Entries hold running totals of spins, so one extra entry goes in front for the first
        // hamari to count from. Its 77 is unrelated to the batch's spins_before.
        std::vector<known_play> plays(1, known_play{0, 77, 0, mode_name::normal});
        for (int i = 0; i < 40; ++i) {
          // Hamari run from 1 to ten times the scale. At the largest scale that is 10^8, and forty
          // of them on top of 77 stay at or below 4000000077, under 2^32.
          const std::uint32_t hamari = 1 + numbers() % (b.hamari_scale * 10);
          plays.push_back(
              {0, plays.back().spins + hamari, 0, static_cast<mode_name>(numbers() % 3)});
        }
        const jackpot_batch batch{plays, b.first_jackpot, b.spins_before};
        // format_batch gets bare pointers, so both buffers need their full size beforehand. The
        // room may exceed the text; only the returned size says how much of it counts.
        std::vector<char> text(batch_text_room(style.style, colours, batch.size()));
        std::vector<std::uint32_t> ends(batch.size());
        const std::size_t size =
            format_batch(style.style, colours, batch, text.data(), ends.data());

        int fd = testing::anonymous_file();
        std::string expected;
        {
          stream out(fd);
          report one_by_one(style.style, colours, out);
          for (std::size_t i = 0; i < batch.size(); ++i) {
            one_by_one.jackpot(batch.event(i));
            // Flushing after each jackpot makes the file's length the end of that jackpot's text.
            // In the brief style the length often stands still: from jackpot 991 it stays 0 for
            // nine jackpots and grows at the tenth, number 1000.
            out.flush();
            expected = testing::read_all(fd, true);
            ASSERT_EQ(ends[i], expected.size())
                << style.name << " from " << b.first_jackpot << ", jackpot " << i;
          }
        }
        // The block above ends the stream's life before its descriptor is closed.
        close_file(fd);
        EXPECT_EQ(std::string(text.data(), size), expected)
            << style.name << (plain ? "" : ", colour") << " from " << b.first_jackpot;
      }
    }
  }
}

}  // namespace
}  // namespace zelka
