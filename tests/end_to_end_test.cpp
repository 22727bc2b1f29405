// Whole runs of the built program, compared byte for byte with golden files.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace zelka::testing {
namespace {

// Runs the built program in a temporary folder and checks its exit status and the exact bytes it
// leaves on standard output, on standard error and in the log file. One table of cases drives a
// single parameterized test: a row gives the arguments, the environment and the expected files,
// and the test body decides from its null fields what to compare. The tests after the table check
// what a row cannot express, such as a file that must not exist, old contents that must vanish, or
// two runs compared with each other.
struct golden_case {
  const char* name = nullptr;
  // Order matters, since the walk ends at the first file name: in "run.log", "-p" the -p is never
  // read, so that row expects the colour goldens.
  std::vector<std::string> args;
  int status = 0;
  const char* stdout_golden = nullptr;  // null: standard output stays empty
  // Needed in every row: the test reads it without a null check, as even a successful run writes
  // its start-up texts to standard error.
  const char* stderr_golden = nullptr;
  // A row that sets this must set log_golden too.
  const char* log_file = nullptr;  // created in the run's folder
  const char* log_golden = nullptr;
  const char* stdout_path = nullptr;  // a device instead of a captured file
  const char* no_color = nullptr;     // NO_COLOR's value; null: unset
};

// Some rows rest on how the walk reads its values. The seed is cut to 16 bits, so -s65537 plays as
// seed 1; -c without digits reads as 0; and "/data/x.log" counts as an unknown option, which gives
// status 1 and the usage screen. After -l, a -b leaves the table on and adds the summary, hence
// the same golden as -l -t.
const golden_case cases[] = {
    {"table, plain", {"-s1", "-w12", "-l", "-t", "-p"}, 0, "table_plain.out", "start_plain.err"},
    {"table, colour", {"-s1", "-w12", "-l", "-t"}, 0, "table_colour.out", "start_colour.err"},
    {"table into a log file",
     {"-s1", "-w12", "-l", "-t", "run.log", "-p"},
     0,
     nullptr,
     "log_colour.err",
     "run.log",
     "table_colour.out"},
    {"numbered list with totals",
     {"-s1", "-w5", "-m", "-i"},
     0,
     "list_numbered_info.out",
     "start_colour.err"},
    {"plain list", {"-s1", "-w5", "-p"}, 0, "list_plain.out", "start_plain.err"},
    {"brief", {"-s1", "-w1000", "-b", "-p"}, 0, "brief_plain.out", "start_plain.err"},
    {"brief into a log file with progress",
     {"-p", "-s1", "-w2000", "-b", "brief.log"},
     0,
     nullptr,
     "brief_log_plain.err",
     "brief.log",
     "brief_2000_plain.out"},
    {"table and summary from -b after -l",
     {"-s1", "-w12", "-l", "-b", "-p"},
     0,
     "table_plain.out",
     "start_plain.err"},
    {"no jackpot", {"-t", "-n100", "-s1", "-p"}, 0, "no_jackpot.out", "start_plain.err"},
    {"seed plus 2^16, shift rate 0",
     {"-s65537", "-c", "-w3", "-p"},
     0,
     "list_shift_0.out",
     "start_plain_0.err"},
    {"bad option", {"-x"}, 1, nullptr, "usage_colour.err"},
    {"bad option stops the walk before -p", {"-x", "-p"}, 1, nullptr, "usage_colour.err"},
    {"plain usage", {"-p", "/data/x.log"}, 1, nullptr, "usage_plain.err"},
    {"log file cannot be created", {"-p", "no-such-folder/x.log"}, 2, nullptr, "no_log_plain.err"},
    {"log file cannot be created, colour",
     {"no-such-folder/x.log"},
     2,
     nullptr,
     "no_log_colour.err"},
    // NO_COLOR set and not empty is -p: the same bytes everywhere, the log
    // file's included; empty, it changes nothing.
    {.name = "NO_COLOR, table",
     .args = {"-s1", "-w12", "-l", "-t"},
     .stdout_golden = "table_plain.out",
     .stderr_golden = "start_plain.err",
     .no_color = "1"},
    {.name = "NO_COLOR, log file with progress",
     .args = {"-s1", "-w2000", "-b", "brief.log"},
     .stderr_golden = "brief_log_plain.err",
     .log_file = "brief.log",
     .log_golden = "brief_2000_plain.out",
     .no_color = "yes"},
    {.name = "NO_COLOR, bad option",
     .args = {"-x"},
     .status = 1,
     .stderr_golden = "usage_plain.err",
     .no_color = "0"},
    {.name = "NO_COLOR empty, colour",
     .args = {"-s1", "-w12", "-l", "-t"},
     .stdout_golden = "table_colour.out",
     .stderr_golden = "start_colour.err",
     .no_color = ""},
#if !defined(_WIN32)  // no device there fails every write
    {"results cannot be written",
     {"-s1", "-w12", "-l", "-t", "-p"},
     3,
     nullptr,
     "write_failed_plain.err",
     nullptr,
     nullptr,
     "/dev/full"},
    {"standard output closed",
     {"-s1", "-w12", "-l", "-t", "-p"},
     3,
     nullptr,
     "write_failed_plain.err",
     nullptr,
     nullptr,
     closed_stdout},
#endif
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in golden_case's
// namespace; a failure then shows the case's name instead of the struct's raw bytes.
void PrintTo(const golden_case& c, std::ostream* os) {
  *os << c.name;
}

class golden_run : public ::testing::TestWithParam<golden_case> {};

TEST_P(golden_run, matches_its_golden_files) {
  const golden_case& c = GetParam();
  temp_dir folder;
  std::vector<std::string> environment;
  // Tests the pointer, not the text: an empty string still sets the variable, which is what the
  // "NO_COLOR empty" row needs.
  if (c.no_color) environment.push_back(std::string("NO_COLOR=") + c.no_color);
  run_result result =
      run_zelka(c.args, folder.path(), c.stdout_path ? c.stdout_path : "", environment);
  // EXPECT, not ASSERT, so that a wrong status still lets the comparisons below show what the
  // program wrote.
  EXPECT_EQ(result.status, c.status);
  if (!c.stdout_path) {
    EXPECT_EQ(result.out, c.stdout_golden ? golden_bytes(c.stdout_golden) : "");
  }
  EXPECT_EQ(result.err, golden_bytes(c.stderr_golden));
  if (c.log_file) {
    EXPECT_EQ(read_file(folder.path() + "/" + c.log_file), golden_bytes(c.log_golden));
  }
}

INSTANTIATE_TEST_SUITE_P(zelka, golden_run, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<golden_case>& info) {
                           std::string name;
                           for (const char* at = info.param.name; *at; ++at) {
                             // GoogleTest wants test names of letters, digits and underscores,
                             // without duplicates: "table, plain" becomes "table__plain". Two case
                             // names that differ only in punctuation would collide. The cast keeps
                             // a negative char out of isalnum, where it is undefined.
                             name += std::isalnum(static_cast<unsigned char>(*at)) ? *at : '_';
                           }
                           return name;
                         });

// The walk returns at -x before it sees the name, and the program exits before it opens a file.
TEST(end_to_end, a_bad_option_leaves_the_log_file_alone) {
  temp_dir folder;
  run_result result = run_zelka({"-x", "keep.log"}, folder.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_FALSE(std::filesystem::exists(folder.path() + "/keep.log"));
}

TEST(end_to_end, the_log_file_is_truncated) {
  temp_dir folder;
  std::string log = folder.path() + "/old.log";
  {
    // The enclosing block closes this stream before the program opens the same file.
    std::ofstream old(log, std::ios::binary);
    // Far longer than the five jackpots written over it, so without truncation a tail of j's would
    // remain and the comparison would fail.
    old << std::string(100000, 'j');
    ASSERT_TRUE(old.flush());
  }
  run_result result = run_zelka({"-s1", "-w5", "-p", "old.log"}, folder.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(log), golden_bytes("list_plain.out"));
}

#if !defined(_WIN32)  // no device there fails every write
TEST(end_to_end, a_result_stream_that_fails_stops_the_run) {
  // Six bytes a jackpot: the megabyte buffer first goes out, and fails, near
  // jackpot 175000 of 300000; the progress lines show where the run stopped.
  temp_dir folder;
  // A path that starts with "/" would be read as an option.
  ASSERT_EQ(symlink("/dev/full", (folder.path() + "/full.log").c_str()), 0);
  // Opening the link succeeds and only the writes fail, so the run gets past the status 2 of a log
  // file that cannot be opened.
  run_result result = run_zelka({"-s1", "-w300000", "-p", "full.log"}, folder.path());
  EXPECT_EQ(result.status, 3);
  // Captured standard error holds CP932 bytes, so the UTF-8 literal has to be converted before the
  // search.
  const std::string progress = to_cp932("　大当り");
  std::size_t lines = 0;
  for (std::size_t at = result.err.find(progress); at != std::string::npos;
       at = result.err.find(progress, at + 1)) {
    ++lines;
  }
  // The lower bound shows that the run was well under way when the write failed, the upper one
  // that it did not play on to its last jackpot.
  EXPECT_GT(lines, 100u);
  EXPECT_LT(lines, 200u);
  EXPECT_TRUE(result.err.ends_with(to_cp932("結果の書き込みに失敗しました.\n")));
}
#endif

TEST(end_to_end, the_clock_seed_repeats_within_a_second) {
#ifdef ZELKA_UNDER_EMULATOR
  GTEST_SKIP() << "a program takes most of a second to start under the emulator";
#endif
  // Two runs with the default seed, started together, almost always share a second.
  temp_dir folder;
  run_result first = run_zelka({"-p", "-n20000"}, folder.path());
  run_result second = run_zelka({"-p", "-n20000"}, folder.path());
  run_result third = run_zelka({"-p", "-n20000"}, folder.path());
  EXPECT_EQ(first.status, 0);
  // One tick of the clock may fall between two of the runs: with start seconds 10, 11, 11 the
  // first pair differs and the second still matches.
  EXPECT_TRUE(first.out == second.out || second.out == third.out);
}

}  // namespace
}  // namespace zelka::testing
