#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>

#include "platform/files.h"
#include "platform/interrupts.h"
#include "platform/replacement_file.h"
#include "platform/windows_text.h"

namespace zelka {

namespace {

std::atomic<unsigned> files_made{0};

// True when `path` names something that is not a file on a disk: a device
// such as NUL or CON, a pipe. Those are written in place.
bool is_device(const std::wstring& path) {
  HANDLE target =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (target == INVALID_HANDLE_VALUE) return false;
  const bool device = GetFileType(target) != FILE_TYPE_DISK;
  CloseHandle(target);
  return device;
}

// `path` made absolute: ReplaceFileW takes no relative name under wine.
std::wstring full_path(const std::string& path) {
  const std::wstring wide = widened(path);
  DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return wide;
  std::wstring full(size, L'\0');
  size = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  full.resize(size);
  return full;
}

}  // namespace

replacement_file::replacement_file(std::string path) : path_(std::move(path)) {
  if (path_ == "-") {
    fd_ = standard_output;
    return;
  }
  const std::wstring target = widened(path_);
  if (is_device(target)) {
    // Written in place: nothing to replace, so nothing to remove.
    fd_ = _wopen(target.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_TEXT | _O_NOINHERIT,
                 _S_IREAD | _S_IWRITE);
    own_fd_ = fd_ >= 0;
    if (fd_ < 0) error_ = "cannot write " + path_ + ": " + last_error_text();
    return;
  }
  target_ = path_;
  HANDLE made = INVALID_HANDLE_VALUE;
  DWORD failure = 0;
  for (int attempt = 0; attempt < 100 && made == INVALID_HANDLE_VALUE; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".partial-%05lx%02x", GetCurrentProcessId() & 0xFFFFF,
                  files_made.fetch_add(1) & 0xFF);
    partial_ = path_ + suffix;
    made = CreateFileW(widened(partial_).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    failure = GetLastError();
    if (made == INVALID_HANDLE_VALUE && failure != ERROR_FILE_EXISTS) break;
  }
  if (made == INVALID_HANDLE_VALUE) {
    error_ = "cannot write " + path_ + ": " + system_message(failure);
    partial_.clear();
    return;
  }
  forget_ticket_ = remove_at_interrupt(partial_.c_str());
  // Text mode, as every text the program writes: "\n" goes out as "\r\n".
  fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(made), _O_WRONLY | _O_TEXT);
  if (fd_ < 0) {
    error_ = "cannot write " + path_;
    CloseHandle(made);
    return;
  }
  own_fd_ = true;
}

replacement_file::~replacement_file() {
  if (own_fd_ && fd_ >= 0) _close(fd_);
  if (!committed_ && !partial_.empty()) DeleteFileW(widened(partial_).c_str());
  forget_at_interrupt(forget_ticket_);
}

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
  return pending_.size() < (1 << 20) || write_out();
}

bool replacement_file::commit() {
  if (!write_out()) return false;
  if (!own_fd_) return true;
  // The new file's bytes are on the disk before its name replaces the old one.
  if (!partial_.empty() && _commit(fd_) != 0) return fail();
  const int fd = fd_;
  fd_ = -1;
  if (_close(fd) != 0) return fail();
  if (partial_.empty()) return true;
  const std::wstring target = full_path(target_);
  const std::wstring partial = full_path(partial_);
  // ReplaceFileW keeps the target's permissions, and its attributes on
  // Windows (not under wine: they are set again below); a target that does
  // not exist yet takes the new file's place by a rename.
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (ReplaceFileW(target.c_str(), partial.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                   nullptr, nullptr) != 0) {
    if (attributes != INVALID_FILE_ATTRIBUTES && GetFileAttributesW(target.c_str()) != attributes) {
      SetFileAttributesW(target.c_str(), attributes);
    }
  } else {
    const DWORD failure = GetLastError();
    if (failure != ERROR_FILE_NOT_FOUND ||
        MoveFileExW(partial.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) == 0) {
      error_ = "cannot write " + path_ + ": " +
               system_message(failure != ERROR_FILE_NOT_FOUND ? failure : GetLastError());
      return false;
    }
  }
  committed_ = true;
  return true;
}

}  // namespace zelka
