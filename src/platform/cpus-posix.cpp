#include <sched.h>

#include <algorithm>
#include <thread>

#include "platform/cpus.h"

namespace zelka {

int affinity_cpus() {
  cpu_set_t mask;
  // A mask wider than cpu_set_t (over 1024 CPUs) fails: then count them all.
  int affinity = sched_getaffinity(0, sizeof mask, &mask) == 0
                     ? CPU_COUNT(&mask)
                     : static_cast<int>(std::thread::hardware_concurrency());
  return std::max(affinity, 1);
}

}  // namespace zelka
