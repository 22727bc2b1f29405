/*
 * Blocks and wakes threads with a slim lock and condition variable built inside the wait point's
 * own state_ bytes.
 */
#include <windows.h>

#include <new>

#include "platform/wait_point.h"

namespace zelka {

namespace {

// Neither is a kernel object: taking a free lock, or waking with nobody
// asleep, makes no system call.
struct sleep_state {
  SRWLOCK lock = SRWLOCK_INIT;
  CONDITION_VARIABLE woken = CONDITION_VARIABLE_INIT;
};
static_assert(sizeof(sleep_state) <= 128 && alignof(sleep_state) <= alignof(std::max_align_t),
              "the lock and condition variable fit a wait_point");

sleep_state& state_of(unsigned char* storage) {
  return *std::launder(reinterpret_cast<sleep_state*>(storage));
}

}  // namespace

wait_point::wait_point() {
  new (state_) sleep_state;
}

wait_point::~wait_point() {
  state_of(state_).~sleep_state();
}

void wait_point::sleep(std::uint64_t seen) {
  sleep_state& state = state_of(state_);
  AcquireSRWLockExclusive(&state.lock);
  // The sleep can end with no change counted, so the count is tested again each time; it gives up
  // the lock while asleep and holds it again on return.
  while (changes_.load(std::memory_order_seq_cst) == seen) {
    SleepConditionVariableSRW(&state.woken, &state.lock, INFINITE, 0);
  }
  ReleaseSRWLockExclusive(&state.lock);
}

void wait_point::wake(bool all) {
  sleep_state& state = state_of(state_);
  // A sleeper that has tested the count but is not yet asleep holds this lock, so the wake below
  // cannot come too early for it.
  AcquireSRWLockExclusive(&state.lock);
  ReleaseSRWLockExclusive(&state.lock);
  if (all) {
    WakeAllConditionVariable(&state.woken);
  } else {
    WakeConditionVariable(&state.woken);
  }
}

}  // namespace zelka
