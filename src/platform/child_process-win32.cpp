#include "platform/child_process.h"
#include "platform/windows_text.h"

namespace zelka {

namespace {

// An inheritable copy of one of this process's standard handles, or null.
HANDLE inheritable(DWORD which) {
  HANDLE own = GetStdHandle(which);
  HANDLE copy = nullptr;
  if (own == nullptr || own == INVALID_HANDLE_VALUE ||
      DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE,
                      DUPLICATE_SAME_ACCESS) == 0) {
    return nullptr;
  }
  return copy;
}

void close_handle(HANDLE handle) {
  if (handle != nullptr) CloseHandle(handle);
}

}  // namespace

child_outcome run_child(const char* program, std::string_view input, std::string& error) {
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (CreatePipe(&read_end, &write_end, &inherited, 0) == 0) {
    error = "cannot make a pipe: " + system_message(GetLastError());
    return child_outcome::failed;
  }
  // The child's end only: the child must see the end of its input.
  SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = read_end;
  start.hStdOutput = inheritable(STD_OUTPUT_HANDLE);
  start.hStdError = inheritable(STD_ERROR_HANDLE);
  // Looked up as the system looks up a command: the program's folder, the
  // current one, the system's, then PATH; ".exe" is added.
  std::wstring command = widened(program);
  PROCESS_INFORMATION child{};
  const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &start, &child);
  const DWORD start_error = GetLastError();
  close_handle(read_end);
  close_handle(start.hStdOutput);
  close_handle(start.hStdError);
  if (started == 0) {
    close_handle(write_end);
    if (start_error == ERROR_FILE_NOT_FOUND || start_error == ERROR_PATH_NOT_FOUND) {
      return child_outcome::not_found;
    }
    error = std::string("cannot start ") + program + ": " + system_message(start_error);
    return child_outcome::failed;
  }
  CloseHandle(child.hThread);
  // The child may end early: the write to its closed pipe then fails.
  while (!input.empty()) {
    DWORD written = 0;
    const auto piece = static_cast<DWORD>(std::min<std::size_t>(input.size(), 1 << 16));
    if (WriteFile(write_end, input.data(), piece, &written, nullptr) == 0 || written == 0) break;
    input.remove_prefix(written);
  }
  CloseHandle(write_end);
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(child.hProcess, &status);
  CloseHandle(child.hProcess);
  if (status != 0 || !input.empty()) {
    error = std::string(program) + " failed";
    return child_outcome::failed;
  }
  return child_outcome::succeeded;
}

}  // namespace zelka
