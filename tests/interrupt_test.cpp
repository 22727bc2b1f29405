// Runs of the built program interrupted by a real signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace zelka::testing {
namespace {

// Waits until the running program has shown `lines` progress lines, one every
// 1000 jackpots, so that its results have gone out in part.
void wait_for_progress(const zelka_process& run, std::size_t lines) {
  const std::string progress = to_cp932("大当り");
  for (int tries = 0; tries < 20000; ++tries) {
    std::string err = run.stderr_so_far();
    std::size_t seen = 0;
    for (std::size_t at = err.find(progress); at != std::string::npos;
         at = err.find(progress, at + 1)) {
      ++seen;
    }
    if (seen >= lines) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ADD_FAILURE() << "no progress";
}

// Waits until process `pid` has stopped: state T in /proc/PID/stat.
void wait_until_stopped(int pid) {
  for (int tries = 0; tries < 20000; ++tries) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    std::size_t state = stat.rfind(')');  // the name in parentheses may hold blanks
    if (state != std::string::npos && state + 2 < stat.size() && stat[state + 2] == 'T') return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ADD_FAILURE() << "the program did not stop";
}

std::size_t count_lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(interrupts, a_signal_ends_the_run_after_its_last_whole_line) {
  struct interrupt_case {
    const char* name;
    int signal;
    std::vector<std::string> options;  // before the log file name
    // The options of the run that writes exactly the results kept, with -w
    // and the count of jackpots they show after them.
    std::vector<std::string> same_as;
    std::size_t jackpots_per_line;
    std::size_t header_lines;
    // Progress lines to wait for: by then over a megabyte of results has gone
    // out, mid-line.
    std::size_t progress;
    const char* notice;  // the console's last line
  };
  const interrupt_case cases[] = {
      {"numbered list, SIGINT",
       SIGINT,
       {"-s1", "-n0", "-m", "-i", "-p"},
       {"-s1", "-m", "-i", "-p"},
       1,
       0,
       50,
       "中断しました.\n"},
      {"table, SIGTERM",
       SIGTERM,
       {"-s1", "-n0", "-l", "-t", "-p"},
       {"-s1", "-l", "-p"},
       10,
       2,
       150,
       "中断しました.\n"},
      {"coloured list, SIGHUP",
       SIGHUP,
       {"-s1", "-n0", "-m"},
       {"-s1", "-m"},
       1,
       0,
       100,
       "\x1b[31m中断しました.\x1b[0m\n"},
  };
  for (const interrupt_case& c : cases) {
    temp_dir folder;
    std::vector<std::string> args = c.options;
    args.push_back("run.log");
    zelka_process run(args, folder.path());
    wait_for_progress(run, c.progress);
    kill(run.pid(), c.signal);
    run_result result = run.finish();
    EXPECT_EQ(result.status, 128 + c.signal) << c.name;
    EXPECT_TRUE(result.err.ends_with(to_cp932(c.notice))) << c.name;
    EXPECT_EQ(result.err.find(to_cp932("終了しました")), std::string::npos) << c.name;

    std::string kept = read_file(folder.path() + "/run.log");
    ASSERT_GT(kept.size(), 1u << 20) << c.name;
    ASSERT_EQ(kept.back(), '\n') << c.name;
    std::vector<std::string> same = c.same_as;
    same.push_back("-w" +
                   std::to_string((count_lines(kept) - c.header_lines) * c.jackpots_per_line));
    same.push_back("whole.log");
    EXPECT_EQ(run_zelka(same, folder.path()).status, 0) << c.name;
    EXPECT_TRUE(kept == read_file(folder.path() + "/whole.log")) << c.name;
  }
}

TEST(interrupts, a_second_signal_ends_the_process_at_once) {
  temp_dir folder;
  zelka_process run({"-s1", "-n0", "-p", "run.log"}, folder.path());
  wait_for_progress(run, 1);
  // Stopped, the program gets both at once when it goes on: the first is
  // caught, the second meets the default action.
  kill(run.pid(), SIGSTOP);
  wait_until_stopped(run.pid());
  kill(run.pid(), SIGINT);
  kill(run.pid(), SIGTERM);
  kill(run.pid(), SIGCONT);
  run_result result = run.finish();
  EXPECT_EQ(result.signal, SIGTERM) << "status " << result.status;
}

}  // namespace
}  // namespace zelka::testing
