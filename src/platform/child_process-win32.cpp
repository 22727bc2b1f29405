#include <string>
#include <thread>

#include "platform/child_process.h"
#include "platform/interrupts.h"
#include "platform/windows_text.h"

namespace zelka {

namespace {

void close_handle(HANDLE handle) {
  if (handle != nullptr) CloseHandle(handle);
}

}  // namespace

namespace {

// Reads `from` to its end into `into`, on a thread of its own.
std::thread gather(HANDLE from, std::string& into) {
  return std::thread([from, &into] {
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(from, buffer, sizeof buffer, &got, nullptr) != 0 && got > 0) {
      into.append(buffer, got);
    }
  });
}

// The first line of what the child said, for a one-line message.
std::string first_line(const std::string& said) {
  const std::size_t start = said.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return "";
  const std::size_t end = said.find_first_of("\r\n", start);
  return said.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

child_outcome run_child(const char* program, std::string_view input, std::string& output,
                        std::string& error) {
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE ends[3][2] = {};  // input, output, messages: {read, write}
  for (auto& pair : ends) {
    if (CreatePipe(&pair[0], &pair[1], &inherited, 0) == 0) {
      error = "cannot make a pipe: " + system_message(GetLastError());
      for (auto& made : ends) {
        close_handle(made[0]);
        close_handle(made[1]);
      }
      return child_outcome::failed;
    }
  }
  // The child's ends only: this process keeps the others to itself.
  SetHandleInformation(ends[0][1], HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(ends[1][0], HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(ends[2][0], HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = ends[0][0];
  start.hStdOutput = ends[1][1];
  start.hStdError = ends[2][1];
  // Looked up as the system looks up a command: the program's folder, the
  // current one, the system's, then PATH; ".exe" is added.
  std::wstring command = widened(program);
  PROCESS_INFORMATION child{};
  const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &start, &child);
  const DWORD start_error = GetLastError();
  close_handle(ends[0][0]);
  close_handle(ends[1][1]);
  close_handle(ends[2][1]);
  if (started == 0) {
    close_handle(ends[0][1]);
    close_handle(ends[1][0]);
    close_handle(ends[2][0]);
    if (start_error == ERROR_FILE_NOT_FOUND || start_error == ERROR_PATH_NOT_FOUND) {
      return child_outcome::not_found;
    }
    error = std::string("cannot start ") + program + ": " + system_message(start_error);
    return child_outcome::failed;
  }
  end_child_at_interrupt(child.dwProcessId);
  CloseHandle(child.hThread);
  std::string said;
  std::thread chart = gather(ends[1][0], output);
  std::thread messages = gather(ends[2][0], said);
  // The child may end early: the write to its closed pipe then fails.
  while (!input.empty()) {
    DWORD written = 0;
    const auto piece = static_cast<DWORD>(std::min<std::size_t>(input.size(), 1 << 16));
    if (WriteFile(ends[0][1], input.data(), piece, &written, nullptr) == 0 || written == 0) break;
    input.remove_prefix(written);
  }
  CloseHandle(ends[0][1]);
  chart.join();
  messages.join();
  close_handle(ends[1][0]);
  close_handle(ends[2][0]);
  WaitForSingleObject(child.hProcess, INFINITE);
  end_child_at_interrupt(0);
  DWORD status = 1;
  GetExitCodeProcess(child.hProcess, &status);
  CloseHandle(child.hProcess);
  if (status != 0 || !input.empty()) {
    const std::string why = first_line(said);
    error = std::string(program) + " failed" + (why.empty() ? "" : ": " + why);
    return child_outcome::failed;
  }
  return child_outcome::succeeded;
}

}  // namespace zelka
