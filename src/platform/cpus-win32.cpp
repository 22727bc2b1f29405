#include <windows.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <thread>

#include "platform/cpus.h"

namespace zelka {

int affinity_cpus() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  int cpus = GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0
                 ? std::popcount(static_cast<unsigned long long>(process))
                 : static_cast<int>(std::thread::hardware_concurrency());
  cpus = std::max(cpus, 1);
  // A job object's hard cap on CPU time, in hundredths of a percent of every
  // CPU of the machine, as a count of CPUs rounded up.
  JOBOBJECT_CPU_RATE_CONTROL_INFORMATION rate{};
  if (QueryInformationJobObject(nullptr, JobObjectCpuRateControlInformation, &rate, sizeof rate,
                                nullptr) != 0 &&
      (rate.ControlFlags & JOB_OBJECT_CPU_RATE_CONTROL_ENABLE) != 0 &&
      (rate.ControlFlags & JOB_OBJECT_CPU_RATE_CONTROL_HARD_CAP) != 0 &&
      (rate.ControlFlags & JOB_OBJECT_CPU_RATE_CONTROL_WEIGHT_BASED) == 0 && rate.CpuRate > 0) {
    const double all = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    const int capped = static_cast<int>(std::ceil(all * rate.CpuRate / 10000.0 - 1e-9));
    cpus = std::clamp(capped, 1, cpus);
  }
  return cpus;
}

}  // namespace zelka
