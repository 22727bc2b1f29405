#include "stream.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "platform/files.h"
#include "platform/terminal.h"

namespace zelka {

namespace {
// Large enough that a long run into a file or a pipe costs few system calls;
// the smaller ones where memory is short.
constexpr std::size_t buffer_sizes[] = {1 << 20, 1 << 16, 1 << 12};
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

stream::stream(int fd, buffering mode, on_interrupt interrupts)
    : fd_(fd),
      terminal_(zelka::is_terminal(fd)),
      buffered_(mode == buffering::automatic && !terminal_),
      stops_waiting_(interrupts == on_interrupt::stop_waiting) {
  for (std::size_t size : buffer_sizes) {
    if (!buffered_) break;
    buffer_.reset(new (std::nothrow) char[size]);
    if (buffer_) {
      capacity_ = size;
      break;
    }
  }
  buffered_ = buffered_ && buffer_ != nullptr;
  // A pipe then takes a whole buffer in one write.
  if (buffered_) widen_pipe(fd, capacity_);
  if (terminal_) shown_on_ = std::make_unique<terminal_writer>(fd);
}

stream::~stream() {
  flush();
}

void stream::write(std::string_view piece) {
  if (failed_) return;
  if (terminal_) {
    if (!shown_on_->write_text(reverse_backgrounds(piece, shown_))) failed_ = true;
    if (!piece.empty()) line_open_ = piece.back() != '\n';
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
  if (bytes.size() > capacity_ - used_) {
    flush_whole_lines();
    if (bytes.size() > capacity_ - used_) {
      flush();
      if (bytes.size() > capacity_) {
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
      const std::size_t room_end = from + (capacity_ - used_);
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
  std::size_t last = std::string_view(start, used_).rfind('\n');
  if (last == std::string_view::npos) return;
  std::size_t whole = last + 1;
  write_through({start, whole});
  std::memmove(buffer_.get(), start + whole, used_ - whole);
  used_ -= whole;
}

void stream::discard_partial_line() {
  if (terminal_ && line_open_) write_through("\n");
  if (!buffered_) return;
  std::size_t last = std::string_view(buffer_.get(), used_).rfind('\n');
  used_ = last == std::string_view::npos ? 0 : last + 1;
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
    if (!close_file(fd_)) failed_ = true;
    fd_ = -1;
  }
  return !failed_;
}

void stream::write_through(std::string_view bytes) {
  if (failed_) return;
  if (shown_on_) {
    if (!shown_on_->write_verbatim(bytes)) failed_ = true;
    if (!bytes.empty()) line_open_ = bytes.back() != '\n';
    return;
  }
  if (!(stops_waiting_ ? write_lines(fd_, bytes) : write_all(fd_, bytes))) failed_ = true;
}

}  // namespace zelka
