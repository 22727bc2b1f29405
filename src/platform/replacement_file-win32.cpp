#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdio>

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
  const std::wstring target = widened(path_);
  if (is_device(target)) {
    // Written in place: nothing to replace, so nothing to remove.
    file_ = _wfopen(target.c_str(), L"w");
    if (file_ == nullptr) error_ = "cannot write " + path_ + ": " + system_message(GetLastError());
    return;
  }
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
  // Text mode, as every text the program writes: "\n" goes out as "\r\n".
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(made), _O_WRONLY | _O_TEXT);
  file_ = fd < 0 ? nullptr : _fdopen(fd, "w");
  if (file_ == nullptr) {
    error_ = "cannot write " + path_;
    if (fd >= 0) {
      _close(fd);
    } else {
      CloseHandle(made);
    }
  }
}

replacement_file::~replacement_file() {
  if (file_ != nullptr) std::fclose(file_);
  if (!committed_ && !partial_.empty()) DeleteFileW(widened(partial_).c_str());
}

bool replacement_file::commit() {
  if (file_ == nullptr) return false;
  bool written = std::ferror(file_) == 0;
  written = std::fclose(file_) == 0 && written;
  file_ = nullptr;
  if (!written) {
    error_ = "cannot write " + path_;
    return false;
  }
  if (partial_.empty()) {
    committed_ = true;
    return true;
  }
  const std::wstring target = full_path(path_);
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
