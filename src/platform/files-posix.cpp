#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/files.h"
#include "platform/interrupts.h"

namespace zelka {

namespace {

// Waits until `fd` takes more bytes, for at most `milliseconds` (-1: no end).
// Returns 1 when it does, 0 when the time ran out or a signal came, -1 when
// the descriptor cannot be waited for. (select rather than poll: glibc checks
// its descriptor sets.)
int wait_for_room(int fd, int milliseconds) {
  if (fd >= FD_SETSIZE) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds < 0 ? 10 : milliseconds));
    return 1;
  }
  fd_set writable;
  FD_ZERO(&writable);
  FD_SET(fd, &writable);
  timeval wait{milliseconds / 1000, milliseconds % 1000 * 1000};
  const int ready = select(fd + 1, nullptr, &writable, nullptr, milliseconds < 0 ? nullptr : &wait);
  if (ready < 0) return errno == EINTR ? 0 : -1;
  return ready > 0 ? 1 : 0;
}

// The bytes a pipe surely takes now without waiting: its size less what it
// holds, less a page that a partly read buffer may still take up; -1 when
// that cannot be told.
long pipe_room(int fd) {
#ifdef F_GETPIPE_SZ
  const int size = fcntl(fd, F_GETPIPE_SZ);
  int unread = 0;
  if (size > 0 && ioctl(fd, FIONREAD, &unread) == 0) return size - unread - 4096;
#else
  (void)fd;
#endif
  return -1;
}

// The longest start of `bytes` within `most` that ends on a line end, or 0.
std::size_t whole_lines(std::string_view bytes, std::size_t most) {
  return bytes.substr(0, most).rfind('\n') + 1;  // npos + 1 is 0
}

// Writes `bytes` into a file or a terminal, which take a write at once; only
// an interrupt cuts it short. A file that fails takes back a part line.
bool write_at_once(int fd, std::string_view bytes, bool file) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n >= 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR && interrupting_signal() == 0) continue;
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && interrupting_signal() == 0 &&
        wait_for_room(fd, 100) >= 0) {
      continue;
    }
    const int failure = errno;
    if (const std::size_t part = done - whole_lines(bytes, done); file && part > 0) {
      const off_t end = lseek(fd, 0, SEEK_CUR);
      if (end >= static_cast<off_t>(part)) {
        [[maybe_unused]] int cut = ftruncate(fd, end - static_cast<off_t>(part));
        lseek(fd, end - static_cast<off_t>(part), SEEK_SET);
      }
    }
    errno = failure;
    return false;
  }
  return true;
}

// Writes `bytes` into a socket without waiting in the write: the wait is a
// while at a time, so that an interrupt is seen however the reader stalls.
bool write_to_socket(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT);
    if (n >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    if (interrupting_signal() != 0) return false;
    if (wait_for_room(fd, 100) < 0) return false;
  }
  return true;
}

}  // namespace

void settle_outputs() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number is this one, the lower ones being open.
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0 && null != fd) ::close(null);
  }
  signal(SIGXFSZ, SIG_IGN);
}

int create_for_writing(const char* path) {
  return ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_for_room(fd, -1) >= 0) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool write_lines(int fd, std::string_view bytes) {
  struct stat status {};
  const bool known = fstat(fd, &status) == 0;
  if (known && S_ISSOCK(status.st_mode)) return write_to_socket(fd, bytes);
  if (!known || !S_ISFIFO(status.st_mode)) {
    return write_at_once(fd, bytes, known && S_ISREG(status.st_mode));
  }
  while (!bytes.empty()) {
    // What surely fits goes in one write, which does not wait.
    const long room = pipe_room(fd);
    std::size_t take = room > 0 ? whole_lines(bytes, static_cast<std::size_t>(room)) : 0;
    if (take == 0) {
      // No room for a line: wait for a free page, a while at a time, then write
      // at most PIPE_BUF bytes, which the pipe takes whole or not at all.
      if (interrupting_signal() != 0) return false;
      const int ready = wait_for_room(fd, 100);
      if (ready < 0) return false;
      if (ready == 0) continue;
      take = whole_lines(bytes, PIPE_BUF);
      // A line longer than that goes in pieces.
      if (take == 0) take = std::min<std::size_t>(bytes.size(), PIPE_BUF);
    }
    ssize_t n = ::write(fd, bytes.data(), take);
    if (n < 0) {
      if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return false;
      continue;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void widen_pipe(int fd, std::size_t bytes) {
#ifdef F_SETPIPE_SZ
  struct stat about;
  if (::fstat(fd, &about) != 0 || !S_ISFIFO(about.st_mode)) return;
  // Above the system's limit (/proc/sys/fs/pipe-max-size) the call fails and
  // the buffer stays as it was, which only costs speed.
  (void)::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(bytes));
#else
  (void)fd;
  (void)bytes;
#endif
}

bool close_file(int fd) {
  // After EINTR the descriptor is closed all the same on Linux.
  return ::close(fd) == 0 || errno == EINTR;
}

std::string last_error_text() {
  return std::strerror(errno);
}

}  // namespace zelka
