#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdio>

#include "platform/files.h"
#include "platform/interrupts.h"
#include "platform/replacement_file.h"
#include "platform/windows_text.h"

namespace zelka {

namespace {

std::atomic<unsigned> files_made{0};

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

// The file `handle` is open on, as the volume's serial number and the file's
// index, or {0, 0}.
std::pair<unsigned long long, unsigned long long> identity_of(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileInformationByHandle(handle, &information) == 0) return {0, 0};
  return {information.dwVolumeSerialNumber,
          (static_cast<unsigned long long>(information.nFileIndexHigh) << 32) |
              information.nFileIndexLow};
}

// `path` in capitals: Windows names differ in case only for the same file.
std::string upper_case(const std::wstring& path) {
  std::wstring upper = path;
  CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
  return narrowed(upper);
}

}  // namespace

replacement_file::replacement_file(std::string path, bool binary)
    : path_(std::move(path)), binary_(binary) {
  const int mode = binary_ ? _O_BINARY : _O_TEXT;
  if (path_ == "-") {
    fd_ = standard_output;
    _setmode(fd_, mode);
    return;
  }
  const std::wstring target = full_path(path_);
  HANDLE existing =
      CreateFileW(target.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (existing != INVALID_HANDLE_VALUE) {
    const DWORD type = GetFileType(existing);
    const auto identity = identity_of(existing);
    CloseHandle(existing);
    const auto out = reinterpret_cast<HANDLE>(_get_osfhandle(standard_output));
    if (type == FILE_TYPE_DISK && identity.first != 0 && identity == identity_of(out)) {
      // Standard output itself: written through it, so that its other bytes
      // keep their place.
      fd_ = standard_output;
      _setmode(fd_, mode);
      return;
    }
    if (type != FILE_TYPE_DISK) {
      // A device (NUL, CON) or a pipe: nothing to replace.
      identity_ = upper_case(target);
      fd_ = _wopen(target.c_str(), _O_WRONLY | _O_NOINHERIT | mode);
      own_fd_ = fd_ >= 0;
      if (fd_ < 0) fail();
      return;
    }
  }
  target_ = path_;
  identity_ = upper_case(target);
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    // Refused, as cmd refuses to write it.
    SetLastError(ERROR_ACCESS_DENIED);
    fail();
    return;
  }
  HANDLE made = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && made == INVALID_HANDLE_VALUE; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".partial-%05lx%02x", GetCurrentProcessId() & 0xFFFFF,
                  files_made.fetch_add(1) & 0xFF);
    partial_ = path_ + suffix;
    made = CreateFileW(full_path(partial_).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (made == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (made == INVALID_HANDLE_VALUE) {
    fail();
    partial_.clear();
    return;
  }
  forget_ticket_ = remove_at_interrupt(-1, partial_.c_str());
  fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(made), _O_WRONLY | mode);
  if (fd_ < 0) {
    CloseHandle(made);
    fail();
    return;
  }
  own_fd_ = true;
}

replacement_file::~replacement_file() {
  if (own_fd_ && fd_ >= 0) _close(fd_);
  if (!own_fd_ && fd_ == standard_output) _setmode(fd_, _O_TEXT);
  if (!committed_ && !partial_.empty()) DeleteFileW(full_path(partial_).c_str());
  forget_at_interrupt(forget_ticket_);
}

bool replacement_file::finish() {
  if (!write_out()) return false;
  if (!own_fd_) return true;
  // The new file's bytes are on the disk before its name replaces the old one.
  if (!partial_.empty() && FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(fd_))) == 0) {
    return fail();
  }
  const int fd = fd_;
  fd_ = -1;
  own_fd_ = false;
  return close_file(fd) || fail();
}

bool replacement_file::same_target(const replacement_file& other) const {
  return !identity_.empty() && identity_ == other.identity_;
}

bool replacement_file::replace() {
  if (partial_.empty() || committed_) return true;
  const std::wstring target = full_path(target_);
  const std::wstring partial = full_path(partial_);
  // ReplaceFileW keeps the target's permissions, and its attributes on
  // Windows (not under wine: they are set again below); a target that does
  // not exist yet takes the new file's place by a rename.
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (ReplaceFileW(target.c_str(), partial.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                     nullptr, nullptr) == 0) {
      return fail();
    }
    if (GetFileAttributesW(target.c_str()) != attributes) {
      SetFileAttributesW(target.c_str(), attributes);
    }
  } else if (MoveFileExW(partial.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) == 0) {
    return fail();
  }
  committed_ = true;
  return true;
}

}  // namespace zelka
