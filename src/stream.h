// The platform layer for the two streams: `out` (results) and `console` (messages).
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace zelka {

// One output stream over a file descriptor. Every write() is one formatted write:
// on a terminal it reaches the screen when write() returns; on a file or a pipe it
// is collected in a large buffer, unless the stream was made unbuffered.
// A stream never throws; the first failed system write makes failed() true and
// every later write a no-op.
class stream {
 public:
  enum class buffering { automatic, unbuffered };

  // REQUIRES: fd is open for writing (a closed descriptor only makes writes fail).
  explicit stream(int fd, buffering mode = buffering::automatic);
  ~stream();
  stream(const stream&) = delete;
  stream& operator=(const stream&) = delete;

  void write(std::string_view piece);

  // Writes out what the buffer holds. Returns false when any write has failed.
  bool flush();

  // Flushes, then closes the descriptor. Returns false when any write or the close failed.
  bool close();

  bool failed() const { return failed_; }
  bool is_terminal() const { return terminal_; }

 private:
  void write_through(std::string_view bytes);

  int fd_;
  bool terminal_;
  bool buffered_;
  bool failed_ = false;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
};

}  // namespace zelka
