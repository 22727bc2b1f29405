// zelka's outputs under hostile conditions: signals its parent ignored, a
// reader that stops, a signal after the last jackpot, a non-blocking pipe, a
// memory limit, and an engine that finds no memory for its recordings.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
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
// shell's background job; `memory`: an address-space limit in bytes, or 0;
// `folder`: where it runs, if not here.
child start(const std::vector<std::string>& args, int out, std::vector<int> ignored = {},
            rlim_t memory = 0, const char* folder = nullptr) {
  std::vector<char*> argv = argv_of(ZELKA_BINARY, args);
  child c;
  c.pid = fork();
  if (c.pid == 0) {
    for (int s : ignored) signal(s, SIG_IGN);
    if (folder != nullptr && chdir(folder) != 0) _exit(127);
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
    std::size_t read_first = 0;          // bytes the reader takes before it stalls
  };
  const stall_case cases[] = {
      // Formatted by threads of their own while the run goes on.
      {"a long list", {"-s1", "-n0", "-m"}, {"-s1", "-w200000", "-m"}},
      {"a long table", {"-s1", "-n0", "-l"}, {"-s1", "-w200000", "-l"}},
      // Every jackpot played: the last writes wait, after the last jackpot;
      // more than the stream's buffer and the widened pipe hold.
      {"after the last jackpot", {"-s1", "-w60000", "-m"}, {"-s1", "-w60000", "-m"}},
      // A reader that takes part of a page and stalls: the pipe shows room
      // that a write larger than what is free would wait for.
      {"a page read in part", {"-s1", "-n0", "-m"}, {"-s1", "-w200000", "-m"}, 100},
  };
  temp_dir folder;
  for (const stall_case& c : cases) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    child run = start(c.args, ends[1]);
    close(ends[1]);
    ASSERT_TRUE(wait_for_full_pipe(ends[0])) << c.name;
    std::string got(c.read_first, '\0');
    ASSERT_EQ(read(ends[0], got.data(), got.size()), static_cast<ssize_t>(got.size())) << c.name;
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
    got += read_all(ends[0]);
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

// A socket whose reader never reads: no write waits in the system, so that
// the first signal ends the run however the output is formatted.
TEST(signals, the_first_acts_while_a_socket_is_stalled) {
  const std::vector<std::string> styles[] = {{"-s1", "-n0", "-m"}, {"-s1", "-n0", "-l"}};
  for (const std::vector<std::string>& args : styles) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    child run = start(args, ends[1]);
    close(ends[1]);
    // Long enough for the socket's buffers and the stream's to fill.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    kill(run.pid, SIGTERM);
    EXPECT_EQ(wait_for(run, 20), 143) << args[2] << ": the stalled run did not end at the signal";
    end(run);
    close(ends[0]);
  }
}

// Started with a standard descriptor closed: no file takes its number, so the
// log holds only the results and the messages go nowhere else.
TEST(outputs, a_closed_standard_descriptor_takes_no_file) {
  temp_dir folder;
  ASSERT_EQ(run_zelka({"-s1", "-w50", "-m", "-p", "whole.log"}, folder.path()).status, 0);
  const std::string whole = read_file(folder.path() + "/whole.log");
  for (int closed : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    // (A log file's name must not start with "/", the other switch character.)
    const std::vector<std::string> args = {"-s1", "-w50", "-m", "-p", "run.log"};
    std::vector<char*> argv = argv_of(ZELKA_BINARY, args);
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(folder.path().c_str()) != 0) _exit(127);
      const int null = open("/dev/null", O_RDWR);
      for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
      close(null);
      close(closed);
      execv(ZELKA_BINARY, argv.data());
      _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "descriptor " << closed;
    EXPECT_TRUE(read_file(folder.path() + "/run.log") == whole)
        << "descriptor " << closed << ": the log holds more";
  }
}

// Past the file size limit a write fails (it does not end the process): the
// failure's status, and a log of whole lines, the run's own.
TEST(outputs, a_log_past_the_size_limit_ends_on_a_whole_line) {
  temp_dir folder;
  const std::vector<std::string> args = {"-s1", "-n0", "-m", "-p", "run.log"};
  std::vector<char*> argv = argv_of(ZELKA_BINARY, args);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.path().c_str()) != 0) _exit(127);
    const rlimit limit{100001, 100001};  // not on a line end
    setrlimit(RLIMIT_FSIZE, &limit);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    execv(ZELKA_BINARY, argv.data());
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), exit_result_write_failed);
  const std::string kept = read_file(folder.path() + "/run.log");
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept.back(), '\n');
  EXPECT_LE(kept.size(), 100001u);
  const std::string whole = run_zelka({"-s1", "-w20000", "-m", "-p"}, folder.path()).out;
  EXPECT_TRUE(kept == whole.substr(0, kept.size()));
}

