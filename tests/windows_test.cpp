// What only the Windows build has: consoles, wide-character file names, the
// process's CPUs and files replaced in the Windows way.
#include <windows.h>
// After windows.h.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>

#include <filesystem>
#include <string>

#include "platform/cpus.h"
#include "platform/terminal.h"
#include "test_support.h"

namespace zelka::testing {
namespace {

// msvcrt's isatty() takes the NUL device for a terminal: a run into NUL would
// then convert and colour what nobody sees. Neither NUL nor a file is a console.
TEST(windows, neither_nul_nor_a_file_is_a_console) {
  int nul = _open("NUL", _O_WRONLY);
  ASSERT_GE(nul, 0);
  EXPECT_FALSE(is_terminal(nul));
  _close(nul);
  int file = anonymous_file();
  ASSERT_GE(file, 0);
  EXPECT_FALSE(is_terminal(file));
  _close(file);
}

// The process's affinity bounds the CPUs the program uses.
TEST(windows, the_affinity_mask_bounds_the_cpus) {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  ASSERT_NE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system), 0);
  const int all = affinity_cpus();
  EXPECT_EQ(all, __builtin_popcountll(process));
  if (all < 2) GTEST_SKIP() << "one CPU only";
  const DWORD_PTR lowest_two = process & ~(process & (process - 1));
  const DWORD_PTR two = lowest_two | ((process & ~lowest_two) & ~((process & ~lowest_two) - 1));
  ASSERT_NE(SetProcessAffinityMask(GetCurrentProcess(), two), 0);
  const int bounded = affinity_cpus();
  SetProcessAffinityMask(GetCurrentProcess(), process);
  EXPECT_EQ(bounded, 2);
}

// A log name in scripts no single code page holds: the file gets that name,
// the notice on the console shows it as typed.
TEST(windows, a_log_name_in_any_script_is_the_file_name) {
  temp_dir folder;
  const std::string name = "ログ-λόγος-журнал.log";
  run_result result = run_zelka({"-s1", "-w5", "-p", name}, folder.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(folder.path() + "/" + name), golden_bytes("list_plain.out"));
  EXPECT_NE(result.err.find(name), std::string::npos);
}

#ifdef ZELKA_STATS_BINARY
// A replaced file keeps its attributes; the CSV has Windows line ends; NUL is
// written in place, never replaced.
TEST(windows, a_replaced_file_keeps_its_attributes_and_nul_is_written_in_place) {
  temp_dir folder;
  const std::string csv = folder.path() + "/h.csv";
  {
    run_result first = run_zelka_stats({"run", "-s1", "-w5", "--hamari", "h.csv"}, folder.path());
    ASSERT_EQ(first.status, 0) << first.err;
  }
  const std::wstring wide_csv = std::filesystem::path(csv).wstring();
  ASSERT_NE(SetFileAttributesW(wide_csv.c_str(), FILE_ATTRIBUTE_HIDDEN), 0);
  run_result second = run_zelka_stats({"run", "-s2", "-w5", "--hamari", "h.csv"}, folder.path());
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_NE(GetFileAttributesW(wide_csv.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  const std::string written = read_file(csv);
  EXPECT_TRUE(written.starts_with(with_line_ends("jackpot,mode,hamari,spins\n"))) << written;
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 6);
  EXPECT_EQ(std::count(written.begin(), written.end(), '\r'), 6);

  run_result into_nul = run_zelka_stats({"run", "-s1", "-w5", "--hamari", "NUL"}, folder.path());
  EXPECT_EQ(into_nul.status, 0) << into_nul.err;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                          std::filesystem::directory_iterator()),
            1);
}
#endif

}  // namespace
}  // namespace zelka::testing
