#include <thread>

#include "platform/child_process.h"
#include "platform/interrupts.h"
#include "platform/windows_text.h"

namespace zelka {

namespace {

void close_handle(HANDLE& handle) {
  if (handle != nullptr) CloseHandle(handle);
  handle = nullptr;
}

// A pipe whose end `inherited` (0 the reading end, 1 the writing end) the child gets.
bool make_pipe(HANDLE ends[2], int inherited) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  if (CreatePipe(&ends[0], &ends[1], &inheritable, 0) == 0) return false;
  SetHandleInformation(ends[1 - inherited], HANDLE_FLAG_INHERIT, 0);
  return true;
}

void read_all(HANDLE from, std::string& into) {
  char buffer[65536];
  DWORD n = 0;
  while (ReadFile(from, buffer, sizeof buffer, &n, nullptr) != 0 && n > 0) into.append(buffer, n);
}

}  // namespace

// The system's search for a program, about as CreateProcessW makes it.
bool on_search_path(const char* program) {
  return SearchPathW(nullptr, widened(program).c_str(), L".exe", 0, nullptr, nullptr) != 0;
}

child_run run_child_here(const char* program, std::string_view input, std::string& output,
                         std::string& said) {
  child_run ran;
  HANDLE to_child[2] = {};
  HANDLE from_child[2] = {};
  HANDLE errors[2] = {};
  if (!make_pipe(to_child, 0) || !make_pipe(from_child, 1) || !make_pipe(errors, 1)) {
    ran.reason = system_message(GetLastError());
    for (HANDLE* pipe : {to_child, from_child, errors}) {
      close_handle(pipe[0]);
      close_handle(pipe[1]);
    }
    return ran;
  }
  ran.reached = child_run::step::started;
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = to_child[0];
  start.hStdOutput = from_child[1];
  start.hStdError = errors[1];
  // Looked up as the system looks up a command: the program's folder, the
  // current one, the system's, then PATH; ".exe" is added.
  std::wstring command = widened(program);
  PROCESS_INFORMATION child{};
  const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &start, &child);
  const DWORD start_error = GetLastError();
  if (started != 0) end_child_at_interrupt(child.dwProcessId);
  close_handle(to_child[0]);
  close_handle(from_child[1]);
  close_handle(errors[1]);
  if (started == 0) {
    close_handle(to_child[1]);
    close_handle(from_child[0]);
    close_handle(errors[0]);
    ran.not_found = start_error == ERROR_FILE_NOT_FOUND || start_error == ERROR_PATH_NOT_FOUND;
    ran.reason = system_message(start_error);
    return ran;
  }
  ran.reached = child_run::step::exited;
  CloseHandle(child.hThread);
  // Its output and its messages read while its input is written, so that
  // neither side waits for the other with a full pipe.
  std::thread output_reader([&] { read_all(from_child[0], output); });
  std::thread message_reader([&] { read_all(errors[0], said); });
  while (!input.empty()) {
    DWORD written = 0;
    const auto piece = static_cast<DWORD>(std::min<std::size_t>(input.size(), 1 << 16));
    // The child may end early: the write to its closed pipe then fails.
    if (WriteFile(to_child[1], input.data(), piece, &written, nullptr) == 0 || written == 0) break;
    input.remove_prefix(written);
  }
  close_handle(to_child[1]);
  output_reader.join();
  message_reader.join();
  close_handle(from_child[0]);
  close_handle(errors[0]);
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(child.hProcess, &status);
  CloseHandle(child.hProcess);
  end_child_at_interrupt(0);
  ran.succeeded = status == 0 && input.empty();
  return ran;
}

}  // namespace zelka
