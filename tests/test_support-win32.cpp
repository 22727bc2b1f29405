// The tests' own system calls on Windows (the program's are all in src/platform).
#include <windows.h>
// After windows.h.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>

#include <atomic>
#include <filesystem>

#include "test_support.h"

namespace zelka::testing {

namespace {

// The extra unit keeps the buffer size above 0, which would ask for the needed length instead of
// converting. UTF-8 never needs more UTF-16 units than it has bytes. Invalid input makes the call
// return 0, and so gives an empty string.
std::wstring wide(std::string_view text, UINT code_page = CP_UTF8) {
  std::wstring result(text.size() + 1, L'\0');
  int length = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text.data(),
                                   static_cast<int>(text.size()), result.data(),
                                   static_cast<int>(result.size()));
  result.resize(static_cast<std::size_t>(std::max(length, 0)));
  return result;
}

std::string utf8(std::wstring_view text) {
  // Three bytes a unit are enough: a single unit needs at most three, and a surrogate pair needs
  // four for its two.
  std::string result(text.size() * 3 + 1, '\0');
  int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                          static_cast<int>(result.size()), nullptr, nullptr);
  result.resize(static_cast<std::size_t>(std::max(length, 0)));
  return result;
}

// One argument of a command line, quoted as the C library's start-up code
// splits it again.
std::wstring quoted(const std::wstring& argument) {
  // An empty argument needs its quotes, or it would vanish from the command line. Backslashes
  // alone need none, since they are special only before a quote.
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    // Backslashes are held back until the next character shows whether they must be doubled.
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Before a quote, each backslash is doubled and one more escapes the quote itself: a\"b has
    // one, so three are written, giving "a\\\"b". Before other characters they stay as they are.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

// The TRUE lets a child inherit the handle. The sharing flags let stderr_so_far() open the file
// while the child still writes to it.
HANDLE inheritable_file(const std::string& path) {
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  return CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

std::string to_cp932(const std::string& utf8_text) {
  std::wstring text = wide(utf8_text);
  std::string output(text.size() * 2 + 16, '\0');
  BOOL lost = FALSE;
  int length =
      WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()),
                          output.data(), static_cast<int>(output.size()), nullptr, &lost);
  EXPECT_TRUE(length >= 0 && !lost) << "cannot convert: " << utf8_text;
  output.resize(static_cast<std::size_t>(std::max(length, 0)));
  return output;
}

std::string read_file(const std::string& path) {
  // Binary mode keeps the line ends as the program wrote them, so that tests can compare exact
  // bytes.
  int fd = _wopen(wide(path).c_str(), _O_RDONLY | _O_BINARY);
  if (fd < 0) return "";
  std::string bytes = read_all(fd);
  _close(fd);
  return bytes;
}

int anonymous_file() {
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  // GetTempFileNameW, given 0, picks an unused name and creates the file, so the open below needs
  // no _O_CREAT. _O_TEMPORARY then deletes it on closing.
  if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"zt", 0, name) == 0) {
    return -1;
  }
  return _wopen(name, _O_RDWR | _O_TRUNC | _O_TEXT | _O_TEMPORARY | _O_NOINHERIT);
}

std::string read_all(int fd, bool from_start) {
  if (from_start) _lseeki64(fd, 0, SEEK_SET);
  std::string bytes;
  char chunk[65536];
  for (;;) {
    int n = _read(fd, chunk, sizeof chunk);
    if (n <= 0) return bytes;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
}

temp_dir::temp_dir() {
  // The counter is shared by all objects in the process, and the process id keeps test programs
  // running side by side apart. If a folder of that name is left from before, creation fails and
  // the next attempt takes the next number.
  static std::atomic<unsigned> made{0};
  std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path folder = base / ("zelka-test-" + std::to_string(GetCurrentProcessId()) +
                                           "-" + std::to_string(made.fetch_add(1)));
    if (CreateDirectoryW(folder.c_str(), nullptr) != 0) {
      path_ = utf8(folder.generic_wstring());
      return;
    }
  }
  ADD_FAILURE() << "cannot make a temporary folder";
}