// A FIFO's opening waits for a reader: an interrupt there is an interrupt.
TEST(signals, one_while_a_fifo_log_waits_for_its_reader_interrupts) {
  temp_dir folder;
  ASSERT_EQ(mkfifo((folder.path() + "/fifo.log").c_str(), 0600), 0);
  const int null = open("/dev/null", O_WRONLY);
  child run = start({"-s1", "-w10", "fifo.log"}, null, {}, 0, folder.path().c_str());
  close(null);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(run.pid, SIGINT);
  EXPECT_EQ(wait_for(run, 20), 130);
  end(run);
}

#ifdef ZELKA_STATS_BINARY
// zelka-stats on a terminal: its notice clears the progress line it
// interrupts, instead of following it on the same line.
TEST(signals, zelka_stats_interrupted_on_a_terminal_clears_its_progress_line) {
  termios mode{};
  cfmakeraw(&mode);
  winsize size{40, 120, 0, 0};
  std::vector<char*> argv = argv_of(ZELKA_STATS_BINARY, {"audit", "--lags", "65536"});
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, &mode, &size);
  if (pid == 0) {
    // On one CPU, so that the work outlasts its stop below; the results
    // elsewhere: only the progress line and the notice on the terminal.
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) {
      for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &cpus)) continue;
        CPU_ZERO(&cpus);
        CPU_SET(cpu, &cpus);
        sched_setaffinity(0, sizeof cpus, &cpus);
        break;
      }
    }
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    setenv("LC_ALL", "C.UTF-8", 1);
    execv(ZELKA_STATS_BINARY, argv.data());
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  // Held for longer than the line waits to show, then let go on: the line
  // shows at the work's next step.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  kill(pid, SIGSTOP);
  std::this_thread::sleep_for(std::chrono::milliseconds(2200));
  kill(pid, SIGCONT);
  std::string screen;
  char buffer[4096];
  while (screen.find(" left") == std::string::npos) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    screen.append(buffer, static_cast<std::size_t>(n));
  }
  ASSERT_NE(screen.find(" left"), std::string::npos) << "no progress line: " << screen;
  kill(pid, SIGINT);
  screen += read_all(master);
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130);
  const std::size_t at = screen.rfind("zelka-stats: interrupted");
  ASSERT_NE(at, std::string::npos) << screen;
  EXPECT_TRUE(screen.substr(0, at).ends_with("\r\x1b[K"))
      << "the notice follows '"
      << screen.substr(at > 40 ? at - 40 : 0, std::min<std::size_t>(at, 40)) << "'";
}
#endif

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
  // Around 5.8 MB the C++ runtime has no room left for its exceptions; the
  // band is narrow, so it is walked in steps of 16 KiB.
  std::vector<rlim_t> kilobytes;
  for (rlim_t k = 5500; k <= 6400; k += 16) kilobytes.push_back(k);
  for (rlim_t megabytes : {7, 8, 10, 16, 32}) kilobytes.push_back(megabytes << 10);
  for (rlim_t k : kilobytes) {
    int null = open("/dev/null", O_WRONLY);
    // In the folder: an absolute name would be read as options ("/" switches).
    child run = start({"-s1", "-w3000", "-m", "run.log"}, null, {}, k << 10, folder.path().c_str());
    close(null);
    const int status = wait_for(run, 60);
    // 127: too little even to start the program.
    EXPECT_TRUE(status == 0 || status == 2 || status == 127) << k << " KiB: status " << status;
    end(run);
  }
}

// Without memory for its recordings the parallel engine is not made: the run
// plays on one thread, as the reference does.
TEST(engine_choice, short_of_memory_gives_the_single_thread_engine) {
  // A run long enough for the parallel engine, too short to lap.
  const machine_limits limits{
      .spin_limit = 1u << 30, .jackpot_limit = 0xFFFFFFFF, .shift_rate = 9500};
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
