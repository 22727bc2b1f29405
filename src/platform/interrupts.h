// Platform: SIGINT, SIGTERM and SIGHUP end a run at its next jackpot instead of
// killing the process mid-line.
#pragma once

#include <cstddef>

namespace zelka {

// From now on the first of those signals only records itself; a second one
// ends the process at once, as usual.
void catch_interrupts();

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
