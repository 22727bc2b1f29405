#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/files.h"
#include "platform/windows_text.h"

namespace zelka {

// The descriptor is in the C library's text mode, as the standard ones are:
// it writes each "\n" as "\r\n".
int create_for_writing(const char* path) {
  return _wopen(widened(path).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_TEXT | _O_NOINHERIT,
                _S_IREAD | _S_IWRITE);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto piece = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), INT_MAX / 2));
    const int n = _write(fd, bytes.data(), piece);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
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
