// Platform layer: where threads sleep until another thread changes what they
// wait for. Correct on every C library: a change made between a thread's look
// at the shared state and its sleep always wakes it (std::atomic::wait may lose
// that wake-up where the library has no futex).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zelka {

class wait_point {
 public:
  wait_point();
  ~wait_point();
  wait_point(const wait_point&) = delete;
  wait_point& operator=(const wait_point&) = delete;

  // The changes counted so far. Read it before looking at the shared state,
  // then wait with it: a change counted since then ends the wait at once.
  std::uint64_t changes() const { return changes_.load(std::memory_order_seq_cst); }

  // Sleeps until a change is counted after `seen`.
  void wait(std::uint64_t seen);

  // Sleeps until `ready()` holds; `ready` reads state whose writers call
  // notify_one() or notify_all() after each change.
  template <class Ready>
  void wait_until(Ready ready) {
    for (;;) {
      const std::uint64_t seen = changes();
      if (ready()) return;
      wait(seen);
    }
  }

  // Count a change, made before the call, and wake one sleeper or all of them.
  void notify_one() { notify(false); }
  void notify_all() { notify(true); }

 private:
  void notify(bool all) {
    changes_.fetch_add(1, std::memory_order_seq_cst);
    // A sleeper counts itself before it looks at the changes: when none is
    // counted here, any that comes sees this change and does not sleep.
    if (sleepers_.load(std::memory_order_seq_cst) == 0) return;
    wake(all);
  }
  // The platform's half (wait_point-posix.cpp, -win32.cpp). sleep: under the
  // lock, sleeps while no change is counted after `seen`. wake: takes the lock
  // (each sleeper is then asleep or will see the change), and wakes one
  // sleeper or all of them.
  void sleep(std::uint64_t seen);
  void wake(bool all);

  std::atomic<std::uint64_t> changes_{0};
  std::atomic<int> sleepers_{0};
  // The platform's lock and condition variable (on Windows a slim
  // reader/writer lock's, which cost no system call while nobody waits), kept
  // opaque so that no system header reaches the callers.
  alignas(std::max_align_t) unsigned char state_[128];
};

}  // namespace zelka
