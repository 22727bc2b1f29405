/*
 * Recognises terminals and writes CP932 text to them in the locale's character set. The
 * constructor opens one iconv descriptor, which write_text reuses for each piece and the
 * destructor closes; while converter_ is null, text goes out as it came.
 */
#include <iconv.h>
#include <langinfo.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"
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

terminal_writer::terminal_writer(int fd) : fd_(fd) {
  // Reads the locale in force at this moment, so setlocale must have run before a writer is made.
  const char* charset = nl_langinfo(CODESET);
  if (charset == nullptr || *charset == '\0' || is_shift_jis(charset)) return;
  iconv_t descriptor = iconv_open(charset, "CP932");
  if (descriptor != reinterpret_cast<iconv_t>(-1)) converter_ = descriptor;
}

terminal_writer::~terminal_writer() {
  if (converter_ != nullptr) iconv_close(static_cast<iconv_t>(converter_));
}

bool terminal_writer::write_text(std::string_view cp932) {
  if (converter_ == nullptr) return write_all(fd_, cp932);
  auto descriptor = static_cast<iconv_t>(converter_);
  // A CP932 character becomes at most four bytes in UTF-8; a larger set
  // only costs a retry with more room.
  for (std::size_t room = cp932.size() * 4 + 16;; room *= 2) {
    // Back to the initial shift state, since a failed attempt may have stopped partway through the
    // text.
    iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
    converted_.resize(room);
    char* in = const_cast<char*>(cp932.data());
    std::size_t in_left = cp932.size();
    char* out = converted_.data();
    std::size_t out_left = room;
    // The second call adds the closing shift sequence that a stateful set such as ISO-2022-JP
    // needs.
    if (iconv(descriptor, &in, &in_left, &out, &out_left) != static_cast<std::size_t>(-1) &&
        iconv(descriptor, nullptr, nullptr, &out, &out_left) != static_cast<std::size_t>(-1)) {
      return write_all(fd_, {converted_.data(), room - out_left});
    }
    // Nothing has been written yet, so the unconverted piece goes out once and whole.
    if (errno != E2BIG) return write_all(fd_, cp932);
  }
}

bool terminal_writer::write_verbatim(std::string_view bytes) {
  return write_all(fd_, bytes);
}

}  // namespace zelka
