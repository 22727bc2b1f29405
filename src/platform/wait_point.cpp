// What a wait point shares on every platform: a sleeper counts itself before
// it looks at the changes, so that a change made meanwhile wakes it.
#include "platform/wait_point.h"

namespace zelka {

void wait_point::wait(std::uint64_t seen) {
  sleepers_.fetch_add(1, std::memory_order_seq_cst);
  sleep(seen);
  sleepers_.fetch_sub(1, std::memory_order_seq_cst);
}

}  // namespace zelka
