#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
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

// The others whose default action ends the process, which a program that
// ends at an interrupt takes as one: only the faults of the program itself
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS) are left alone.
constexpr int other_endings[] = {
    SIGQUIT,   SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL, SIGPWR,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

sigset_t interrupt_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : interrupts) sigaddset(&set, signal);
  return set;
}

// Every signal end_now takes.
sigset_t ending_set() {
  sigset_t set = interrupt_set();
  for (int signal : other_endings) sigaddset(&set, signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&set, signal);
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
  int folder = -1;
  char name[PATH_MAX + 1];
};
constexpr int file_slots = 8;
file_slot files[file_slots];
std::atomic<long long> child{0};
// On a terminal it starts with "\r\x1b[K", which clears a progress line.
char interrupted_line[256];
std::size_t interrupted_line_size = 0;

void end_now(int signal) {
  caught.store(signal, std::memory_order_relaxed);
  for (file_slot& slot : files) {
    if (!slot.used.load(std::memory_order_acquire)) continue;
    if (slot.folder >= 0) {
      unlinkat(slot.folder, slot.name, 0);
    } else {
      unlink(slot.name);
    }
  }
  if (long long pid = child.load(std::memory_order_acquire); pid > 0) {
    kill(static_cast<pid_t>(pid), SIGTERM);
  }
  [[maybe_unused]] ssize_t n = write(STDERR_FILENO, interrupted_line, interrupted_line_size);
  _exit(128 + signal);
}

// Sets `action` for `signal` unless it was ignored at the start; says whether it did.
bool take_over(int signal, const struct sigaction& action) {
  struct sigaction before {};
  if (sigaction(signal, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) return false;
  return sigaction(signal, &action, nullptr) == 0;
}

struct sigaction action_of(void (*handler)(int), int flags, const sigset_t& held) {
  struct sigaction action {};
  action.sa_handler = handler;
  // The others wait while the handler runs.
  action.sa_mask = held;
  action.sa_flags = flags;
  return action;
}

void install(const struct sigaction& action) {
  for (int i = 0; i < interrupt_count; ++i) handled[i] = take_over(interrupts[i], action);
}

}  // namespace

void catch_interrupts() {
  // Without SA_RESTART a write that waits for a stalled reader returns, so that
  // the interrupt is seen at once.
  install(action_of(record, 0, interrupt_set()));
}

void end_at_interrupt(const char* program) {
  constexpr char clear[] = "\r\x1b[K";
  constexpr char rest[] = ": interrupted\n";
  std::size_t at = 0;
  if (isatty(STDERR_FILENO)) {
    std::memcpy(interrupted_line, clear, sizeof clear - 1);
    at = sizeof clear - 1;
  }
  const std::size_t length =
      std::min(std::strlen(program), sizeof interrupted_line - at - sizeof rest);
  std::memcpy(interrupted_line + at, program, length);
  std::memcpy(interrupted_line + at + length, rest, sizeof rest - 1);
  interrupted_line_size = at + length + sizeof rest - 1;
  const struct sigaction action = action_of(end_now, SA_RESTART, ending_set());
  install(action);
  for (int other : other_endings) take_over(other, action);
  // The real-time signals end the process too.
  for (int other = SIGRTMIN; other <= SIGRTMAX; ++other) take_over(other, action);
  signal(SIGPIPE, SIG_IGN);
}

int remove_at_interrupt(int folder, const char* name) {
  const std::size_t length = std::strlen(name);
  if (length > PATH_MAX) return -1;
  for (int i = 0; i < file_slots; ++i) {
    file_slot& slot = files[i];
    if (slot.used.load(std::memory_order_relaxed)) continue;
    slot.folder = folder;
    std::memcpy(slot.name, name, length + 1);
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
  const sigset_t held = ending_set();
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
