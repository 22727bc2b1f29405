#include <pthread.h>
#include <signal.h>

#include <atomic>

#include "platform/interrupts.h"

namespace zelka {

namespace {

std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

constexpr int interrupts[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t interrupt_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : interrupts) sigaddset(&set, signal);
  return set;
}

void record(int signal) {
  caught.store(signal, std::memory_order_relaxed);
  // The next one, whichever it is, finds the default action again.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int other : interrupts) sigaction(other, &default_action, nullptr);
}

}  // namespace

void catch_interrupts() {
  struct sigaction action {};
  action.sa_handler = record;
  // The others wait while the handler runs, so that they find the default action.
  action.sa_mask = interrupt_set();
  action.sa_flags = SA_RESTART;
  for (int signal : interrupts) sigaction(signal, &action, nullptr);
}

interrupts_held::interrupts_held() {
  static_assert(sizeof(sigset_t) <= 128, "the saved mask fits interrupts_held");
  const sigset_t held = interrupt_set();
  pthread_sigmask(SIG_BLOCK, &held, reinterpret_cast<sigset_t*>(before_));
}

interrupts_held::~interrupts_held() {
  pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(before_), nullptr);
}

int interrupting_signal() {
  return caught.load(std::memory_order_relaxed);
}

}  // namespace zelka
