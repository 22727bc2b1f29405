// zelka-stats as a whole: every refusal and failure is one line on standard
// error and status 2, and leaves no file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "stats/program.h"
#include "test_support.h"

namespace zelka {
namespace {

using testing::run_zelka_stats;
using testing::temp_dir;

TEST(stats_program, refuses_what_it_cannot_do_with_one_line_and_status_2) {
  struct error_case {
    std::vector<std::string> args;
    const char* says;
    std::vector<std::string> environment = {};
  };
  const error_case cases[] = {
    // An unknown command is named, with the commands there are; the pointer
    // to the help is the named command's own.
    {{}, "a command is required; the commands are run, seeds, audit, "},
    {{"play"}, "unknown command play; the commands are run, seeds, audit, "},
    {{"play", "-n5"}, "unknown command play;"},
    {{"run", "--bogus"}, "see zelka-stats run --help"},
    // The arguments not expected, in their order.
    {{"audit", "-n", "5"}, ": unexpected arguments: -n 5; see zelka-stats audit --help"},
    {{"theory", "--plot", "x.svg", "y"}, ": unexpected arguments: --plot x.svg y;"},
    // A name is shown with what a terminal would not show as it is escaped.
    {{"run", "-w10", "--plot", "a\nb\x1b[31m\t.txt"}, ": a\\nb\\e[31m\\t.txt"},
#if !defined(_WIN32)  // its command line is UTF-16: every name there is text
    {{"run", "-w10", "--hamari", "no-such-folder/x\xff\xc2\x9b\xe6\x97\xa5.csv"},
     "cannot write no-such-folder/x\\xff\\xc2\\x9b\xe6\x97\xa5.csv: "},
#endif
    {{"run", "-c101"}, "shift-rate"},
    {{"run", "-n", "4294967296"}, "spins"},
    {{"run", "--bogus"}, "bogus"},
    {{"run", "--format", "xml"}, "xml"},
    {{"run", "-w10", "--hamari", "no-such-folder/h.csv"}, "no-such-folder/h.csv"},
    {{"run", "-w10", "--plot", "chart.txt"}, "chart.txt"},
    {{"run", "-w10", "--plot", "chart.svg"},
#if defined(_WIN32)
     "gnuplot.info",
#else
     "gnuplot-nox",
#endif
     {"PATH=/nonexistent"}},
    {{"audit"}, "ZELKA_SCAN=avx-512: no scan variant", {"ZELKA_SCAN=avx-512"}},
    {{"seeds", "-s5"}, "-s"},
    {{"seeds", "-c101"}, "shift-rate"},
    {{"seeds", "-n10", "--plot", "chart.txt"}, "chart.txt"},
    {{"audit", "-n10"}, "-n"},
    {{"audit", "--format", "xml"}, "xml"},
    {{"audit", "--plot", "no-such-folder/chart.svg"}, "no-such-folder"},
  };
  for (const error_case& c : cases) {
    temp_dir folder;
    testing::run_result result = run_zelka_stats(c.args, folder.path(), c.environment);
    std::string shown = c.args.empty() ? "(none)" : c.args.back();
    EXPECT_EQ(result.status, 2) << shown;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    // Written whole or not at all: nothing is left behind.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << shown;
  }
}

// A failure nobody foresaw, from deep in a command, is still the program's one
// line and status 2, not an abort.
TEST(stats_program, an_unexpected_exception_is_one_line_and_status_2) {
  struct thrown_case {
    std::function<stats_status()> work;
    const char* line;
  };
  const thrown_case cases[] = {
      {[]() -> stats_status { throw std::runtime_error("a fault\nand its second line"); },
       "zelka-stats: a fault\\nand its second line\n"},
      {[]() -> stats_status { throw std::logic_error(""); },
       "zelka-stats: an unexpected failure\n"},
      {[]() -> stats_status { throw std::bad_alloc(); }, "zelka-stats: out of memory\n"},
      {[] { return stats_status::failed("cannot write x"); }, "zelka-stats: cannot write x\n"},
  };
  for (const thrown_case& c : cases) {
    const int error = testing::anonymous_file();
    EXPECT_EQ(exit_status_of(c.work, error), 2) << c.line;
    EXPECT_EQ(testing::read_all(error, /*from_start=*/true), c.line);
    close_file(error);
  }
  const int error = testing::anonymous_file();
  EXPECT_EQ(exit_status_of([] { return stats_status(); }, error), 0);
  EXPECT_EQ(testing::read_all(error, /*from_start=*/true), "");
  close_file(error);
}

}  // namespace
}  // namespace zelka