temp_dir::~temp_dir() {
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(wide(path_)), ignored);
}

zelka_process::zelka_process(const std::vector<std::string>& args, const std::string& cwd,
                             const std::string& stdout_path, const char* program,
                             const std::vector<std::string>& environment)
    : out_path_(stdout_path.empty() ? capture_.path() + "/stdout" : stdout_path),
      err_path_(capture_.path() + "/stderr"),
      capture_stdout_(stdout_path.empty()) {
  // CreateProcessW takes one string, not a vector, so program and arguments are each quoted and
  // joined by spaces. The child's start-up code splits them again.
  std::wstring command = quoted(wide(program));
  for (const std::string& arg : args) command += L" " + quoted(wide(arg));
  // The inherited environment without NO_COLOR, with `environment`'s entries
  // in place of any of the same name.
  std::wstring block;
  // Ignores case, as Windows does for variable names. The name is passed with its "=", so "PATH="
  // does not match "PATHEXT=...".
  auto starts_with_name = [](std::wstring_view entry, std::wstring_view name) {
    return entry.size() >= name.size() &&
           CompareStringOrdinal(entry.data(), static_cast<int>(name.size()), name.data(),
                                static_cast<int>(name.size()), TRUE) == CSTR_EQUAL;
  };
  auto given = [&](std::wstring_view entry) {
    for (const std::string& variable : environment) {
      if (starts_with_name(entry, wide(variable.substr(0, variable.find('=') + 1)))) return true;
    }
    return false;
  };
  wchar_t* inherited = GetEnvironmentStringsW();
  // The block is a row of null-terminated strings closed by an empty one, so each step skips an
  // entry and its null.
  for (const wchar_t* entry = inherited; *entry != L'\0'; entry += wcslen(entry) + 1) {
    if (!given(entry) && !starts_with_name(entry, L"NO_COLOR="))
      block.append(entry).push_back(L'\0');
  }
  FreeEnvironmentStringsW(inherited);
  for (const std::string& variable : environment) block.append(wide(variable)).push_back(L'\0');
  // The second null in a row is the empty string that ends the block.
  block.push_back(L'\0');

  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = nullptr;
  // Opened here in the parent, so a relative path is taken from the tests' folder and not from
  // cwd.
  start.hStdOutput = inheritable_file(out_path_);
  start.hStdError = inheritable_file(err_path_);
  PROCESS_INFORMATION child{};
  BOOL started =
      CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                     block.data(), wide(cwd).c_str(), &start, &child);
  EXPECT_NE(started, 0) << "cannot start " << program << ": error " << GetLastError();
  // The child has inherited its own handles by now; the parent's copies are closed whether or not
  // it started.
  CloseHandle(start.hStdOutput);
  CloseHandle(start.hStdError);
  if (started != 0) {
    CloseHandle(child.hThread);
    process_ = child.hProcess;
    pid_ = static_cast<int>(child.dwProcessId);
  }
}

zelka_process::~zelka_process() {
  if (process_ != nullptr) {
    // Termination is only requested here. finish() waits until the process has really ended, so
    // its files are closed before capture_ removes their folder.
    TerminateProcess(static_cast<HANDLE>(process_), 255);
    finish();
  }
}

std::string zelka_process::stderr_so_far() const {
  return read_file(err_path_);
}

run_result zelka_process::finish() {
  run_result result;
  if (process_ == nullptr) return result;
  WaitForSingleObject(static_cast<HANDLE>(process_), INFINITE);
  DWORD status = 0;
  // The exit code must be read before the handle is closed. A child ended by an exception shows
  // that code as its status, and signal stays 0.
  GetExitCodeProcess(static_cast<HANDLE>(process_), &status);
  CloseHandle(static_cast<HANDLE>(process_));
  process_ = nullptr;
  pid_ = -1;
  result.status = static_cast<int>(status);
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
  // The temporary lives to the end of this statement, so finish() has read the output before the
  // capture folder goes.
  return zelka_process(args, cwd, stdout_path, ZELKA_BINARY, environment).finish();
}

}  // namespace zelka::testing
