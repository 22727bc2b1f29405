// Platform: terminals, and the conversion of the program's text for them.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace zelka {

bool is_terminal(int fd);

// Converts the program's Shift_JIS (CP932) text, one piece at a time, to the
// character set of the locale (LC_CTYPE), which a terminal shows.
class terminal_converter {
 public:
  // Returns a converter to the locale's character set, or null when the locale
  // is Shift_JIS already or the conversion cannot be opened.
  static std::unique_ptr<terminal_converter> for_locale();

  ~terminal_converter();
  terminal_converter(const terminal_converter&) = delete;
  terminal_converter& operator=(const terminal_converter&) = delete;

  // Returns the converted piece, or `piece` itself when it cannot be
  // converted. The view lasts until the next call.
  std::string_view convert(std::string_view piece);

 private:
  explicit terminal_converter(void* descriptor) : descriptor_(descriptor) {}

  void* descriptor_;  // the platform's conversion descriptor
  std::string converted_;
};

}  // namespace zelka
