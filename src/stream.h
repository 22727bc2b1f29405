// Output layer: the two streams: `out` (results) and `console` (messages).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace zelka {

class terminal_writer;

// One output stream over a file descriptor. Every write() is one formatted write
// of the program's Shift_JIS (CP932) text:
// - On a terminal it reaches the screen when write() returns, converted as
//   platform/terminal.h says: to the locale's character set (so that a UTF-8
//   terminal shows readable Japanese), or on Windows to the console's UTF-16.
//   A background colour "ESC [4Xm" is drawn as reverse video in that colour,
//   "ESC [7;3Xm", as the consoles the texts were made for drew it, so that a
//   text in the same foreground colour stays readable.
// - On a file or a pipe the bytes are kept exactly (on Windows each line end
//   "\n" becomes "\r\n", as platform/files.h says), collected in a large buffer
//   unless the stream was made unbuffered. A full buffer is written out up to
//   its last line end, so that the stream's bytes always end in a whole line
//   unless the program ends one itself.
// A stream never throws; the first failed system write makes failed() true and
// every later write a no-op.
// The conversion follows LC_CTYPE: the program sets it from the environment
// (setlocale(LC_CTYPE, "")) before it makes its streams.
class stream {
 public:
  enum class buffering { automatic, unbuffered };
  // What a write does once an interrupt has come: goes on as usual, or, for
  // results, stops where it would wait for a stalled reader (the bytes out
  // then end on a line end, as platform/files.h's write_lines says).
  enum class on_interrupt { write_on, stop_waiting };

  // REQUIRES: fd is open for writing (a closed descriptor only makes writes fail).
  // Short of memory for its buffer, a stream takes a smaller one.
  explicit stream(int fd, buffering mode = buffering::automatic,
                  on_interrupt interrupts = on_interrupt::write_on);
  ~stream();
  stream(const stream&) = delete;
  stream& operator=(const stream&) = delete;

  void write(std::string_view piece);

  // Writes pieces of `text` back to back, as write() for each in turn would:
  // piece i runs from ends[i - 1] (`start` for the first) to ends[i], and the
  // same system writes go out, so that a failure falls on the same piece. The
  // pieces that fit in the buffer are copied in one go. Returns the pieces
  // written: all of them unless the stream failed, else up to the one whose
  // write failed, that one included.
  // REQUIRES: start <= ends[0] <= ends[1] <= ...
  std::size_t write_pieces(const char* text, std::uint32_t start,
                           std::span<const std::uint32_t> ends);

  // Writes bytes that are not the program's text but the user's own, such as a
  // file name as typed: on a terminal they are neither converted nor changed.
  void write_verbatim(std::string_view bytes);

  // Drops what the buffer holds after its last line end: a line that will not
  // be finished. Bytes already written out stay; on a terminal, where a line
  // in progress is on the screen already, it is ended there.
  void discard_partial_line();

  // Writes out what the buffer holds. Returns false when any write has failed.
  bool flush();

  // Flushes, then closes the descriptor. Returns false when any write or the close failed.
  bool close();

  bool failed() const { return failed_; }
  bool is_terminal() const { return terminal_; }

 private:
  void write_through(std::string_view bytes);
  void flush_whole_lines();

  int fd_;
  bool terminal_;
  bool buffered_;
  bool stops_waiting_;
  bool line_open_ = false;  // a terminal's: the last byte written was not a line end
  std::size_t capacity_ = 0;
  bool failed_ = false;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  std::unique_ptr<terminal_writer> shown_on_;  // a terminal's: what the screen shows
  std::string shown_;  // a terminal's piece, when its colours differ from the piece written
};

}  // namespace zelka
