#include "cpu_budget.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/cpus.h"

namespace zelka {

namespace {

std::optional<std::string> read_text(const std::string& path) {
  std::ifstream file(path);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Returns the quota of cgroup v1 files "cpu.cfs_quota_us" and "cpu.cfs_period_us"
// in `folder`: -1 means none.
std::optional<double> cfs_quota(const std::string& folder) {
  auto quota = read_text(folder + "/cpu.cfs_quota_us");
  auto period = read_text(folder + "/cpu.cfs_period_us");
  if (!quota || !period) return std::nullopt;
  double q = std::strtod(quota->c_str(), nullptr);
  double p = std::strtod(period->c_str(), nullptr);
  if (q <= 0 || p <= 0) return std::nullopt;
  return q / p;
}

std::optional<double> cpu_max_of(const std::string& folder) {
  auto text = read_text(folder + "/cpu.max");
  return text ? cpu_max_quota(*text) : std::nullopt;
}

// The smallest quota of `folder` and its parents up to `top`: a parent's
// quota bounds its children too.
std::optional<double> tightest(const std::string& top, std::string path,
                               std::optional<double> (*quota)(const std::string&)) {
  std::optional<double> best;
  for (;;) {
    std::optional<double> here = quota(top + path);
    if (here && (!best || *here < *best)) best = here;
    if (path.empty() || path == "/") return best;
    path.erase(path.find_last_of('/'));
  }
}

}  // namespace

std::optional<double> cpu_max_quota(std::string_view cpu_max) {
  std::string text(cpu_max);
  char* end = nullptr;
  double quota = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || quota <= 0) return std::nullopt;  // "max", or not a number
  char* period_end = nullptr;
  double period = std::strtod(end, &period_end);
  if (period_end == end || period <= 0) period = 100000;  // the kernel's default period
  return quota / period;
}

int usable_cpus(int affinity, const std::string& root) {
  std::optional<double> quota;
  auto keep_tighter = [&](std::optional<double> found) {
    if (found && (!quota || *found < *quota)) quota = found;
  };
  // Each line of /proc/self/cgroup is "id:controllers:path"; id 0 with no
  // controllers is the cgroup v2 hierarchy.
  std::istringstream lines(read_text(root + "/proc/self/cgroup").value_or(""));
  for (std::string line; std::getline(lines, line);) {
    std::size_t first = line.find(':');
    std::size_t second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    std::string controllers = line.substr(first + 1, second - first - 1);
    std::string path = line.substr(second + 1);
    if (path == "/") path.clear();
    if (line.compare(0, first, "0") == 0 && controllers.empty()) {
      keep_tighter(tightest(root + "/sys/fs/cgroup", path, cpu_max_of));
    } else if (("," + controllers + ",").find(",cpu,") != std::string::npos) {
      for (const char* mount : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"}) {
        keep_tighter(tightest(root + mount, path, cfs_quota));
      }
    }
  }
  // Inside a container the process's own cgroup is often mounted as the root.
  keep_tighter(cpu_max_of(root + "/sys/fs/cgroup"));
  if (!quota) return affinity;
  return std::clamp(static_cast<int>(std::ceil(*quota - 1e-9)), 1, affinity);
}

int run_cpus(int usable, int machine) {
  // With a thread on every CPU of the machine, a thread that another process
  // (the results' reader among them) takes the CPU from holds up the others
  // waiting on it: on all 15 CPUs of a quiet machine a table of 2^32 spins took
  // 2.6 to 3.1 times as long, and a list 1.15 times, as on 14, the brief run
  // as long. Where the run leaves idle CPUs of the machine anyway, one fewer
  // only costs speed.
  constexpr int fewest_left_one = 12;
  return usable >= fewest_left_one && usable >= machine ? usable - 1 : usable;
}

int usable_cpus() {
  static const int cpus = usable_cpus(affinity_cpus(), "");
  return cpus;
}

}  // namespace zelka
