/*
 * Checks how many CPUs a run takes, from the text of a quota file up to the final count.
 * cpu_max_quota is tested on bare strings, and usable_cpus on small folder trees that fake_root
 * writes to stand for the system's /proc and /sys. run_cpus is then tested on plain numbers. Since
 * the affinity and root folder are passed in, those results don't depend on the machine running
 * the tests; only the last test asks the real system.
 */
#include "cpu_budget.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "test_support.h"

namespace zelka {
namespace {

TEST(cpu_budget, reads_a_cgroup_v2_quota) {
  struct quota_case {
    const char* text;
    std::optional<double> cpus;
  };
  // The result is quota divided by period, 150000 / 100000 = 1.5, with or without a final newline.
  // "max", empty and unreadable text all mean that no quota applies.
  const quota_case cases[] = {
      {"max 100000\n", std::nullopt}, {"200000 100000\n", 2.0}, {"150000 100000", 1.5},
      {"50000 100000\n", 0.5},        {"", std::nullopt},       {"garbage", std::nullopt},
  };
  for (const quota_case& c : cases) EXPECT_EQ(cpu_max_quota(c.text), c.cpus) << c.text;
}

// A root folder with these files, each path relative to it.
class fake_root {
 public:
  explicit fake_root(const std::map<std::string, std::string>& files) {
    for (const auto& [path, text] : files) {
      std::filesystem::path file = folder_.path() + "/" + path;
      // An ofstream creates no folders, so without this step the file would silently not be
      // written. The temporary stream on the next line closes at the end of its statement, so the
      // text is on disk before anything reads it.
      std::filesystem::create_directories(file.parent_path());
      std::ofstream(file) << text;
    }
  }
  // The reference points into the member folder, so it must not be used after this object is gone.
  const std::string& path() const { return folder_.path(); }

 private:
  testing::temp_dir folder_;
};

TEST(cpu_budget, the_affinity_mask_is_cut_down_to_a_quota) {
  struct budget_case {
    const char* name;
    std::map<std::string, std::string> files;
    int affinity;
    int expected;
  };
  // The result is the smaller of the affinity and the tightest quota on the way from the process's
  // cgroup up to the root. Fractions round up: 1.5 gives 2, and 20000 / 100000 = 0.2 gives 1, so a
  // run is never left without a CPU. In v1 the folder carries the controller list from the cgroup
  // line, "cpu,cpuacct", and a quota of -1 means none.
  const budget_case cases[] = {
      {"no cgroup files", {}, 15, 15},
      {"v2 without a quota",
       {{"proc/self/cgroup", "0::/app\n"}, {"sys/fs/cgroup/app/cpu.max", "max 100000\n"}},
       15,
       15},
      {"v2 quota of 2",
       {{"proc/self/cgroup", "0::/app\n"}, {"sys/fs/cgroup/app/cpu.max", "200000 100000\n"}},
       15,
       2},
      {"v2 quota of 1.5 rounds up",
       {{"proc/self/cgroup", "0::/app\n"}, {"sys/fs/cgroup/app/cpu.max", "150000 100000\n"}},
       15,
       2},
      {"v2 quota under one CPU",
       {{"proc/self/cgroup", "0::/app\n"}, {"sys/fs/cgroup/app/cpu.max", "20000 100000\n"}},
       15,
       1},
      {"a parent's quota bounds its child",
       {{"proc/self/cgroup", "0::/a/b\n"},
        {"sys/fs/cgroup/a/cpu.max", "300000 100000\n"},
        {"sys/fs/cgroup/a/b/cpu.max", "max 100000\n"}},
       15,
       3},
      {"the tightest of nested quotas wins, wherever it is",
       {{"proc/self/cgroup", "0::/a/b\n"},
        {"sys/fs/cgroup/a/cpu.max", "200000 100000\n"},
        {"sys/fs/cgroup/a/b/cpu.max", "300000 100000\n"}},
       15,
       2},
      {"a container's own cgroup at the root",
       {{"proc/self/cgroup", "0::/\n"}, {"sys/fs/cgroup/cpu.max", "400000 100000\n"}},
       15,
       4},
      {"a quota above the mask leaves the mask",
       {{"proc/self/cgroup", "0::/\n"}, {"sys/fs/cgroup/cpu.max", "800000 100000\n"}},
       2,
       2},
      {"v1 quota",
       {{"proc/self/cgroup", "4:memory:/x\n1:cpu,cpuacct:/box\n0::/\n"},
        {"sys/fs/cgroup/cpu,cpuacct/box/cpu.cfs_quota_us", "300000\n"},
        {"sys/fs/cgroup/cpu,cpuacct/box/cpu.cfs_period_us", "100000\n"}},
       15,
       3},
      {"v1 without a quota",
       {{"proc/self/cgroup", "1:cpu:/\n"},
        {"sys/fs/cgroup/cpu/cpu.cfs_quota_us", "-1\n"},
        {"sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}},
       6,
       6},
  };
  for (const budget_case& c : cases) {
    // A new root for each case keeps one case's quota files out of the next.
    fake_root root(c.files);
    EXPECT_EQ(usable_cpus(c.affinity, root.path()), c.expected) << c.name;
  }
}

TEST(cpu_budget, a_run_on_every_cpu_of_a_large_machine_leaves_one) {
  struct run_case {
    int usable, machine, expected;
  };
  // One CPU is spared only from 12 usable CPUs up, and only when they cover the whole machine: 12
  // of 12 gives 11, but 12 of 16 stays 12. A machine count of 0 is treated as if the usable CPUs
  // were all there are, so 15 gives 14.
  const run_case cases[] = {
      {15, 15, 14}, {12, 12, 11}, {64, 64, 63}, {16, 15, 15},  // every CPU of the machine
      {11, 11, 11}, {2, 2, 2},    {1, 1, 1},                   // too few to spare one
      {14, 15, 14}, {8, 15, 8},   {12, 16, 12},                // others left idle anyway
      {15, 0, 14},  {4, 0, 4},                                 // the machine's count unknown
  };
  for (const run_case& c : cases) {
    EXPECT_EQ(run_cpus(c.usable, c.machine), c.expected) << c.usable << " of " << c.machine;
  }
}

TEST(cpu_budget, this_process_may_use_at_least_one_cpu) {
  // The real count varies from host to host, so the lower bound is all that can be asserted.
  EXPECT_GE(usable_cpus(), 1);
}

}  // namespace
}  // namespace zelka
