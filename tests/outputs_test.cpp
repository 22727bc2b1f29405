// zelka's outputs under hostile conditions: signals its parent ignored, a
// reader that stops, a signal after the last jackpot, a non-blocking pipe, a
// memory limit, and an engine that finds no memory for its recordings.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "engine_choice.h"
#include "fast_engine.h"
#include "parallel_engine.h"
#include "reference_engine.h"
#include "test_support.h"

namespace zelka::testing {
namespace {

struct child {
  pid_t pid = -1;
};

// Starts the program with `args`, its standard output on `out`, standard
// error on /dev/null; `ignored` signals start ignored, as under nohup or in a
// shell's background job; `memory`: an address-space limit in bytes, or 0.
child start(const std::vector<std::string>& args, int out, std::vector<int> ignored = {},
            rlim_t memory = 0) {
  std::vector<char*> argv = argv_of(ZELKA_BINARY, args);
  child c;
  c.pid = fork();
  if (c.pid == 0) {
    for (int s : ignored) signal(s, SIG_IGN);
    if (memory != 0) {
      rlimit limit{memory, memory};
      setrlimit(RLIMIT_AS, &limit);
    }
    int null = open("/dev/null", O_WRONLY);
    dup2(out, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execv(ZELKA_BINARY, argv.data());
    _exit(127);
  }
  return c;
}

// Waits up to `seconds` for the child; its exit status, 128 + the signal
// that ended it, or -1 when it still runs.
int wait_for(const child& c, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    int status = 0;
    pid_t done = waitpid(c.pid, &status, WNOHANG);
    if (done == c.pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (std::chrono::steady_clock::now() > end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void end(const child& c) {
  kill(c.pid, SIGKILL);
  int status = 0;
  waitpid(c.pid, &status, 0);
}

// Waits until the pipe whose read end is `fd` is full but for a page or two
// (the program may widen it first).
bool wait_for_full_pipe(int fd) {
  for (int tries = 0; tries < 4000; ++tries) {
    int unread = 0;
    const int size = fcntl(fd, F_GETPIPE_SZ);
    if (ioctl(fd, FIONREAD, &unread) == 0 && unread >= size - 8192) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST(signals, one_ignored_at_the_start_stays_ignored) {
  const int signals[] = {SIGHUP, SIGINT};
  for (int ignored : signals) {
    // A reader slow enough that the run outlasts the test.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    child run = start({"-s1", "-n0", "-m"}, ends[1], {ignored});
    close(ends[1]);
    std::thread reader([fd = ends[0]] {
      char buffer[4096];
      while (read(fd, buffer, sizeof buffer) > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(run.pid, ignored);
    EXPECT_EQ(wait_for(run, 0.5), -1) << "signal " << ignored << " ended the run";
    kill(run.pid, SIGTERM);
    EXPECT_EQ(wait_for(run, 30), 143) << "signal " << ignored;
    end(run);
    reader.join();
    close(ends[0]);
  }
}

// A reader that stops leaves the run waiting for room in the pipe: a signal
// ends it all the same, at once, and the reader then finds whole lines.
TEST(signals, the_first_acts_while_the_output_is_stalled) {
  struct stall_case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> whole_run;  // a run whose output starts the same way
  };
  const stall_case cases[] = {
      // Formatted by threads of their own while the run goes on.
      {"a long list", {"-s1", "-n0", "-m"}, {"-s1", "-w200000", "-m"}},
      {"a long table", {"-s1", "-n0", "-l"}, {"-s1", "-w200000", "-l"}},
      // Every jackpot played: the last writes wait, after the last jackpot;
      // more than the stream's buffer and the widened pipe hold.
      {"after the last jackpot", {"-s1", "-w60000", "-m"}, {"-s1", "-w60000", "-m"}},
  };
  temp_dir folder;
  for (const stall_case& c : cases) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    child run = start(c.args, ends[1]);
    close(ends[1]);
    ASSERT_TRUE(wait_for_full_pipe(ends[0])) << c.name;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(run.pid, SIGTERM);
    const int status = wait_for(run, 20);
    EXPECT_EQ(status, 143) << c.name << ": the stalled run did not end at the signal";
    if (status < 0) {
      // Reading lets it go on: today's way, for the record of what it did.
      read_all(ends[0]);
      end(run);
      close(ends[0]);
      continue;
    }
    const std::string got = read_all(ends[0]);
    close(ends[0]);
    ASSERT_FALSE(got.empty()) << c.name;
    EXPECT_EQ(got.back(), '\n') << c.name << ": a line cut short";
    const std::string whole = run_zelka(c.whole_run, folder.path()).out;
    EXPECT_EQ(got, whole.substr(0, got.size())) << c.name;
    EXPECT_LT(got.size(), whole.size()) << c.name << ": nothing was dropped";
  }
}

// On a terminal the row in progress is on the screen already: the notice
// starts a line of its own, as it does after a file's whole lines.
TEST(signals, an_interrupted_table_on_a_terminal_ends_its_row_first) {
  for (int trial = 0; trial < 6; ++trial) {
    termios mode{};
    cfmakeraw(&mode);
    winsize size{40, 120, 0, 0};
    std::vector<char*> argv = argv_of(ZELKA_BINARY, {"-s1", "-n0", "-l", "-p"});
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, &mode, &size);
    if (pid == 0) {
      setenv("LC_ALL", "C.UTF-8", 1);
      execv(ZELKA_BINARY, argv.data());
      _exit(127);
    }
    ASSERT_GT(pid, 0);
    // Rows on the screen, then the signal at some point in one of them.
    std::string screen;
    char buffer[4096];
    while (screen.size() < 20000u + 3000u * static_cast<unsigned>(trial)) {
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      screen.append(buffer, static_cast<std::size_t>(n));
    }
    kill(pid, SIGINT);
    screen += read_all(master);
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << "trial " << trial;
    const std::string notice = "中断しました.";
    const std::size_t at = screen.rfind(notice);
    ASSERT_NE(at, std::string::npos) << "trial " << trial;
    // Back over the notice's colour to the byte before it.
    std::size_t before = screen.rfind('\n', at);
    ASSERT_NE(before, std::string::npos);
    std::string between = screen.substr(before + 1, at - before - 1);
    EXPECT_TRUE(between.empty() ||
                between.find_first_not_of("\x1b[0123456789;m") == std::string::npos)
        << "trial " << trial << ": the notice follows '" << between << "'";
  }
}

TEST(outputs, a_non_blocking_pipe_is_waited_for) {
  temp_dir folder;
  const std::vector<std::string> args = {"-s1", "-w20000", "-m"};
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
  child run = start(args, ends[1]);
  close(ends[1]);
  // A slow reader: the pipe fills again and again.
  std::string got;
  char buffer[4096];
  for (;;) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    ssize_t n = read(ends[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  close(ends[0]);
  EXPECT_EQ(wait_for(run, 30), 0);
  EXPECT_EQ(got, run_zelka(args, folder.path()).out);
}

// However little memory there is: the run, or the program's own failure line
// and status 2; never an abort.
TEST(outputs, short_of_memory_the_program_says_so) {
  if (sanitized) GTEST_SKIP() << "a sanitizer's runtime needs more address space than this";
  temp_dir folder;
  for (rlim_t megabytes : {6, 7, 8, 10, 16, 32}) {
    const std::string log = folder.path() + "/run.log";
    int null = open("/dev/null", O_WRONLY);
    child run = start({"-s1", "-w3000", "-m", log}, null, {}, megabytes << 20);
    close(null);
    const int status = wait_for(run, 60);
    EXPECT_TRUE(status == 0 || status == 2) << megabytes << " MB: status " << status;
    end(run);
  }
}

// Without memory for its recordings the parallel engine is not made: the run
// plays on one thread, as the reference does.
TEST(engine_choice, short_of_memory_gives_the_single_thread_engine) {
  // A run long enough for the parallel engine.
  const machine_limits limits{.spin_limit = 0, .jackpot_limit = 0xFFFFFFFF, .shift_rate = 9500};
  random_source rng;
  rng.reseed(7);
  EXPECT_NE(dynamic_cast<parallel_engine*>(make_engine(rng, limits, 4).get()), nullptr);
  failing_allocations_above.store(16 << 10);
  std::unique_ptr<spin_engine> engine = make_engine(rng, limits, 4);
  failing_allocations_above.store(0);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(dynamic_cast<parallel_engine*>(engine.get()), nullptr);
  EXPECT_NE(dynamic_cast<fast_engine*>(engine.get()), nullptr);
}

}  // namespace
}  // namespace zelka::testing
