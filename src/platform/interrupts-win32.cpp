#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>

#include "platform/interrupts.h"
#include "platform/windows_text.h"

namespace zelka {

namespace {

// The console's events as the signals zelka takes on Linux, so that a run ends
// with the same status: Ctrl+C is SIGINT, Ctrl+Break SIGTERM, the console window
// closed (or the user logging off, the system shutting down) SIGHUP.
constexpr int sigint = 2;
constexpr int sighup = 1;
constexpr int sigterm = 15;

std::atomic<int> caught{0};

BOOL WINAPI record(DWORD event) {
  int signal = event == CTRL_C_EVENT ? sigint : event == CTRL_BREAK_EVENT ? sigterm : sighup;
  int none = 0;
  // A second one, whichever it is, finds the default handler, which ends the
  // process at once.
  if (!caught.compare_exchange_strong(none, signal)) return FALSE;
  // The system ends the process once this returns, or five seconds after the
  // window closed: the run gets that long to finish its line and the notice
  // (its exit ends this thread too).
  if (signal == sighup) Sleep(4500);
  return TRUE;
}

// What end_at_interrupt's handler does; it runs on a thread of its own, so
// it may lock.
std::mutex cleanup_lock;
std::string files[8];
std::string interrupted_line;
std::atomic<long long> child{0};

BOOL WINAPI end_now(DWORD event) {
  const int signal = event == CTRL_C_EVENT ? sigint : event == CTRL_BREAK_EVENT ? sigterm : sighup;
  caught.store(signal, std::memory_order_relaxed);
  {
    std::lock_guard hold(cleanup_lock);
    for (const std::string& file : files) {
      if (!file.empty()) DeleteFileW(widened(file).c_str());
    }
  }
  if (const long long id = child.load(); id > 0) {
    if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(id))) {
      TerminateProcess(process, 128 + signal);
      CloseHandle(process);
    }
  }
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), interrupted_line.data(),
            static_cast<DWORD>(interrupted_line.size()), &written, nullptr);
  ExitProcess(static_cast<UINT>(128 + signal));
}

}  // namespace

void end_at_interrupt(const char* program) {
  interrupted_line = std::string(program) + ": interrupted\r\n";
  SetConsoleCtrlHandler(end_now, TRUE);
}

int remove_at_interrupt(const char* path) {
  std::lock_guard hold(cleanup_lock);
  for (int i = 0; i < 8; ++i) {
    if (files[i].empty()) {
      files[i] = path;
      return i;
    }
  }
  return -1;
}

void forget_at_interrupt(int ticket) {
  std::lock_guard hold(cleanup_lock);
  if (ticket >= 0 && ticket < 8) files[ticket].clear();
}

void end_child_at_interrupt(long long id) {
  child.store(id);
}

void catch_interrupts() {
  SetConsoleCtrlHandler(record, TRUE);
}

// The console's handler runs on a thread of its own: no thread of the
// program's ever takes an interrupt, so there is nothing to hold.
interrupts_held::interrupts_held() {
  static_cast<void>(before_);
}

interrupts_held::~interrupts_held() = default;

int interrupting_signal() {
  return caught.load(std::memory_order_relaxed);
}

}  // namespace zelka
