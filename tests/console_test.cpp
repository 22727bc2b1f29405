// Runs of the built program on a pseudo-terminal: what a terminal receives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.h"

namespace zelka::testing {
namespace {

struct terminal_run {
  int status = -1;
  std::string screen;  // what the terminal received, from both streams
  std::string piped;   // standard output, when it went to a pipe
};

// Runs the program with both streams on a new terminal (standard output on a pipe
// instead when `stdout_to_pipe`), with LC_ALL set to `locale`, in folder `cwd`.
terminal_run run_on_terminal(const std::vector<std::string>& args, const char* locale,
                             bool stdout_to_pipe = false, const std::string& cwd = ".") {
  termios mode{};
  cfmakeraw(&mode);  // no "\n" to "\r\n" on the way, so the bytes are the program's own
  winsize size{40, 120, 0, 0};
  int pipe_ends[2] = {-1, -1};
  if (stdout_to_pipe) {
    EXPECT_EQ(pipe(pipe_ends), 0);
  }

  std::vector<char*> argv = argv_of(ZELKA_BINARY, args);

  int master = -1;
  pid_t child = forkpty(&master, nullptr, &mode, &size);
  if (child == 0) {
    setenv("LC_ALL", locale, 1);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    if (stdout_to_pipe) {
      dup2(pipe_ends[1], STDOUT_FILENO);
      close(pipe_ends[0]);
      close(pipe_ends[1]);
    }
    execv(ZELKA_BINARY, argv.data());
    _exit(127);
  }
  terminal_run run;
  EXPECT_GT(child, 0);
  if (child < 0) return run;
  if (stdout_to_pipe) close(pipe_ends[1]);
  run.screen = read_all(master);
  if (stdout_to_pipe) {
    run.piped = read_all(pipe_ends[0]);
    close(pipe_ends[0]);
  }
  close(master);
  int wait_status = 0;
  while (waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(wait_status)) run.status = WEXITSTATUS(wait_status);
  return run;
}

bool is_valid_utf8(const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead < 0x80         ? 1
                         : (lead >> 5) == 6  ? 2
                         : (lead >> 4) == 14 ? 3
                         : (lead >> 3) == 30 ? 4
                                             : 0;
    if (length == 0 || at + length > text.size()) return false;
    for (std::size_t i = 1; i < length; ++i) {
      if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return false;
    }
    at += length;
  }
  return true;
}

TEST(terminal, a_utf8_terminal_gets_readable_japanese_with_escapes_intact) {
  terminal_run run = run_on_terminal({"-s1", "-w12", "-l", "-t"}, "C.UTF-8");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(is_valid_utf8(run.screen));
  // Every write reaches the screen as it is made, so the streams interleave in order.
  EXPECT_EQ(run.screen, golden_text("terminal_table_colour.txt"));
}

TEST(terminal, the_usage_screen_is_readable) {
  terminal_run run = run_on_terminal({"-?"}, "C.UTF-8");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.screen, golden_text("terminal_usage_colour.txt"));
}

TEST(terminal, a_pipe_keeps_the_shift_jis_bytes) {
  terminal_run run = run_on_terminal({"-s1", "-w12", "-l", "-t"}, "C.UTF-8", true);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.piped, golden_bytes("table_colour.out"));
  EXPECT_EQ(run.screen, golden_text("terminal_start_colour.txt"));
}

TEST(terminal, a_japanese_log_file_name_is_shown_as_typed) {
  temp_dir folder;
  terminal_run run = run_on_terminal({"-s1", "-w3", "結果.log"}, "C.UTF-8", false, folder.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(is_valid_utf8(run.screen));
  EXPECT_NE(run.screen.find(
                "\x1b[36mログファイル \x1b[7;36m結果.log\x1b[36m に結果を出力します.\x1b[0m\n"),
            std::string::npos)
      << run.screen;
  EXPECT_NE(read_file(folder.path() + "/結果.log").find(to_cp932("\x1b[33m  146\x1b[0m\n")),
            std::string::npos);
}

TEST(terminal, a_text_the_locale_cannot_show_is_written_unchanged) {
  // The C locale's ASCII has no Japanese, so every Japanese piece fails to convert.
  terminal_run run = run_on_terminal({"-s1", "-w12", "-l", "-t"}, "C");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.screen, golden_bytes("terminal_table_colour.txt"));
}

}  // namespace
}  // namespace zelka::testing
