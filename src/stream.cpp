#include "stream.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace zelka {

namespace {
// Large enough that a long run into a file or a pipe costs few system calls.
constexpr std::size_t buffer_size = 1 << 20;
}  // namespace

stream::stream(int fd, buffering mode)
    : fd_(fd),
      terminal_(isatty(fd) == 1),
      buffered_(mode == buffering::automatic && !terminal_) {
  if (buffered_) buffer_ = std::make_unique<char[]>(buffer_size);
}

stream::~stream() { flush(); }

void stream::write(std::string_view piece) {
  if (failed_) return;
  if (!buffered_) {
    write_through(piece);
    return;
  }
  if (piece.size() > buffer_size - used_) {
    flush();
    if (piece.size() > buffer_size) {
      write_through(piece);
      return;
    }
  }
  std::memcpy(buffer_.get() + used_, piece.data(), piece.size());
  used_ += piece.size();
}

bool stream::flush() {
  if (used_ > 0) {
    write_through({buffer_.get(), used_});
    used_ = 0;
  }
  return !failed_;
}

bool stream::close() {
  flush();
  if (fd_ >= 0) {
    if (::close(fd_) != 0 && errno != EINTR) failed_ = true;
    fd_ = -1;
  }
  return !failed_;
}

void stream::write_through(std::string_view bytes) {
  while (!failed_ && !bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      failed_ = true;
    } else {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
}

}  // namespace zelka
