#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "platform/interrupts.h"
#include "platform/replacement_file.h"

namespace zelka {

namespace {

constexpr std::string_view partial_suffix = ".partial-XXXXXX";
// The new file's name when the target's name leaves no room for the suffix.
constexpr std::string_view short_partial = "zelka.partial-XXXXXX";
constexpr const char* access_list = "system.posix_acl_access";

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

// Makes a new file named `name` (its X's made unique) in `folder`; returns
// its descriptor, or -1.
int make_unique_file(int folder, std::string& name, mode_t mode) {
  static constexpr char letters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const std::size_t at = name.size() - 6;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  unsigned long long mix = static_cast<unsigned long long>(now.tv_nsec) ^
                           (static_cast<unsigned long long>(getpid()) << 32);
  for (int attempt = 0; attempt < 100; ++attempt) {
    mix = mix * 6364136223846793005ull + 1442695040888963407ull;
    unsigned long long bits = mix >> 16;
    for (std::size_t i = 0; i < 6; ++i, bits /= 62) name[at + i] = letters[bits % 62];
    const int fd = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Gives the new file `fd` the extended attributes of the file at `path`, its
// access control list among them, which replace any the folder's default
// list gave it. Returns false when one cannot be read or set.
bool copy_attributes(const char* path, int fd) {
  ssize_t size = listxattr(path, nullptr, 0);
  if (size < 0) return errno == ENOTSUP;
  std::vector<char> names(static_cast<std::size_t>(size));
  size = listxattr(path, names.data(), names.size());
  if (size < 0) return false;
  names.resize(static_cast<std::size_t>(size));
  bool has_access_list = false;
  std::vector<char> value;
  for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
    const char* name = names.data() + at;
    has_access_list = has_access_list || std::strcmp(name, access_list) == 0;
    const ssize_t length = getxattr(path, name, nullptr, 0);
    if (length < 0) return false;
    value.resize(static_cast<std::size_t>(length));
    if (getxattr(path, name, value.data(), value.size()) != length ||
        fsetxattr(fd, name, value.data(), value.size(), 0) != 0) {
      return false;
    }
  }
  return has_access_list || fremovexattr(fd, access_list) == 0 || errno == ENODATA ||
         errno == ENOTSUP;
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
    identity_ = std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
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
  // The new file is made and renamed in the target's folder, held open, so
  // that no path longer than the target's is ever needed.
  const std::size_t slash = target_.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : target_.substr(0, slash);
  name_ = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  folder_ = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder_ < 0) {
    fail();
    return;
  }
  if (name_.empty()) {
    errno = EISDIR;
    fail();
    return;
  }
  // One name in one folder; another hard link is another name.
  if (struct stat place{}; fstat(folder_, &place) == 0) {
    identity_ = std::to_string(place.st_dev) + ":" + std::to_string(place.st_ino) + "/" + name_;
  }
  // Refused as a shell refuses it: the target must be writable by this user.
  if (exists && faccessat(folder_, name_.c_str(), W_OK, 0) != 0) {
    fail();
    return;
  }
  partial_ = name_.size() + partial_suffix.size() <= NAME_MAX ? name_ + std::string(partial_suffix)
                                                              : std::string(short_partial);
  // A new target is made as any new file is (a replaced one's mode follows).
  fd_ = make_unique_file(folder_, partial_, exists ? 0600 : 0666);
  if (fd_ < 0) {
    partial_.clear();
    fail();
    return;
  }
  own_fd_ = true;
  forget_ticket_ = remove_at_interrupt(folder_, partial_.c_str());
  if (!exists) return;
  // The owner first: a change of owner may clear the set-user-ID bits.
  if (fchown(fd_, status.st_uid, status.st_gid) != 0) {
    [[maybe_unused]] int group_only = fchown(fd_, static_cast<uid_t>(-1), status.st_gid);
  }
  if (!copy_attributes(target_.c_str(), fd_) || fchmod(fd_, status.st_mode & 07777) != 0) {
    // Written in place rather than with less protection than the old file had.
    close(fd_);
    unlinkat(folder_, partial_.c_str(), 0);
    forget_at_interrupt(forget_ticket_);
    forget_ticket_ = -1;
    partial_.clear();
    fd_ = openat(folder_, name_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    own_fd_ = fd_ >= 0;
    if (fd_ < 0) fail();
  }
}

replacement_file::~replacement_file() {
  if (own_fd_ && fd_ >= 0) close(fd_);
  if (!committed_ && !partial_.empty()) unlinkat(folder_, partial_.c_str(), 0);
  forget_at_interrupt(forget_ticket_);
  if (folder_ >= 0) close(folder_);
}

bool replacement_file::finish() {
  if (!write_out()) return false;
  if (!own_fd_) return true;
  // The new file's bytes are on the disk before its name replaces the old one.
  if (!partial_.empty() && fsync(fd_) != 0) return fail();
  const int fd = fd_;
  fd_ = -1;
  own_fd_ = false;
  return close_file(fd) || fail();
}

bool replacement_file::replace() {
  if (partial_.empty() || committed_) return true;
  if (renameat(folder_, partial_.c_str(), folder_, name_.c_str()) != 0) return fail();
  committed_ = true;
  return true;
}

bool replacement_file::same_target(const replacement_file& other) const {
  return !identity_.empty() && identity_ == other.identity_;
}

}  // namespace zelka
