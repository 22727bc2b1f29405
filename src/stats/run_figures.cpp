/*
 * Closes, merges and reads the histograms that run_statistics::add fills jackpot by jackpot. In
 * each of them the index is the value and the entry its count, which lets merging be plain
 * addition and a percentile a walk from the low end. finish() has to come before merge() and
 * before streaks are read, because until then the last streak is uncounted and bin 0 holds
 * leftovers.
 */
#include "stats/run_figures.h"

#include <algorithm>
#include <cmath>

namespace zelka {

// Called only when `value` lies past the end, as resize would otherwise cut off counts; the new
// bins start at 0.
void run_statistics::grow(std::vector<std::uint64_t>& counts, std::uint64_t value) {
  // A few times a run: a hamari over a few tens of thousands is rare.
  counts.resize(value + 1);
}

// Jackpots won outside high mode, then high, high, and outside again leave a streak of 3 counted
// and one of 1 open; closing it gives {0, 1, 0, 1}.
void run_statistics::finish() {
  if (streak_ > 0) {
    if (streak_ >= streak_counts_.size()) grow(streak_counts_, streak_);
    ++streak_counts_[streak_];
  }
  streak_ = 0;
  // The jackpots that started the run's streaks counted no streak before them.
  if (!streak_counts_.empty()) streak_counts_[0] = 0;
  while (streak_counts_.size() > 1 && streak_counts_.back() == 0) streak_counts_.pop_back();
  if (streak_counts_.size() == 1) streak_counts_.clear();
}

namespace {

// Adds `later` to `counts`, value by value.
void add_counts(std::vector<std::uint64_t>& counts, const std::vector<std::uint64_t>& later) {
  if (later.size() > counts.size()) counts.resize(later.size());
  for (std::size_t k = 0; k < later.size(); ++k) counts[k] += later[k];
}

}  // namespace

void run_statistics::merge(const run_statistics& later) {
  for (std::size_t m = 0; m < modes_.size(); ++m) {
    mode_figures& figures = modes_[m];
    const mode_figures& more = later.modes_[m];
    figures.jackpots += more.jackpots;
    figures.spins += more.spins;
    // The one figure that is not a sum.
    figures.max_hamari = std::max(figures.max_hamari, more.max_hamari);
    add_counts(figures.hamari_counts, more.hamari_counts);
  }
  jackpots_ += later.jackpots_;
  // Each ends on a streak counted: the longer's last count is not 0.
  add_counts(streak_counts_, later.streak_counts_);
}

std::vector<std::uint64_t> run_statistics::pooled_hamari_counts() const {
  std::vector<std::uint64_t> pooled;
  for (const mode_figures& figures : modes_) {
    // The result ends at the largest hamari of any mode, which percentile_section relies on for
    // its maximum.
    if (figures.hamari_counts.size() > pooled.size()) pooled.resize(figures.hamari_counts.size());
    for (std::size_t k = 0; k < figures.hamari_counts.size(); ++k) {
      pooled[k] += figures.hamari_counts[k];
    }
  }
  return pooled;
}

namespace {

std::optional<double> ratio(std::uint64_t part, std::uint64_t whole) {
  if (whole == 0) return std::nullopt;
  return static_cast<double>(part) / static_cast<double>(whole);
}

}  // namespace

std::optional<double> run_statistics::jackpot_share(mode_name name) const {
  return ratio(mode(name).jackpots, jackpots_);
}

std::optional<double> run_statistics::spin_share(mode_name name) const {
  return ratio(mode(name).spins, jackpot_spins());
}

std::optional<double> run_statistics::mean_hamari(mode_name name) const {
  return ratio(mode(name).spins, mode(name).jackpots);
}

std::optional<double> run_statistics::mean_hamari() const {
  // Dividing the totals weights each mode by its jackpots, unlike an average of the modes' means.
  return ratio(jackpot_spins(), jackpots_);
}

std::uint64_t run_statistics::streaks() const {
  std::uint64_t total = 0;
  for (std::uint64_t n : streak_counts_) total += n;
  return total;
}

std::uint64_t histogram_percentile(const std::vector<std::uint64_t>& counts, double q) {
  std::uint64_t total = 0;
  for (std::uint64_t n : counts) total += n;
  if (total == 0) return 0;
  // For counts {0, 3, 1} and q = 0.9, 3.6 rounds up to rank 4, which is value 2; q = 0.5 gives
  // rank 2, value 1.
  const auto needed = static_cast<std::uint64_t>(std::ceil(q * static_cast<double>(total)));
  // Rank 0 would be met at once by bin 0, even an empty one, so the lowest rank asked for is 1.
  return value_of_rank(counts, std::max<std::uint64_t>(needed, 1));
}

std::uint64_t count_at_least(const std::vector<std::uint64_t>& counts, std::uint64_t n) {
  std::uint64_t total = 0;
  // An n past the last bin skips the loop and gives 0.
  for (std::size_t k = n; k < counts.size(); ++k) total += counts[k];
  return total;
}

std::uint64_t value_of_rank(const std::vector<std::uint64_t>& counts, std::uint64_t rank) {
  std::uint64_t seen = 0;
  for (std::size_t k = 0; k < counts.size(); ++k) {
    seen += counts[k];
    if (seen >= rank) return k;
  }
  return counts.size() - 1;
}

}  // namespace zelka
