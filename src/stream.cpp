#include "stream.h"

#include <iconv.h>
#include <langinfo.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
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

// Returns `piece` with every "ESC [4Xm" (X a digit 0 to 7) made "ESC [7;3Xm",
// built in `room` when anything changes.
std::string_view reverse_backgrounds(std::string_view piece, std::string& room) {
  constexpr std::string_view background = "\x1b[4";
  std::size_t at = piece.find(background);
  if (at == std::string_view::npos) return piece;
  room.clear();
  std::size_t copied = 0;
  for (; at != std::string_view::npos; at = piece.find(background, at + 1)) {
    std::size_t digit = at + background.size();
    if (digit + 1 >= piece.size() || piece[digit] < '0' || piece[digit] > '7' ||
        piece[digit + 1] != 'm') {
      continue;
    }
    room.append(piece, copied, at - copied).append("\x1b[7;3").push_back(piece[digit]);
    room.push_back('m');
    copied = digit + 2;
  }
  room.append(piece, copied);
  return room;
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
  if (terminal_) {
    std::string_view shown = converter_ ? converter_->convert(piece) : piece;
    write_through(reverse_backgrounds(shown, shown_));
    return;
  }
  write_verbatim(piece);
}

void stream::write_verbatim(std::string_view bytes) {
  if (failed_) return;
  if (!buffered_) {
    write_through(bytes);
    return;
  }
  if (bytes.size() > buffer_size - used_) {
    flush_whole_lines();
    if (bytes.size() > buffer_size - used_) {
      flush();
      if (bytes.size() > buffer_size) {
        write_through(bytes);
        return;
      }
    }
  }
  std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

std::size_t stream::write_pieces(const char* text, std::uint32_t start,
                                 std::span<const std::uint32_t> ends) {
  std::size_t done = 0;
  std::size_t from = start;
  while (done < ends.size() && !failed_) {
    if (buffered_) {
      // Pieces that end within the buffer's room would each be copied without
      // a system write: copy them all at once.
      const std::size_t room_end = from + (buffer_size - used_);
      auto past =
          std::upper_bound(ends.begin() + static_cast<std::ptrdiff_t>(done), ends.end(), room_end,
                           [](std::size_t most, std::uint32_t end) { return most < end; });
      auto fitting = static_cast<std::size_t>(past - ends.begin());
      if (fitting > done) {
        std::memcpy(buffer_.get() + used_, text + from, ends[fitting - 1] - from);
        used_ += ends[fitting - 1] - from;
        from = ends[fitting - 1];
        done = fitting;
        if (done == ends.size()) break;
      }
    }
    // This piece makes the buffer go out, or nothing is buffered.
    write({text + from, ends[done] - from});
    from = ends[done];
    ++done;
  }
  return done;
}

void stream::flush_whole_lines() {
  // A line end is 0x0A, which is never the second byte of a Shift_JIS character.
  const char* start = buffer_.get();
  const void* last = memrchr(start, '\n', used_);
  if (last == nullptr) return;
  auto whole = static_cast<std::size_t>(static_cast<const char*>(last) - start) + 1;
  write_through({start, whole});
  std::memmove(buffer_.get(), start + whole, used_ - whole);
  used_ -= whole;
}

void stream::discard_partial_line() {
  if (!buffered_) return;
  const void* last = memrchr(buffer_.get(), '\n', used_);
  used_ = last == nullptr
              ? 0
              : static_cast<std::size_t>(static_cast<const char*>(last) - buffer_.get()) + 1;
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
