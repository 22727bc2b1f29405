// The parts of a replacement file that every platform shares: its writes are
// gathered and go out through the platform's write_all.
#include "platform/replacement_file.h"

#include <cstddef>
#include <string_view>

#include "platform/files.h"

namespace zelka {

namespace {

// Writes go out in pieces of this size at least.
constexpr std::size_t write_size = 1 << 20;

}  // namespace

bool replacement_file::fail() {
  if (error_.empty()) error_ = "cannot write " + path_ + ": " + last_error_text();
  return false;
}

bool replacement_file::write_out() {
  if (!error_.empty()) return false;
  const bool written = write_all(fd_, pending_);
  pending_.clear();
  return written || fail();
}

bool replacement_file::write(std::string_view bytes) {
  if (!error_.empty()) return false;
  pending_.append(bytes);
  return pending_.size() < write_size || write_out();
}

}  // namespace zelka
