/*
 * Turns the final counters of the seeds' runs into a report document and, separately, into a CSV
 * table. In both, a run's index in the span is taken as its seed, so the span must be in seed
 * order from 0. The report holds the totals, the windows on the loop if given, the spread of three
 * figures across the seeds, and four tables of the seeds at the extremes. Seeds without a jackpot
 * are kept out of whatever divides by jackpots.
 */
#include "stats/seeds_report.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

#include "stats/run_figures.h"

namespace zelka {

namespace {

// The seeds' sections, one function each, in the order of the report.

stats_section seeds_summary(std::span<const counters> runs) {
  std::uint64_t spins = 0, jackpots = 0, without = 0;
  for (const counters& run : runs) {
    spins += run.spins;
    jackpots += run.jackpots;
    // The comparison counts as 1 or 0, so this adds up the runs that won nothing.
    without += run.jackpots == 0;
  }
  stats_section summary = stats_section::fields("seeds", "Every seed");
  summary.add_field({"seeds", "seeds"}, runs.size());
  summary.add_field({"spins", "spins"}, spins);
  summary.add_field({"jackpots", "jackpots"}, jackpots);
  summary.add_field({"seeds_without_jackpot", "seeds without jackpot"}, without);
  return summary;
}

stats_section seeds_windows(const loop_windows& windows) {
  stats_section section = stats_section::fields(
      "windows",
      "The seeds' runs are windows on one loop of the machine, not independent runs:\n"
      "  their jackpots on it, how often they go round it together, how many of its\n"
      "  jackpots they hold; the spread below is of windows that overlap");
  section.add_field({"loop_jackpots", "loop jackpots"}, windows.loop_jackpots);
  section.add_field({"jackpots_on_loop", "jackpots on loop"}, windows.jackpots_on_loop);
  section.add_field({"times_round_loop", "times round loop"}, windows.times_round_loop);
  section.add_field({"distinct_on_loop", "distinct on loop"}, windows.distinct_on_loop);
  section.add_field({"share_of_loop", "share of loop"}, windows.share_of_loop);
  section.add_field({"jackpots_before_joining", "jackpots before joining"},
                    windows.jackpots_before_joining);
  section.add_field({"seeds_ending_before_joining", "seeds ending before joining"},
                    windows.seeds_ending_before_joining);
  return section;
}

// Sorts `values`, whole numbers or non-negative reals, by their bits, which
// order them as their values do: a pass over them for each 11 bits where the
// values differ, some 0.5 ms for 65,536 values where std::sort takes 3.5.
template <typename T>
void sort_by_bits(std::vector<T>& values) {
  // The keys are 64-bit patterns, so T must have the same size. In a non-negative double the
  // exponent sits above the fraction, so a larger value has larger bits; a negative one would have
  // the top bit set and land after all the others.
  static_assert(sizeof(T) == sizeof(std::uint64_t));
  constexpr int digit_bits = 11;
  constexpr std::uint64_t digit_mask = (std::uint64_t{1} << digit_bits) - 1;
  std::vector<std::uint64_t> keys(values.size()), sorted(values.size());
  std::transform(values.begin(), values.end(), keys.begin(),
                 [](T v) { return std::bit_cast<std::uint64_t>(v); });
  // Goes from the lowest digit to the highest, at shifts 0, 11, 22, 33, 44 and 55, the last
  // covering the 9 bits that remain. The test for empty keys is needed because the body reads
  // keys[0].
  for (int shift = 0; shift < 64 && !keys.empty(); shift += digit_bits) {
    std::array<std::size_t, digit_mask + 1> starts{};
    for (std::uint64_t key : keys) ++starts[(key >> shift) & digit_mask];
    // When all keys share this digit, the pass could not change their order and is skipped. Whole
    // numbers below 2048 differ in the lowest digit only, so they need one pass at most.
    if (starts[(keys[0] >> shift) & digit_mask] == keys.size()) continue;
    std::size_t at = 0;
    // Turns the counts into the first position of each digit: counts of 2, 0 and 3 become 0, 2 and
    // 2, and `at` ends at 5. std::exchange stores the position and hands back the old count to be
    // added.
    for (std::size_t& start : starts) at += std::exchange(start, at);
    // Keys with equal digits must keep the order they came in, since that order holds the work of
    // the earlier passes. Reading forward and advancing the start after each key does this.
    for (std::uint64_t key : keys) sorted[starts[(key >> shift) & digit_mask]++] = key;
    keys.swap(sorted);
  }
  std::transform(keys.begin(), keys.end(), values.begin(),
                 [](std::uint64_t key) { return std::bit_cast<T>(key); });
}

// The row of one figure across the seeds: its nearest-rank percentiles and
// its mean; none without a seed that has it.
// REQUIRES: no value is negative.
template <typename T>
std::vector<stats_value> spread_cells(const char* figure, std::vector<T> values) {
  // `values` is the function's own copy, so sorting it leaves the caller's vector as it was.
  std::vector<stats_value> cells = {figure};
  sort_by_bits(values);
  // The seven points stand under the columns from min to max in seeds_spread and must keep their
  // order; 0.0 and 1.0 give the smallest and the largest value.
  for (double q : {0.0, 0.01, 0.1, 0.5, 0.9, 0.99, 1.0}) {
    cells.push_back(values.empty() ? stats_value() : stats_value(rank_percentile(values, q)));
  }
  double sum = 0;
  for (T v : values) sum += static_cast<double>(v);
  cells.push_back(values.empty() ? stats_value()
                                 : stats_value(sum / static_cast<double>(values.size())));
  return cells;
}

stats_section seeds_spread(std::span<const counters> runs) {
  std::vector<std::uint64_t> jackpots, largest;
  std::vector<double> means;
  jackpots.reserve(runs.size());
  largest.reserve(runs.size());
  means.reserve(runs.size());
  for (const counters& run : runs) {
    jackpots.push_back(run.jackpots);
    largest.push_back(run.max_hamari);
    // A seed without a jackpot has no mean, so `means` can be shorter than the other two vectors,
    // and its row is then over fewer seeds than theirs.
    if (run.jackpots > 0) means.push_back(spins_per_jackpot(run));
  }
  stats_section spread("spread", "Across the seeds",
                       {{"figure", "figure"},
                        {"min", "min"},
                        {"p1", "p1"},
                        {"p10", "p10"},
                        {"p50", "p50"},
                        {"p90", "p90"},
                        {"p99", "p99"},
                        {"max", "max"},
                        {"mean", "mean"}});
  spread.add_row(spread_cells("jackpots", jackpots));
  spread.add_row(spread_cells("spins/jackpot", means));
  spread.add_row(spread_cells("largest", largest));
  return spread;
}

// The first ten of `seeds` once ordered by `before`, ties in seed order so
// that the table is the same on every machine.
template <typename order>
stats_section ten_seeds(std::string key, stats_title title, std::span<const counters> runs,
                        std::vector<std::uint32_t> seeds, order before) {
  // Keeps the end of the sorted part inside the vector: with 4 seeds, 4 rows are shown.
  const std::size_t shown = std::min<std::size_t>(10, seeds.size());
  std::partial_sort(seeds.begin(), seeds.begin() + static_cast<std::ptrdiff_t>(shown), seeds.end(),
                    [&](std::uint32_t a, std::uint32_t b) {
                      // When neither run comes before the other, the lower seed does.
                      // std::partial_sort does not keep equal elements in order, so the tie has to
                      // be settled in the comparison itself.
                      return before(runs[a], runs[b]) || (!before(runs[b], runs[a]) && a < b);
                    });
  stats_section rows(std::move(key), title,
                     {{"seed", "seed"},
                      {"spins", "spins"},
                      {"jackpots", "jackpots"},
                      {"spins_per_jackpot", "spins/jackpot", number_form::cents},
                      {"max_hamari", "max hamari"}});
  for (std::size_t i = 0; i < shown; ++i) {
    const counters& run = runs[seeds[i]];
    rows.add_row({seeds[i], run.spins, run.jackpots,
                  run.jackpots > 0 ? stats_value(spins_per_jackpot(run)) : stats_value(),
                  run.max_hamari});
  }
  return rows;
}

// Keeps two lists of candidates: `won` for the tables by mean, because the mean divides by the
// jackpots, and `all` for the tables by largest hamari.
void add_ends(std::vector<stats_section>& sections, std::span<const counters> runs) {
  std::vector<std::uint32_t> all, won;
  for (std::uint32_t seed = 0; seed < runs.size(); ++seed) {
    all.push_back(seed);
    if (runs[seed].jackpots > 0) won.push_back(seed);
  }
  auto by_mean = [](const counters& a, const counters& b) {
    return spins_per_jackpot(a) < spins_per_jackpot(b);
  };
  auto by_largest = [](const counters& a, const counters& b) {
    return a.max_hamari < b.max_hamari;
  };
  // Swaps the arguments instead of negating the result. A negated order would put two equal runs
  // each before the other, which sorting does not allow; swapped, they stay tied and ten_seeds
  // lists them by seed.
  auto reversed = [](auto order) {
    return [order](const counters& a, const counters& b) { return order(b, a); };
  };
  // zelka's average, which counts the stretch after the last jackpot too.
  sections.push_back(ten_seeds("highest_spins_per_jackpot",
                               "Most spins per jackpot (replay one with zelka -sSEED)", runs, won,
                               reversed(by_mean)));
  sections.push_back(
      ten_seeds("lowest_spins_per_jackpot", "Fewest spins per jackpot", runs, won, by_mean));
  sections.push_back(
      ten_seeds("largest_largest", "Largest largest hamari", runs, all, reversed(by_largest)));
  sections.push_back(
      ten_seeds("smallest_largest", "Smallest largest hamari", runs, all, by_largest));
}

}  // namespace

stats_document seeds_report(const stats_meta& meta, std::span<const counters> runs,
                            const std::optional<loop_windows>& windows) {
  stats_document document = report_document(meta);
  document.sections.push_back(seeds_summary(runs));
  if (windows) document.sections.push_back(seeds_windows(*windows));
  document.sections.push_back(seeds_spread(runs));
  add_ends(document.sections, runs);
  return document;
}

// Writes one line per seed after the header. A run without jackpots leaves its mean empty but
// keeps the comma, so the columns still line up: seed 7 with 1000 spins and nothing won gives
// 7,1000,0,, and then its max_hamari.
std::string seed_table(std::span<const counters> runs) {
  std::string text = "seed,spins,jackpots,spins_per_jackpot,max_hamari\n";
  // An estimate of 32 bytes a line to spare reallocations; the string still grows if the lines are
  // longer, so only speed depends on it.
  text.reserve(runs.size() * 32);
  for (std::uint32_t seed = 0; seed < runs.size(); ++seed) {
    const counters& run = runs[seed];
    std::string mean = run.jackpots > 0 ? fmt::format("{:.2f}", zelka_average(run)) : "";
    text += fmt::format("{},{},{},{},{}\n", seed, run.spins, run.jackpots, mean, run.max_hamari);
  }
  return text;
}

}  // namespace zelka
