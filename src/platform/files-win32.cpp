#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/files.h"
#include "platform/windows_text.h"

namespace zelka {

void settle_outputs() {
  for (int fd = 0; fd <= 2; ++fd) {
    // -2: the C library has no handle behind this standard descriptor.
    const intptr_t handle = _get_osfhandle(fd);
    if (handle != -1 && handle != -2) continue;
    const int null = _open("NUL", _O_RDONLY | _O_TEXT);
    if (null < 0) continue;
    if (null != fd) {
      _dup2(null, fd);
      _close(null);
    }
  }
}

// The descriptor is in the C library's text mode, as the standard ones are:
// it writes each "\n" as "\r\n".
int create_for_writing(const char* path) {
  return _wopen(widened(path).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_TEXT | _O_NOINHERIT,
                _S_IREAD | _S_IWRITE);
}

namespace {

bool write_bytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto piece = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), INT_MAX / 2));
    const int n = _write(fd, bytes.data(), piece);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

// A text-mode descriptor gets "\r\n" for each "\n", as the C library writes
// it, but made here in large pieces and written in binary mode: the library
// makes a system call of every few lines.
bool write_all(int fd, std::string_view bytes) {
  const int mode = _setmode(fd, _O_BINARY);
  if (mode == -1 || (mode & _O_TEXT) == 0) return write_bytes(fd, bytes);
  constexpr std::size_t piece = 1 << 16;
  thread_local std::string translated;
  bool written = true;
  while (written && !bytes.empty()) {
    const std::string_view part = bytes.substr(0, piece);
    translated.clear();
    for (std::size_t from = 0; from < part.size();) {
      const std::size_t end = part.find('\n', from);
      if (end == std::string_view::npos) {
        translated.append(part, from);
        break;
      }
      translated.append(part, from, end - from).append("\r\n");
      from = end + 1;
    }
    written = write_bytes(fd, translated);
    bytes.remove_prefix(part.size());
  }
  _setmode(fd, mode);
  return written;
}

// A pipe on Windows takes a write whole or waits; an interrupt there ends
// the run at its next jackpot all the same.
bool write_lines(int fd, std::string_view bytes) {
  return write_all(fd, bytes);
}

void widen_pipe(int, std::size_t) {
  // A Windows pipe's buffer is fixed when the pipe is made.
}

bool close_file(int fd) {
  return _close(fd) == 0;
}

// The C library's calls set errno, the system's set the thread's last error:
// the system's word where it has one.
std::string last_error_text() {
  const DWORD code = GetLastError();
  return code != 0 ? system_message(code) : std::strerror(errno);
}

}  // namespace zelka
