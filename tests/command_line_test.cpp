/*
 * Pins down how arguments become settings, from the number reader up to the whole walk, and how
 * plain mode empties the colour strings. The tests are mostly tables: each row gives an input and
 * the result it must produce, and a loop runs the rows through the code under test. For whole
 * command lines, outcome_of flattens the parsed result into a walk_outcome, so that a row can
 * state the limits, seed, shift rate, flags and log file at once. Bad options have their own
 * table, because there only the stop and the absence of a log file are checked.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "palette.h"
#include "test_support.h"
#include "zelka.h"

namespace zelka {
namespace {

using testing::walk;

TEST(decimal_value, reads_the_leading_number_the_forgiving_way) {
  struct value_case {
    const char* text;
    std::uint32_t expected;
  };
  // A minus sign negates within 32 bits, so "-1" becomes 0xFFFFFFFF. Only one sign is taken: in
  // "+-3" the second sign is a non-digit and ends the number before it has a digit. 4294967346 is
  // 2^32 + 50 and so wraps to 50.
  const value_case cases[] = {
      {"", 0},
      {"500", 500},
      {"abc", 0},
      {"50.5", 50},
      {" \t 42x", 42},
      {"\n5", 0},  // only blanks and tabs are skipped
      {"+7", 7},
      {"-1", 0xFFFFFFFF},
      {"-", 0},
      {"+-3", 0},
      {"4294967295", 4294967295u},
      {"4294967296", 0},  // wraps in 32 bits
      {"4294967346", 50},
      {"00012", 12},
  };
  for (const auto& c : cases) EXPECT_EQ(decimal_value(c.text), c.expected) << '"' << c.text << '"';
}

TEST(command_line, defaults_without_arguments) {
  command_line line = walk({});
  EXPECT_FALSE(line.bad_option);
  EXPECT_FALSE(line.plain);
  EXPECT_EQ(line.log_file, nullptr);
  // This default holds only while neither limit is given: in the walk table below, -w12 alone
  // lifts the spin limit to the 32-bit maximum.
  EXPECT_EQ(line.config.machine.spin_limit, 100000u);
  EXPECT_EQ(line.config.machine.jackpot_limit, 0xFFFFFFFFu);
  EXPECT_EQ(line.config.seed, 4242u);
  EXPECT_EQ(line.config.machine.shift_rate, 9500);
  const report_style& style = line.config.report;
  EXPECT_FALSE(style.numbered || style.info || style.brief || style.summary || style.table ||
               line.config.to_file);
}

// What a walk leaves in the settings, compactly: the limits, the seed, the shift
// rate, then one letter per flag that is set, in the order m i b t l p.
struct walk_outcome {
  std::uint32_t spin_limit;
  std::uint32_t jackpot_limit;
  std::uint32_t seed;
  // In hundredths of a percent: -c20 gives 2000, and the default 9500 is 95 %.
  int shift_rate;
  std::string flags;
  std::string log_file;
};

// The letters come out in a fixed order whatever the order of the options, so "-l -t" yields "tl".
// A null log file becomes an empty string, which keeps the comparison free of null pointers.
walk_outcome outcome_of(const command_line& line) {
  const report_style& c = line.config.report;
  const machine_limits& machine = line.config.machine;
  std::string flags;
  if (c.numbered) flags += 'm';
  if (c.info) flags += 'i';
  if (c.brief) flags += 'b';
  if (c.summary) flags += 't';
  if (c.table) flags += 'l';
  if (line.plain) flags += 'p';
  return {machine.spin_limit,
          machine.jackpot_limit,
          line.config.seed,
          machine.shift_rate,
          flags,
          line.log_file ? line.log_file : ""};
}

TEST(command_line, walks_options_in_order) {
  constexpr std::uint32_t all = 0xFFFFFFFF;
  struct walk_case {
    std::vector<std::string> args;
    walk_outcome expected;
  };
  // Order matters. -w resets the spin limit, so "-n500 -w10" loses the 500 while "-w10 -n500"
  // keeps both. -l drops -m, and -b switches the summary on as well, hence "bt". One letter is
  // read per argument: "-mi" sets just m. A value must be attached, so in "-n 50" the limit is 0
  // and 50 is the log file. Nothing after the log file counts.
  const walk_case cases[] = {
      {{"-s1", "-w12", "-l", "-t"}, {all, 12, 1, 9500, "tl", ""}},
      {{"-N500"}, {500, all, 4242, 9500, "", ""}},
      {{"-n"}, {0, all, 4242, 9500, "", ""}},
      {{"-n", "50"}, {0, all, 4242, 9500, "", "50"}},
      {{"-w10", "-n500"}, {500, 10, 4242, 9500, "", ""}},
      {{"-n500", "-w10"}, {all, 10, 4242, 9500, "", ""}},
      {{"-w0"}, {all, 0, 4242, 9500, "", ""}},
      {{"x.log", "-t"}, {100000, all, 4242, 9500, "", "x.log"}},
      {{"-t", "x.log", "-b", "y.log"}, {100000, all, 4242, 9500, "t", "x.log"}},
      {{"/t", "/P"}, {100000, all, 4242, 9500, "tp", ""}},
      {{"-mi"}, {100000, all, 4242, 9500, "m", ""}},
      {{"-bt"}, {100000, all, 4242, 9500, "bt", ""}},
      {{"-m", "-i", "-b", "-l"}, {100000, all, 4242, 9500, "tl", ""}},
      {{"-l", "-b"}, {100000, all, 4242, 9500, "btl", ""}},
      {{"-c"}, {100000, all, 4242, 0, "", ""}},
      {{"-c100"}, {100000, all, 4242, 10000, "", ""}},
      {{"-c50.5"}, {100000, all, 4242, 5000, "", ""}},
      {{"-c0"}, {100000, all, 4242, 0, "", ""}},
      {{"-c101"}, {100000, all, 4242, 9500, "", ""}},
      {{"-c-5"}, {100000, all, 4242, 9500, "", ""}},
      {{"-c700"}, {100000, all, 4242, 9500, "", ""}},
      {{"-c20", "-c700"}, {100000, all, 4242, 9500, "", ""}},
      {{"-s-1"}, {100000, all, 0xFFFFFFFF, 9500, "", ""}},
      {{"-S65537"}, {100000, all, 65537, 9500, "", ""}},
      {{"-s 7"}, {100000, all, 7, 9500, "", ""}},
      // Every letter in upper case.
      {{"-P", "-M", "-I", "-T"}, {100000, all, 4242, 9500, "mitp", ""}},
      {{"-B"}, {100000, all, 4242, 9500, "bt", ""}},
      {{"-m", "-L"}, {100000, all, 4242, 9500, "l", ""}},
      {{"-W5", "-N7", "-S9", "-C20"}, {7, 5, 9, 2000, "", ""}},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + ' ';
    command_line line = walk(c.args);
    EXPECT_FALSE(line.bad_option) << shown;
    // Fields are compared one by one, so a failure names the field as well as the arguments in
    // `shown`. A rate above 100 falls back to 9500 even after -c20, and "-c-5" gets there too,
    // since -5 wraps to a huge number.
    walk_outcome got = outcome_of(line);
    EXPECT_EQ(got.spin_limit, c.expected.spin_limit) << shown;
    EXPECT_EQ(got.jackpot_limit, c.expected.jackpot_limit) << shown;
    EXPECT_EQ(got.seed, c.expected.seed) << shown;
    EXPECT_EQ(got.shift_rate, c.expected.shift_rate) << shown;
    EXPECT_EQ(got.flags, c.expected.flags) << shown;
    EXPECT_EQ(got.log_file, c.expected.log_file) << shown;
  }
}

TEST(command_line, stops_at_a_bad_option) {
  // A slash introduces an option just as a dash does, so an absolute path such as /data/x.log is
  // rejected at its first letter instead of being taken as the log file.
  const std::vector<std::string> cases[] = {
      {"-"},
      {"/"},
      {"-x"},
      {"-?"},
      {"-5"},
      {"/usr/x"},
      {"/data/x.log"},
      {"--"},
      {"-\xe3\x81\x82"},
      {"-t", "-x", "-p"},
  };
  for (const auto& args : cases) {
    command_line line = walk(args);
    EXPECT_TRUE(line.bad_option) << args.back();
    EXPECT_EQ(line.log_file, nullptr);
  }
  // The walk stops at -x, so a later -p is never read; an earlier one is.
  EXPECT_FALSE(walk({"-x", "-p"}).plain);
  EXPECT_TRUE(walk({"-p", "-x"}).plain);
}

TEST(palette, plain_mode_empties_every_entry) {
  palette colours = make_palette(false);
  EXPECT_EQ(colours.reset, "\x1b[0m");
  EXPECT_EQ(colours.cyan_back, "\x1b[46m");
  palette plain = make_palette(true);
  // The entries are listed by hand: a colour added to the palette is checked here only once it is
  // added to this list.
  for (std::string_view entry : {plain.reset, plain.red, plain.green, plain.yellow,
                                 plain.yellow_back, plain.magenta, plain.cyan, plain.cyan_back}) {
    EXPECT_TRUE(entry.empty());
  }
}

}  // namespace
}  // namespace zelka
