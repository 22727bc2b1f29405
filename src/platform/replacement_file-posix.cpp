#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/interrupts.h"
#include "platform/replacement_file.h"

namespace zelka {

namespace {

// Returns `path` with its symbolic links followed to the file they end at,
// which need not exist; empty, with errno set, for a loop of links.
std::string final_target(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    std::string link(static_cast<std::size_t>(PATH_MAX), '\0');
    const ssize_t length = readlink(path.c_str(), link.data(), link.size());
    if (length < 0) return path;
    link.resize(static_cast<std::size_t>(length));
    if (link.front() == '/') {
      path = link;
    } else {
      const std::size_t slash = path.rfind('/');
      path = slash == std::string::npos ? link : path.substr(0, slash + 1) + link;
    }
  }
  errno = ELOOP;
  return "";
}

}  // namespace

// Text and bytes are the same on POSIX.
replacement_file::replacement_file(std::string path, bool binary)
    : path_(std::move(path)), binary_(binary) {
  if (path_ == "-") {
    fd_ = standard_output;
    return;
  }
  struct stat status {};
  const bool exists = stat(path_.c_str(), &status) == 0;
  struct stat out {};
  if (exists && fstat(standard_output, &out) == 0 && out.st_dev == status.st_dev &&
      out.st_ino == status.st_ino) {
    // Standard output itself (/dev/stdout, or the file it goes to): written
    // through it, so that its other bytes keep their place.
    fd_ = standard_output;
    return;
  }
  if (exists && !S_ISREG(status.st_mode)) {
    // A device, a FIFO, a socket: renaming would put a file in its place.
    fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    own_fd_ = fd_ >= 0;
    if (fd_ < 0) fail();
    return;
  }
  target_ = final_target(path_);
  if (target_.empty()) {
    fail();
    return;
  }
  // Refused as a shell refuses it: the target must be writable by this user.
  if (exists && access(target_.c_str(), W_OK) != 0) {
    fail();
    return;
  }
  partial_ = target_ + ".partial-XXXXXX";
  fd_ = mkostemp(partial_.data(), O_CLOEXEC);
  if (fd_ < 0) {
    partial_.clear();
    fail();
    return;
  }
  own_fd_ = true;
  forget_ticket_ = remove_at_interrupt(partial_.c_str());
  if (exists) {
    // The owner first: a change of owner may clear the set-user-ID bits.
    if (fchown(fd_, status.st_uid, status.st_gid) != 0) {
      [[maybe_unused]] int group_only = fchown(fd_, static_cast<uid_t>(-1), status.st_gid);
    }
    fchmod(fd_, status.st_mode & 07777);
  } else {
    // mkostemp makes the file private; a new target gets the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd_, 0666 & ~mask);
  }
}

replacement_file::~replacement_file() {
  if (own_fd_ && fd_ >= 0) close(fd_);
  if (!committed_ && !partial_.empty()) unlink(partial_.c_str());
  forget_at_interrupt(forget_ticket_);
}

bool replacement_file::commit() {
  if (!write_out()) return false;
  if (!own_fd_) return true;
  // The new file's bytes are on the disk before its name replaces the old one.
  if (!partial_.empty() && fsync(fd_) != 0) return fail();
  const int fd = fd_;
  fd_ = -1;
  if (!close_file(fd)) return fail();
  if (partial_.empty()) return true;
  if (rename(partial_.c_str(), target_.c_str()) != 0) return fail();
  committed_ = true;
  return true;
}

}  // namespace zelka
