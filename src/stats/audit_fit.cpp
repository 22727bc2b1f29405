#include "stats/audit_fit.h"

#include <cmath>

#include "stats/law.h"
#include "stats/work_sharing.h"

namespace zelka {

mode_matrix measured_transition(const cycle_tally& cycle) {
  mode_matrix transition{};
  for (int m = 0; m < mode_count; ++m) {
    const mode_tally& t = cycle[static_cast<std::size_t>(m)];
    std::uint64_t lotteries = 0;
    for (std::uint64_t n : t.lottery) lotteries += n;
    // The share of wins that go to the lottery: those of normal mode whose u
    // is below the shift rate, all others.
    const double held = m == normal_index ? static_cast<double>(t.u_below) / t.wins : 1.0;
    mode_vector& row = transition[static_cast<std::size_t>(m)];
    row[normal_index] = 1 - held;
    if (lotteries == 0) continue;
    const double n = static_cast<double>(lotteries);
    std::array<std::uint64_t, mode_count> won{};  // lotteries won by each mode
    for (int slot = 0; slot < lottery_slots; ++slot) {
      won[static_cast<std::size_t>(lottery_outcomes[slot])] += t.lottery[slot];
    }
    for (int to = 0; to < mode_count; ++to) row[to] += held * won[to] / n;
  }
  return transition;
}

namespace {

gap_fit fit_gap(double chance, const mode_tally& tally) {
  gap_fit f;
  f.fit = geometric_goodness_of_fit(chance, tally.gap_counts);
  std::uint64_t gaps = 0;
  for (const hamari_bin& bin : f.fit.bins) {
    gaps += static_cast<std::uint64_t>(bin.observed);
    if (bin.expected < deviation_bin_gaps) continue;
    f.told.push_back(bin);
    const double d = (bin.observed - bin.expected) / bin.expected;
    if (std::fabs(d) > std::fabs(f.largest_deviation)) {
      f.largest_deviation = d;
      f.at_gap = bin.first;
    }
  }
  if (f.told.empty()) return f;
  const auto n = static_cast<double>(gaps);
  f.ideal_largest_deviation = largest_deviation_median(f.told, n);
  f.p_deviation = largest_deviation_at_least(f.told, n, std::fabs(f.largest_deviation));
  return f;
}

}  // namespace

std::array<gap_fit, mode_count> fit_gaps(const cycle_tally& cycle, int threads) {
  const spin_chances chances;
  std::array<gap_fit, mode_count> fits;
  // The laws of the largest deviations take most of the audit's time after
  // its walk: some 9,000 incomplete beta functions a mode.
  share_work(mode_count, threads,
             [&](std::uint64_t m) { fits[m] = fit_gap(chances[static_cast<int>(m)], cycle[m]); });
  return fits;
}

}  // namespace zelka
