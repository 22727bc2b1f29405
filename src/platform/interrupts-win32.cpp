#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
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

int signal_of(DWORD event) {
  return event == CTRL_C_EVENT ? sigint : event == CTRL_BREAK_EVENT ? sigterm : sighup;
}

// The system ends the process once a handler returns, or five seconds after the
// window closed: the program gets that long to finish (its exit ends the
// handler's thread too).
void wait_for_the_end(int signal) {
  if (signal == sighup) Sleep(4500);
}

BOOL WINAPI record(DWORD event) {
  int signal = signal_of(event);
  int none = 0;
  // A second one, whichever it is, finds the default handler, which ends the
  // process at once.
  if (!caught.compare_exchange_strong(none, signal)) return FALSE;
  wait_for_the_end(signal);
  return TRUE;
}

// What the handler that ends the process reads; written before it can run.
struct file_slot {
  std::atomic<bool> used{false};
  wchar_t path[MAX_PATH * 4];
};
constexpr int file_slots = 8;
file_slot files[file_slots];
std::atomic<long long> child{0};
char interrupted_line[256];
DWORD interrupted_line_size = 0;

BOOL WINAPI end_now(DWORD event) {
  const int signal = signal_of(event);
  caught.store(signal, std::memory_order_relaxed);
  for (file_slot& slot : files) {
    if (slot.used.load(std::memory_order_acquire)) DeleteFileW(slot.path);
  }
  if (long long id = child.load(std::memory_order_acquire); id > 0) {
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(id));
    if (process != nullptr) {
      TerminateProcess(process, 128 + static_cast<UINT>(signal));
      CloseHandle(process);
    }
  }
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), interrupted_line, interrupted_line_size, &written,
            nullptr);
  ExitProcess(128 + static_cast<UINT>(signal));
}

}  // namespace

void catch_interrupts() {
  SetConsoleCtrlHandler(record, TRUE);
}

void end_at_interrupt(const char* program) {
  // On a console, blanks over a progress line first: an old console takes no
  // escape that clears it.
  std::size_t at = 0;
  DWORD console_mode = 0;
  if (GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &console_mode) != 0) {
    interrupted_line[at++] = '\r';
    while (at < 80) interrupted_line[at++] = ' ';
    interrupted_line[at++] = '\r';
  }
  constexpr char rest[] = ": interrupted\r\n";
  const std::size_t length =
      std::min(std::strlen(program), sizeof interrupted_line - at - sizeof rest);
  std::memcpy(interrupted_line + at, program, length);
  std::memcpy(interrupted_line + at + length, rest, sizeof rest - 1);
  interrupted_line_size = static_cast<DWORD>(at + length + sizeof rest - 1);
  SetConsoleCtrlHandler(end_now, TRUE);
}

int remove_at_interrupt(int, const char* path) {
  const std::wstring wide = widened(path);
  if (wide.size() >= sizeof files[0].path / sizeof(wchar_t)) return -1;
  for (int i = 0; i < file_slots; ++i) {
    file_slot& slot = files[i];
    if (slot.used.load(std::memory_order_relaxed)) continue;
    std::memcpy(slot.path, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    slot.used.store(true, std::memory_order_release);
    return i;
  }
  return -1;
}

void forget_at_interrupt(int ticket) {
  if (ticket >= 0 && ticket < file_slots)
    files[ticket].used.store(false, std::memory_order_release);
}

void end_child_at_interrupt(long long id) {
  child.store(id, std::memory_order_release);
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
