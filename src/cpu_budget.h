// Engines layer: how many CPUs this process may use, which sizes the parallel
// engine. Not the machine's CPUs: the affinity mask (taskset, cpusets) and a
// cgroup CPU quota (containers) both cut them down.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelka {

// Returns the CPUs this process may use: the CPUs of its affinity mask, cut
// down to a cgroup quota where one is set (a quota of 1.5 CPUs gives 2). At
// least 1.
int usable_cpus();

// The same, with the cgroup files read under `root` instead of "/" (for
// tests), and `affinity` CPUs in the mask.
// REQUIRES: affinity >= 1.
int usable_cpus(int affinity, const std::string& root);

// Returns the CPUs a run takes of `usable`, where the machine has `machine`
// CPUs (0 when not known, taken as no more than `usable`): on a machine of a
// dozen or more, when it may use them all, one fewer, left to the reader of
// its results and to whatever else runs; else all of them.
int run_cpus(int usable, int machine);

// Returns the CPUs a cgroup v2 "cpu.max" text allows ("200000 100000" is 2.0),
// or nothing for "max" or a text that is not a quota.
std::optional<double> cpu_max_quota(std::string_view cpu_max);

}  // namespace zelka
