/*
 * Blocks and wakes threads with a mutex and condition variable built inside the wait point's own
 * state_ bytes.
 */
#include <condition_variable>
#include <mutex>
#include <new>

#include "platform/wait_point.h"

namespace zelka {

namespace {

struct sleep_state {
  std::mutex mutex;
  std::condition_variable woken;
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
  std::unique_lock lock(state.mutex);
  // The test also runs before the first block, so a count already past `seen` returns at once.
  state.woken.wait(lock, [&] { return changes_.load(std::memory_order_seq_cst) != seen; });
}

// notify() raises the count without the mutex; unless wake passes through it, the notify could
// fall between a sleeper's test and its block and be lost.
void wait_point::wake(bool all) {
  sleep_state& state = state_of(state_);
  { std::lock_guard lock(state.mutex); }
  if (all) {
    state.woken.notify_all();
  } else {
    state.woken.notify_one();
  }
}

}  // namespace zelka
