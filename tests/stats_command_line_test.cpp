// zelka-stats' command line: its refusals, and each command's help.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "stats/command_line.h"
#include "test_support.h"

namespace zelka {
namespace {

using testing::has_gnuplot;
using testing::run_zelka_stats;
using testing::temp_dir;

// The options of other commands that `command` does not take.
std::vector<const char*> refused_options(const std::string& command) {
  // Each option listed is checked in two ways: the command's help must not name it, and the
  // command given it must exit with status 2.
  if (command == "run") return {"--lags"};
  if (command == "seeds") return {"-s", "--seed", "--at", "--hamari", "--lags"};
  if (command == "audit")
    return {"-n", "--spins", "-w", "--jackpots", "-s", "--seed", "--at", "--hamari"};
  if (command == "theory") return {"-n", "--spins", "-s", "--seed", "--hamari", "--plot", "--lags"};
  if (command == "loop")
    return {"-n", "--spins", "-w", "--jackpots", "-s", "--seed", "--hamari", "--lags"};
  return {};
}

TEST(stats_command_line, each_help_has_an_example_that_runs_its_units_and_the_manual) {
  // The empty name stands for the program's own help, asked for with --help alone; a named command
  // goes in front, as in run --help.
  for (std::string command : {"", "run", "seeds", "audit", "theory", "loop"}) {
    temp_dir folder;
    std::vector<std::string> args = {"--help"};
    if (!command.empty()) args.insert(args.begin(), command);
    testing::run_result help = run_zelka_stats(args, folder.path());
    ASSERT_EQ(help.status, 0) << command;
    // The search for the example spells its line end as \n, and a carriage return would count
    // towards a line's length.
    help.out = testing::as_lf(help.out);
    EXPECT_NE(help.out.find("man zelka-stats"), std::string::npos) << command;
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_LT(line.size(), 80u) << command << ": " << line;
    }
    if (command.empty()) {
      for (const char* listed :
           {"zelka-stats run ", "zelka-stats seeds", "zelka-stats audit", "zelka-stats theory",
            "zelka-stats loop", "zelka-stats run --help"}) {
        EXPECT_NE(help.out.find(listed), std::string::npos) << listed;
      }
      continue;
    }
    EXPECT_NE(help.out.find("percent"), std::string::npos) << command;
    // A help tells only of the options its command takes: each option it
    // leaves out is refused.
    for (const char* option : refused_options(command)) {
      const std::string name = option;
      for (std::size_t at = help.out.find(name); at != std::string::npos;
           at = help.out.find(name, at + 1)) {
        const char before = at == 0 ? ' ' : help.out[at - 1];
        const char after = at + name.size() < help.out.size() ? help.out[at + name.size()] : ' ';
        // Only a whole option counts: the -s inside zelka-stats follows an a and is passed over,
        // while -n5 is caught by the digit after it.
        EXPECT_FALSE((before == ' ' || before == ',') &&
                     (after == ' ' || after == ',' || after == '=' || std::isdigit(after)))
            << command << "'s help tells of " << name << ":\n"
            << help.out;
      }
      // The 5 gives the option a value, so that a missing one cannot be the cause of status 2.
      std::vector<std::string> refused = {command, name, "5"};
      EXPECT_EQ(run_zelka_stats(refused, folder.path()).status, 2) << command << " " << name;
    }
    // The line after "Example:" is a command line of this command that runs.
    std::size_t at = help.out.find("Example:\n  zelka-stats " + command);
    ASSERT_NE(at, std::string::npos) << help.out;
    // Steps past the program's name but not the command, which so becomes the first of
    // example_args.
    at += std::string("Example:\n  zelka-stats ").size();
    std::istringstream example(help.out.substr(at, help.out.find('\n', at) - at));
    std::vector<std::string> example_args;
    // Splits at white space alone, so an example with a quoted argument would not be read as a
    // shell reads it.
    for (std::string word; example >> word;) example_args.push_back(word);
    if (std::find(example_args.begin(), example_args.end(), "--plot") != example_args.end() &&
        !has_gnuplot()) {
      continue;
    }
    testing::run_result ran = run_zelka_stats(example_args, folder.path());
    EXPECT_EQ(ran.status, 0) << command << ": " << ran.err;
  }
}

TEST(stats_command_line, a_spin_limit_before_a_jackpot_limit_keeps_both) {
  struct limits_case {
    std::vector<std::string> args;
    std::uint32_t spins;
    std::uint32_t jackpots;
  };
  // Either order must give the same two limits. Without -n the spin limit is 0xFFFFFFFF, the
  // largest 32-bit value, while an explicit -n0 stays 0 although a jackpot limit follows it.
  const limits_case cases[] = {
      {{"run", "-n200000", "-w3000"}, 200000, 3000},
      {{"run", "-w3000", "-n200000"}, 200000, 3000},
      {{"run", "-w3000"}, 0xFFFFFFFF, 3000},
      {{"seeds", "-n0", "-w10"}, 0, 10},
  };
  for (const limits_case& c : cases) {
    const std::vector<char*> argv = testing::argv_of("zelka-stats", c.args);
    // The last entry of argv is left out of the count, as main's argc leaves out the closing null
    // pointer.
    const stats_parse parsed =
        parse_stats_command_line(static_cast<int>(argv.size() - 1), argv.data());
    // A status of 0 or more ends the test here, before the options are read.
    ASSERT_LT(parsed.status, 0) << parsed.message;
    EXPECT_EQ(parsed.options.machine.spin_limit, c.spins) << c.args[1];
    EXPECT_EQ(parsed.options.machine.jackpot_limit, c.jackpots) << c.args[1];
  }
}

}  // namespace
}  // namespace zelka
