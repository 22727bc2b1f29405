/*
 * Starts the program under test with posix_spawn and collects its exit status and output, next to
 * helpers for CP932 text, temporary folders and descriptors. The child writes to files instead of
 * pipes, so it cannot block on a full pipe while nobody reads. The constructor starts the child;
 * finish() first reaps it and then reads the files back through read_file() and read_all().
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "test_support.h"

extern char** environ;

namespace zelka::testing {

std::string to_cp932(const std::string& utf8) {
  iconv_t converter = iconv_open("CP932", "UTF-8");
  EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1)) << "no UTF-8 to CP932 converter";
  std::string input = utf8;
  // A CP932 character takes at most two bytes, so this is always room enough. One three-byte kana
  // gets 22 bytes, leaves 20 unused in out_left and is cut to 2 below.
  std::string output(utf8.size() * 2 + 16, '\0');
  char* in = input.data();
  std::size_t in_left = input.size();
  char* out = output.data();
  std::size_t out_left = output.size();
  std::size_t done = iconv(converter, &in, &in_left, &out, &out_left);
  EXPECT_NE(done, static_cast<std::size_t>(-1)) << "cannot convert: " << utf8;
  iconv_close(converter);
  output.resize(output.size() - out_left);
  return output;
}

std::string read_file(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string bytes = read_all(fd);
  close(fd);
  return bytes;
}

int anonymous_file() {
  return memfd_create("anonymous", MFD_CLOEXEC);
}

std::string read_all(int fd, bool from_start) {
  if (from_start) lseek(fd, 0, SEEK_SET);
  std::string bytes;
  char chunk[65536];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0) {
      bytes.append(chunk, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      // A signal that interrupts the read is not the end of the data. Any other error returns what
      // was read before it.
      continue;
    } else {
      return bytes;
    }
  }
}

temp_dir::temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zelka-test-XXXXXX").string();
  // mkdtemp writes the name it chose over the X's in place, so pattern then holds the real path.
  char* made = mkdtemp(pattern.data());
  EXPECT_NE(made, nullptr);
  path_ = pattern;
}

temp_dir::~temp_dir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

zelka_process::zelka_process(const std::vector<std::string>& args, const std::string& cwd,
                             const std::string& stdout_path, const char* program,
                             const std::vector<std::string>& environment)
    : out_path_(stdout_path.empty() ? capture_.path() + "/stdout" : stdout_path),
      err_path_(capture_.path() + "/stderr"),
      capture_stdout_(stdout_path.empty()) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The marker is compared as text and never opened as a file. As it is not empty, capture_stdout_
  // is false and finish() does not try to read it.
  if (stdout_path == closed_stdout) {
    posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path_.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // File actions run in the order they were added. With the change of folder last, a relative
  // stdout_path is taken from the tests' own folder, not from cwd.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

  // A UTF-8 locale of its own, whatever the tests run under: a program that
  // converted files and pipes as it converts for terminals would then fail.
  // No NO_COLOR but a given one, whatever the tests run under.
  std::vector<std::string> variables{"LC_ALL=C.UTF-8"};
  variables.insert(variables.end(), environment.begin(), environment.end());
  // The compared prefix includes the "=", so a given "TERM=x" replaces "TERM=..." but leaves
  // "TERMINFO=..." alone. Entries must therefore contain a "=".
  auto replaced = [&](std::string_view entry) {
    for (const std::string& given : environment) {
      if (entry.starts_with(given.substr(0, given.find('=') + 1))) return true;
    }
    return entry.starts_with("LC_") || entry.starts_with("LANG=") || entry.starts_with("NO_COLOR=");
  };
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (!replaced(*variable)) variables.emplace_back(*variable);
  }
  // These pointers lead into variables, which must not grow or change until the child is spawned.
  std::vector<char*> env;
  for (std::string& variable : variables) env.push_back(variable.data());
  env.push_back(nullptr);

  std::vector<char*> argv = argv_of(program, args);
  int spawned = posix_spawn(&pid_, program, &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0);
  // A failed spawn leaves the pid unspecified; -1 turns finish() and the destructor into no-ops.
  if (spawned != 0) pid_ = -1;
}

zelka_process::~zelka_process() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    // Reaps the killed child, so that no zombie is left, before capture_ removes its folder.
    finish();
  }
}

std::string zelka_process::stderr_so_far() const {
  return read_file(err_path_);
}

run_result zelka_process::finish() {
  run_result result;
  if (pid_ <= 0) return result;
  int wait_status = 0;
  while (waitpid(pid_, &wait_status, 0) < 0 && errno == EINTR) {
  }
  // Once reaped, the pid may be given to another process. Clearing it keeps the destructor from
  // killing that one, and makes a second finish() return an empty result with status -1.
  pid_ = -1;
  if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) result.signal = WTERMSIG(wait_status);
  if (capture_stdout_) result.out = read_file(out_path_);
  result.err = read_file(err_path_);
  return result;
}

#ifdef ZELKA_STATS_BINARY
run_result run_zelka_stats(const std::vector<std::string>& args, const std::string& cwd,
                           const std::vector<std::string>& environment) {
  return zelka_process(args, cwd, "", ZELKA_STATS_BINARY, environment).finish();
}
#endif

run_result run_zelka(const std::vector<std::string>& args, const std::string& cwd,
                     const std::string& stdout_path, const std::vector<std::string>& environment) {
  return zelka_process(args, cwd, stdout_path, ZELKA_BINARY, environment).finish();
}

}  // namespace zelka::testing
