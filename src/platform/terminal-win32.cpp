#include <io.h>

#include "platform/terminal.h"
#include "platform/windows_text.h"

namespace zelka {

namespace {

HANDLE handle_of(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// Returns `text` without its escape sequences: ESC, '[', parameters, and a
// final byte from '@' to '~'. ESC is never the second byte of a Shift_JIS
// character.
std::string_view without_escapes(std::string_view text, std::string& room) {
  if (text.find('\x1b') == std::string_view::npos) return text;
  room.clear();
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '\x1b') {
      room.push_back(text[at]);
      continue;
    }
    if (at + 1 < text.size() && text[at + 1] == '[') ++at;
    while (at + 1 < text.size() && (text[at + 1] < '@' || text[at + 1] > '~')) ++at;
    ++at;  // the final byte
  }
  return room;
}

bool write_console(HANDLE console, std::wstring_view text) {
  while (!text.empty()) {
    DWORD written = 0;
    const auto piece = static_cast<DWORD>(std::min<std::size_t>(text.size(), 16384));
    if (WriteConsoleW(console, text.data(), piece, &written, nullptr) == 0 || written == 0) {
      return false;
    }
    text.remove_prefix(written);
  }
  return true;
}

}  // namespace

// msvcrt's isatty() also takes the NUL device, and answers 64, not 1: a console
// is what GetConsoleMode() takes.
bool is_terminal(int fd) {
  DWORD mode = 0;
  return GetConsoleMode(handle_of(fd), &mode) != 0;
}

terminal_writer::terminal_writer(int fd) : fd_(fd) {
  DWORD mode = 0;
  GetConsoleMode(handle_of(fd), &mode);
  mode_before_ = mode;
  escapes_shown_ = (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
                   SetConsoleMode(handle_of(fd), mode | ENABLE_PROCESSED_OUTPUT |
                                                     ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

terminal_writer::~terminal_writer() {
  SetConsoleMode(handle_of(fd_), mode_before_);
}

bool terminal_writer::write_text(std::string_view cp932) {
  const std::string_view shown = escapes_shown_ ? cp932 : without_escapes(cp932, converted_);
  return write_console(handle_of(fd_), widened(shown, 932));
}

bool terminal_writer::write_verbatim(std::string_view bytes) {
  return write_console(handle_of(fd_), widened(bytes));
}

}  // namespace zelka
