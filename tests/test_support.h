// Helpers shared by the tests: Shift_JIS conversion, temporary folders, reading
// descriptors, command lines, and running the built program.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "zelka.h"

namespace zelka::testing {

// While not 0, every allocation of more bytes than this fails (std::bad_alloc).
extern std::atomic<std::size_t> failing_allocations_above;

// Returns the CP932 bytes of UTF-8 `text`, converted by the C library's iconv;
// fails the calling test when a character has no CP932 form.
std::string to_cp932(const std::string& utf8);

// Returns a golden file's UTF-8 text with the two-character notations "\e" and
// "\a" read as ESC and BEL.
std::string golden_text(const std::string& name);

// Returns the bytes the program writes for a golden file: its text in CP932,
// with the platform's line ends. One golden file serves every platform.
std::string golden_bytes(const std::string& name);

// Returns `text` with each "\n" made the platform's line end (platform/files.h).
std::string with_line_ends(std::string_view text);

// Returns the program's `text` with the platform's line ends made "\n", for a
// test that reads it line by line; fails the calling test where a line ends
// otherwise.
std::string as_lf(std::string_view text);

std::string read_file(const std::string& path);

// Returns a new file open for reading and writing, gone once closed: in memory
// on Linux. On Windows it is in the C library's text mode, as the program's
// files are, so that read_all() gives its line ends back as "\n".
int anonymous_file();

// Returns what `fd` holds from its offset on: until the end of the file, or the
// first failed read (an empty non-blocking pipe, a terminal whose last user has
// gone). With `from_start`, from offset 0.
std::string read_all(int fd, bool from_start = false);

// Returns the argument vector `program`, then `args`, then a null, pointing into
// `program` and `args`.
std::vector<char*> argv_of(const char* program, const std::vector<std::string>& args);

// Walks `args` (after a program name) with clock seed 4242. A log file name
// points into `args`.
command_line walk(const std::vector<std::string>& args);

// A fresh folder, removed with everything in it when the object goes.
class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct run_result {
  int status = -1;  // the exit status, or -1 when the program did not exit normally
  int signal = 0;   // the signal that ended it, when one did
  std::string out;
  std::string err;
};

// A `stdout_path` for run_zelka: standard output closed.
inline constexpr const char* closed_stdout = "(closed)";

// The built program, running with `args` in folder `cwd`, in the locale
// C.UTF-8 and without an inherited NO_COLOR (the goldens are in colour where
// the run asks for it). Standard output goes to `stdout_path` when it is given (its bytes are
// then not captured), else to a file that is read back. Killed if still running
// when the object goes.
class zelka_process {
 public:
  // `program`: the binary to run; `environment`: "NAME=value" entries that
  // replace the inherited ones.
  zelka_process(const std::vector<std::string>& args, const std::string& cwd,
                const std::string& stdout_path = "", const char* program = ZELKA_BINARY,
                const std::vector<std::string>& environment = {});
  ~zelka_process();
  zelka_process(const zelka_process&) = delete;
  zelka_process& operator=(const zelka_process&) = delete;

  int pid() const { return pid_; }
  std::string stderr_so_far() const;

  // Waits for the program to end.
  run_result finish();

 private:
  temp_dir capture_;
  std::string out_path_;
  std::string err_path_;
  bool capture_stdout_;
  int pid_ = -1;
  void* process_ = nullptr;  // Windows: the child's handle
};

// Whether gnuplot, which draws zelka-stats' charts, is on the PATH.
bool has_gnuplot();

// Runs the built zelka-stats with `args` in folder `cwd`, standard output captured.
run_result run_zelka_stats(const std::vector<std::string>& args, const std::string& cwd,
                           const std::vector<std::string>& environment = {});

// Runs the built program with `args` in folder `cwd`. Standard output goes to
// `stdout_path` when it is given (its bytes are then not captured), else to a
// file that is read back. `environment` as for zelka_process.
run_result run_zelka(const std::vector<std::string>& args, const std::string& cwd,
                     const std::string& stdout_path = "",
                     const std::vector<std::string>& environment = {});

// True in a build under AddressSanitizer or ThreadSanitizer (GCC's or clang's).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool sanitized = true;
#elif defined(__has_feature)
inline constexpr bool sanitized =
    __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
inline constexpr bool sanitized = false;
#endif

}  // namespace zelka::testing
