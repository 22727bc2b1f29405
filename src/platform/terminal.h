// Platform layer: terminals, and the program's text written to them.
#pragma once

#include <string>
#include <string_view>

namespace zelka {

bool is_terminal(int fd);

// Writes to a terminal what it should show of the program's Shift_JIS (CP932)
// text:
// - On POSIX the text is converted to the locale's character set (LC_CTYPE),
//   unless that is Shift_JIS already, and written in one system write; a piece
//   that cannot be converted is written unchanged.
// - On Windows it is converted to UTF-16 and written to the console, which then
//   shows it whatever its code page. The console's virtual-terminal processing
//   is on while the writer lives and as it was afterwards; where it cannot be
//   switched on (an old console), the escape sequences are left out.
class terminal_writer {
 public:
  // REQUIRES: is_terminal(fd).
  explicit terminal_writer(int fd);
  ~terminal_writer();
  terminal_writer(const terminal_writer&) = delete;
  terminal_writer& operator=(const terminal_writer&) = delete;

  // Writes the program's text. Returns false when the write failed.
  bool write_text(std::string_view cp932);
  // Writes the user's own bytes, such as a file name as typed (UTF-8 on
  // Windows), unconverted where the terminal takes bytes. Returns false when
  // the write failed.
  bool write_verbatim(std::string_view bytes);

 private:
  int fd_;
  void* converter_ = nullptr;  // the platform's conversion state, if any
  // The console's state, which only the Windows writer keeps.
  [[maybe_unused]] unsigned long mode_before_ = 0;
  [[maybe_unused]] bool escapes_shown_ = true;
  std::string converted_;
};

}  // namespace zelka
