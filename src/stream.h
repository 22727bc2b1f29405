// The platform layer for the two streams: `out` (results) and `console` (messages).
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace zelka {

class terminal_converter;

// One output stream over a file descriptor. Every write() is one formatted write
// of the program's Shift_JIS (CP932) text:
// - On a terminal it reaches the screen, in one system write, when write()
//   returns. Unless the locale's character set is Shift_JIS, the piece is first
//   converted from CP932 to that character set, so a UTF-8 terminal shows
//   readable Japanese; a piece that cannot be converted is written unchanged.
// - On a file or a pipe the bytes are kept exactly, collected in a large buffer
//   unless the stream was made unbuffered.
// A stream never throws; the first failed system write makes failed() true and
// every later write a no-op.
// The conversion follows LC_CTYPE: the program sets it from the environment
// (setlocale(LC_CTYPE, "")) before it makes its streams.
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
  std::unique_ptr<terminal_converter> converter_;  // null: bytes go out as written
};

}  // namespace zelka
