#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/replacement_file.h"

namespace zelka {

replacement_file::replacement_file(std::string path)
    : path_(std::move(path)), partial_(path_ + ".partial-XXXXXX") {
  int fd = mkstemp(partial_.data());
  if (fd < 0) {
    error_ = "cannot write " + path_ + ": " + std::strerror(errno);
    partial_.clear();
    return;
  }
  // mkstemp makes the file private; the result gets the usual permissions.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  file_ = fdopen(fd, "w");
  if (file_ == nullptr) {
    error_ = "cannot write " + path_ + ": " + std::strerror(errno);
    close(fd);
  }
}

replacement_file::~replacement_file() {
  if (file_ != nullptr) std::fclose(file_);
  if (!committed_ && !partial_.empty()) std::remove(partial_.c_str());
}

bool replacement_file::commit() {
  if (file_ == nullptr) return false;
  bool written = std::ferror(file_) == 0;
  written = std::fclose(file_) == 0 && written;
  file_ = nullptr;
  if (!written) {
    error_ = "cannot write " + path_ + ": " + std::strerror(errno);
    return false;
  }
  if (std::rename(partial_.c_str(), path_.c_str()) != 0) {
    error_ = "cannot write " + path_ + ": " + std::strerror(errno);
    return false;
  }
  committed_ = true;
  return true;
}

}  // namespace zelka
