#include <windows.h>

#include <atomic>

#include "platform/interrupts.h"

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

}  // namespace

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
