// zelka-stats' command line: its refusals, and each command's help.
#include <gtest/gtest.h>

#include <algorithm>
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

TEST(stats_command_line, each_help_has_an_example_that_runs_its_units_and_the_manual) {
  for (std::string command : {"", "run", "seeds", "audit", "theory", "loop"}) {
    temp_dir folder;
    std::vector<std::string> args = {"--help"};
    if (!command.empty()) args.insert(args.begin(), command);
    testing::run_result help = run_zelka_stats(args, folder.path());
    ASSERT_EQ(help.status, 0) << command;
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
    for (const char* unit : {"spins", "percent", "jackpots"}) {
      EXPECT_NE(help.out.find(unit), std::string::npos) << command << ": " << unit;
    }
    // The line after "Example:" is a command line of this command that runs.
    std::size_t at = help.out.find("Example:\n  zelka-stats " + command);
    ASSERT_NE(at, std::string::npos) << help.out;
    at += std::string("Example:\n  zelka-stats ").size();
    std::istringstream example(help.out.substr(at, help.out.find('\n', at) - at));
    std::vector<std::string> example_args;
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
  const limits_case cases[] = {
      {{"run", "-n200000", "-w3000"}, 200000, 3000},
      {{"run", "-w3000", "-n200000"}, 200000, 3000},
      {{"run", "-w3000"}, 0xFFFFFFFF, 3000},
      {{"seeds", "-n0", "-w10"}, 0, 10},
  };
  for (const limits_case& c : cases) {
    const std::vector<char*> argv = testing::argv_of("zelka-stats", c.args);
    const stats_parse parsed =
        parse_stats_command_line(static_cast<int>(argv.size() - 1), argv.data());
    ASSERT_LT(parsed.status, 0) << parsed.message;
    EXPECT_EQ(parsed.options.machine.spin_limit, c.spins) << c.args[1];
    EXPECT_EQ(parsed.options.machine.jackpot_limit, c.jackpots) << c.args[1];
  }
}

}  // namespace
}  // namespace zelka
