/*
 * Offers two ways to meet SIGINT, SIGTERM and SIGHUP. After catch_interrupts the first signal is
 * just recorded for interrupting_signal to report, and the next takes its default action; after
 * end_at_interrupt the handler removes the listed files, sends the child SIGTERM, writes one line
 * and exits. What that handler needs is prepared beforehand in fixed buffers and atomics, since a
 * signal handler may not allocate memory or take locks.
 */
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/interrupts.h"

namespace zelka {

namespace {

std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

constexpr int interrupts[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int interrupt_count = sizeof interrupts / sizeof interrupts[0];
// The signals this process took over; one ignored at the start is left alone.
bool handled[interrupt_count] = {};

sigset_t interrupt_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : interrupts) sigaddset(&set, signal);
  return set;
}

void restore_defaults() {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int i = 0; i < interrupt_count; ++i) {
    if (handled[i]) sigaction(interrupts[i], &default_action, nullptr);
  }
}

void record(int signal) {
  caught.store(signal, std::memory_order_relaxed);
  // The next one, whichever it is, finds the default action again.
  restore_defaults();
}

// What the handler that ends the process reads; written before it can run.
struct file_slot {
  std::atomic<bool> used{false};
  char path[PATH_MAX + 1];
};
constexpr int file_slots = 8;
file_slot files[file_slots];
std::atomic<long long> child{0};
char interrupted_line[256];
std::size_t interrupted_line_size = 0;

void end_now(int signal) {
  caught.store(signal, std::memory_order_relaxed);
  for (file_slot& slot : files) {
    // Acquire pairs with the release in remove_at_interrupt: a slot seen as used has its whole
    // path.
    if (slot.used.load(std::memory_order_acquire)) unlink(slot.path);
  }
  if (long long pid = child.load(std::memory_order_acquire); pid > 0) {
    kill(static_cast<pid_t>(pid), SIGTERM);
  }
  [[maybe_unused]] ssize_t n = write(STDERR_FILENO, interrupted_line, interrupted_line_size);
  // _exit, as exit would run atexit handlers and flush streams, which a signal handler must not
  // do. SIGINT, 2, gives status 130.
  _exit(128 + signal);
}

void install(void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  // The others wait while the handler runs.
  action.sa_mask = interrupt_set();
  action.sa_flags = flags;
  for (int i = 0; i < interrupt_count; ++i) {
    struct sigaction before {};
    sigaction(interrupts[i], nullptr, &before);
    if (before.sa_handler == SIG_IGN) continue;
    handled[i] = true;
    sigaction(interrupts[i], &action, nullptr);
  }
}

}  // namespace

void catch_interrupts() {
  // Without SA_RESTART a write that waits for a stalled reader returns, so that
  // the interrupt is seen at once.
  install(record, 0);
}

void end_at_interrupt(const char* program) {
  std::size_t length = std::strlen(program);
  constexpr char rest[] = ": interrupted\n";
  // Room is kept for the ending: sizeof rest is 15, so a name is cut at 241 bytes and the line is
  // at most 255.
  if (length > sizeof interrupted_line - sizeof rest)
    length = sizeof interrupted_line - sizeof rest;
  std::memcpy(interrupted_line, program, length);
  std::memcpy(interrupted_line + length, rest, sizeof rest - 1);
  interrupted_line_size = length + sizeof rest - 1;
  // Last, because end_now may read the line as soon as it is installed.
  install(end_now, SA_RESTART);
}

int remove_at_interrupt(const char* path) {
  const std::size_t length = std::strlen(path);
  if (length > PATH_MAX) return -1;
  for (int i = 0; i < file_slots; ++i) {
    file_slot& slot = files[i];
    if (slot.used.load(std::memory_order_relaxed)) continue;
    std::memcpy(slot.path, path, length + 1);
    // Set only after the path is copied, so a signal in between finds the slot unused.
    slot.used.store(true, std::memory_order_release);
    return i;
  }
  return -1;
}

void forget_at_interrupt(int ticket) {
  // The -1 of a failed remove_at_interrupt is accepted and changes nothing.
  if (ticket >= 0 && ticket < file_slots)
    files[ticket].used.store(false, std::memory_order_release);
}

void end_child_at_interrupt(long long pid) {
  child.store(pid, std::memory_order_release);
}

interrupts_held::interrupts_held() {
  static_assert(sizeof(sigset_t) <= 128, "the saved mask fits interrupts_held");
  const sigset_t held = interrupt_set();
  // Changes the mask of this thread alone and keeps the old one in before_ for the destructor.
  pthread_sigmask(SIG_BLOCK, &held, reinterpret_cast<sigset_t*>(before_));
}

interrupts_held::~interrupts_held() {
  // Restoring the old mask, rather than unblocking the three, lets holds nest; a signal left
  // pending by the outermost one arrives here.
  pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(before_), nullptr);
}

int interrupting_signal() {
  return caught.load(std::memory_order_relaxed);
}

}  // namespace zelka
