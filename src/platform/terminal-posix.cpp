#include <iconv.h>
#include <langinfo.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>

#include "platform/terminal.h"

namespace zelka {

namespace {

bool is_shift_jis(const char* charset) {
  for (const char* name : {"SHIFT_JIS", "SHIFT-JIS", "SJIS", "CP932", "WINDOWS-31J", "MS_KANJI"}) {
    if (strcasecmp(charset, name) == 0) return true;
  }
  return false;
}

}  // namespace

bool is_terminal(int fd) {
  return isatty(fd) == 1;
}

std::unique_ptr<terminal_converter> terminal_converter::for_locale() {
  const char* charset = nl_langinfo(CODESET);
  if (charset == nullptr || *charset == '\0' || is_shift_jis(charset)) return nullptr;
  iconv_t descriptor = iconv_open(charset, "CP932");
  if (descriptor == reinterpret_cast<iconv_t>(-1)) return nullptr;
  return std::unique_ptr<terminal_converter>(new terminal_converter(descriptor));
}

terminal_converter::~terminal_converter() {
  iconv_close(static_cast<iconv_t>(descriptor_));
}

std::string_view terminal_converter::convert(std::string_view piece) {
  auto descriptor = static_cast<iconv_t>(descriptor_);
  // A CP932 character becomes at most four bytes in UTF-8; a larger set
  // only costs a retry with more room.
  for (std::size_t room = piece.size() * 4 + 16;; room *= 2) {
    iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
    converted_.resize(room);
    char* in = const_cast<char*>(piece.data());
    std::size_t in_left = piece.size();
    char* out = converted_.data();
    std::size_t out_left = room;
    if (iconv(descriptor, &in, &in_left, &out, &out_left) != static_cast<std::size_t>(-1) &&
        iconv(descriptor, nullptr, nullptr, &out, &out_left) != static_cast<std::size_t>(-1)) {
      return {converted_.data(), room - out_left};
    }
    if (errno != E2BIG) return piece;
  }
}

}  // namespace zelka
