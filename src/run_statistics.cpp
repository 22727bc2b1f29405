/*
 * Files each jackpot's hamari in the histogram of the mode it was won in, while the current
 * streak's length reaches its own histogram only when the next streak starts or finish() runs.
 */
#include "run_statistics.h"

#include <algorithm>

namespace zelka {

namespace {

void count(std::vector<std::uint64_t>& counts, std::uint64_t value) {
  // Grows a few times in a run: a hamari over a few tens of thousands is rare.
  if (value >= counts.size()) counts.resize(value + 1);
  ++counts[value];
}

}  // namespace

void run_statistics::add(const jackpot_event& event) {
  mode_figures& figures = modes_[static_cast<int>(event.won_in)];
  ++figures.jackpots;
  figures.spins += event.hamari;
  figures.max_hamari = std::max(figures.max_hamari, event.hamari);
  count(figures.hamari_counts, event.hamari);
  ++jackpots_;
  // Wins in normal, high, high, low give a streak of 3, then a new one of 1.
  if (event.won_in == mode_name::high && streak_ > 0) {
    ++streak_;
  } else {
    if (streak_ > 0) count(streak_counts_, streak_);
    streak_ = 1;
  }
}

void run_statistics::finish() {
  // Without jackpots nothing is counted, so streak_counts_[0] stays 0.
  if (streak_ > 0) count(streak_counts_, streak_);
  streak_ = 0;
}

std::vector<std::uint64_t> run_statistics::pooled_hamari_counts() const {
  std::vector<std::uint64_t> pooled;
  for (const mode_figures& figures : modes_) {
    if (figures.hamari_counts.size() > pooled.size()) pooled.resize(figures.hamari_counts.size());
    for (std::size_t k = 0; k < figures.hamari_counts.size(); ++k) {
      pooled[k] += figures.hamari_counts[k];
    }
  }
  return pooled;
}

std::uint64_t run_statistics::streaks() const {
  std::uint64_t total = 0;
  for (std::uint64_t n : streak_counts_) total += n;
  return total;
}

}  // namespace zelka
