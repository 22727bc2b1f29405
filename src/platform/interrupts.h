// Platform layer: SIGINT, SIGTERM and SIGHUP end a run at its next jackpot
// instead of killing the process mid-line. A signal the process was started
// with ignored stays ignored, as in shells and the usual tools.
#pragma once

#include <cstddef>

namespace zelka {

// From now on the first of those signals only records itself; a second one
// ends the process at once, as usual.
void catch_interrupts();

// The other way, for a program whose work has no natural place to stop: from
// now on the first of those signals, or any other that would end the process
// (SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU...), ends it at once, after it removes
// every file named to remove_at_interrupt and ends the child process named to
// end_child_at_interrupt; it writes "`program`: interrupted" to standard error,
// on a line of its own on a terminal, and exits with status 128 + the signal.
// A write to a pipe whose reader has gone then fails (EPIPE) instead of
// ending the process.
void end_at_interrupt(const char* program);

// Names a file for an interrupt to remove: `name` in the folder open as
// descriptor `folder` (POSIX), or the path `name` when `folder` is -1. Returns
// a ticket for forget_at_interrupt, or -1 when the list is full (a few files
// at once). REQUIRES: `folder` stays open until the ticket is forgotten.
int remove_at_interrupt(int folder, const char* name);
void forget_at_interrupt(int ticket);

// Names the child process (the platform's number for it) an interrupt ends; 0: none.
void end_child_at_interrupt(long long child);

// Returns the signal that interrupted the run, or 0.
int interrupting_signal();

// While one exists, the calling thread takes no interrupt (one that comes
// waits until it goes), and the threads it starts never take one: so the
// program's own thread handles every interrupt.
class interrupts_held {
 public:
  interrupts_held();
  ~interrupts_held();
  interrupts_held(const interrupts_held&) = delete;
  interrupts_held& operator=(const interrupts_held&) = delete;

 private:
  // The platform's saved signal mask, kept opaque so that no system header
  // reaches the callers.
  alignas(std::max_align_t) unsigned char before_[128];
};

}  // namespace zelka
