// Platform layer: the CPUs this process may run on.
#pragma once

namespace zelka {

// Returns the CPUs of the process's affinity mask (taskset, cpusets), or all
// the machine's when the mask cannot be read. At least 1.
int affinity_cpus();

}  // namespace zelka
