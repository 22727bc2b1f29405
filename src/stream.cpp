#include "stream.h"

#include <iconv.h>
#include <langinfo.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace zelka {

namespace {
// Large enough that a long run into a file or a pipe costs few system calls.
constexpr std::size_t buffer_size = 1 << 20;
bool is_shift_jis(const char* charset) {
  for (const char* name : {"SHIFT_JIS", "SHIFT-JIS", "SJIS", "CP932", "WINDOWS-31J", "MS_KANJI"}) {
    if (strcasecmp(charset, name) == 0) return true;
  }
  return false;
}

}  // namespace

// Converts one piece at a time from CP932 to the terminal's character set.
class terminal_converter {
 public:
  // Returns a converter to the locale's character set, or null when the locale
  // is Shift_JIS already or the conversion cannot be opened.
  static std::unique_ptr<terminal_converter> for_locale() {
    const char* charset = nl_langinfo(CODESET);
    if (charset == nullptr || *charset == '\0' || is_shift_jis(charset)) return nullptr;
    iconv_t descriptor = iconv_open(charset, "CP932");
    if (descriptor == reinterpret_cast<iconv_t>(-1)) return nullptr;
    return std::unique_ptr<terminal_converter>(new terminal_converter(descriptor));
  }

  ~terminal_converter() { iconv_close(descriptor_); }

  // Returns the converted piece, or `piece` itself when it cannot be converted.
  std::string_view convert(std::string_view piece) {
    // A CP932 character becomes at most four bytes in UTF-8; a larger set
    // only costs a retry with more room.
    for (std::size_t room = piece.size() * 4 + 16;; room *= 2) {
      iconv(descriptor_, nullptr, nullptr, nullptr, nullptr);
      converted_.resize(room);
      char* in = const_cast<char*>(piece.data());
      std::size_t in_left = piece.size();
      char* out = converted_.data();
      std::size_t out_left = room;
      if (iconv(descriptor_, &in, &in_left, &out, &out_left) != static_cast<std::size_t>(-1) &&
          iconv(descriptor_, nullptr, nullptr, &out, &out_left) != static_cast<std::size_t>(-1)) {
        return {converted_.data(), room - out_left};
      }
      if (errno != E2BIG) return piece;
    }
  }

 private:
  explicit terminal_converter(iconv_t descriptor) : descriptor_(descriptor) {}

  iconv_t descriptor_;
  std::string converted_;
};

stream::stream(int fd, buffering mode)
    : fd_(fd), terminal_(isatty(fd) == 1), buffered_(mode == buffering::automatic && !terminal_) {
  if (buffered_) buffer_ = std::make_unique<char[]>(buffer_size);
  if (terminal_) converter_ = terminal_converter::for_locale();
}

stream::~stream() {
  flush();
}

void stream::write(std::string_view piece) {
  if (failed_) return;
  if (!buffered_) {
    write_through(converter_ ? converter_->convert(piece) : piece);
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
