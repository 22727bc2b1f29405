/*
 * Builds the structured documents behind the reports: one function each for the seeds, audit, run,
 * theory and loop reports, and two that add sections to a document already begun. Most reports
 * turn the shift rate into the ideal mode chain, take the chain's stationary shares, and hand both
 * to small section builders that set measured figures beside the law's. Histograms are indexed by
 * the value counted, so entry k is how often k occurred. Null marks a figure that does not exist,
 * such as the mean of a mode without jackpots. The same mode chances feed each law, so sections
 * can be compared with one another.
 */
#include "stats/report.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "stats/law.h"

namespace zelka {

namespace {

// These three arrays are read in parallel by index, so a new percentile needs an entry in each.
// The keys name columns and the names fill cells, which is why they differ in the last entry.
constexpr double percentile_points[] = {0.5, 0.9, 0.99, 0.999};
constexpr const char* percentile_keys[] = {"p50", "p90", "p99", "p99_9"};
constexpr const char* percentile_names[] = {"p50", "p90", "p99", "p99.9"};
// Streak lengths listed one by one; longer ones share the last row.
constexpr std::uint64_t streak_rows = 8;

// Shared by each call into the laws here, and indexed by mode in the same order as mode_table.
const spin_chances chances;

// Records the program, the command and the options that bear on the result. The limits are written
// only for a command that plays runs, so a document never shows a limit that had no effect on it.
stats_document meta_section(const stats_meta& meta) {
  stats_document options;
  if (plays_runs(meta)) {
    if (meta.no_spin_limit) {
      options["spins"] = nullptr;
    } else {
      options["spins"] = spins_to_limit(0, meta.machine.spin_limit);
    }
    // A limit with all 32 bits set is written as null, like the missing spin limit above, and not
    // as the number 4294967295.
    if (meta.machine.jackpot_limit != 0xFFFFFFFF) {
      options["jackpots"] = meta.machine.jackpot_limit;
    } else {
      options["jackpots"] = nullptr;
    }
  }
  // The rate is held in hundredths of a percent: 5000 is written as 50 here and becomes the
  // fraction 0.5 in shift_fraction.
  options["shift_rate"] = meta.machine.shift_rate / 100;
  // Only the low 16 bits of the seed are reported, so 65537 appears as 1.
  if (meta.command == stats_command::run) options["seed"] = meta.seed & 0xFFFF;
  // Zero stands for no number given, and the option is then left out instead of being written as
  // null.
  if (meta.jackpots_for_law != 0) options["law_jackpots"] = meta.jackpots_for_law;
  stats_document section;
  section["program"] = "zelka-stats";
  section["version"] = ZELKA_VERSION;
  section["command"] = command_name(meta.command);
  section["options"] = options;
  return section;
}

// The divisor is a floating constant so that the quotient keeps its fraction: a rate of 5000 gives
// 0.5, where a division of integers would give 0.
double shift_fraction(const stats_meta& meta) {
  return meta.machine.shift_rate / 10000.0;
}

// A row of a table of chi-square fits.
stats_document fit_row(const char* mode, const hamari_fit& result) {
  stats_document row;
  row["mode"] = mode;
  row["bins"] = result.bins.size();
  row["chi_square"] = result.test.statistic;
  row["degrees_of_freedom"] = result.test.degrees_of_freedom;
  row["p_value"] = result.test.p_value;
  return row;
}

// The smallest k with at least q of the counts at or below it; 0 without counts.
std::uint64_t observed_percentile(const std::vector<std::uint64_t>& counts, double q) {
  // Works on the histogram directly, without expanding it into a sorted list. With counts {0, 3,
  // 1} the total is 4: q = 0.5 needs 2 and stops at k = 1, where 3 have been seen, while q = 0.9
  // needs ceil(3.6) = 4 and goes on to k = 2.
  std::uint64_t total = 0;
  for (std::uint64_t n : counts) total += n;
  if (total == 0) return 0;
  auto needed = static_cast<std::uint64_t>(std::ceil(q * static_cast<double>(total)));
  std::uint64_t seen = 0;
  for (std::size_t k = 0; k < counts.size(); ++k) {
    seen += counts[k];
    // At least one is needed even when q is 0. Otherwise the loop would stop at k = 0 although
    // nothing was counted there, instead of at the smallest value that occurred.
    if (seen >= std::max<std::uint64_t>(needed, 1)) return k;
  }
  // A fallback for a needed count above the total, which rounding a very large total to double can
  // produce.
  return counts.size() - 1;
}

// The tail of the histogram from n on, n included. An n past the end gives 0, because the loop
// does not start.
std::uint64_t at_least(const std::vector<std::uint64_t>& counts, std::uint64_t n) {
  std::uint64_t total = 0;
  for (std::size_t k = n; k < counts.size(); ++k) total += counts[k];
  return total;
}

// Starts a row of the percentile tables with its two labels; the callers add the percentiles and
// the maximum after them.
stats_document percentile_row(const char* mode, const char* source) {
  stats_document row;
  row["mode"] = mode;
  row["source"] = source;
  return row;
}

// The exact percentile q of mode `index`, or of all jackpots, won in the modes
// with `share`, for index mode_count.
std::uint64_t law_percentile(const mode_vector& share, int index, double q) {
  if (index < mode_count) return geometric_percentile(chances[index], q);
  return pooled_percentile(share, chances, q);
}

// The source label is "exact" here; observed_percentiles overwrites it where a report calls the
// law by another name.
stats_document exact_percentiles(const char* mode, const mode_vector& share, int index) {
  stats_document row = percentile_row(mode, "exact");
  for (std::size_t i = 0; i < std::size(percentile_points); ++i) {
    row[percentile_keys[i]] = law_percentile(share, index, percentile_points[i]);
  }
  // A geometric law has no largest value. The column is still written, as null, so that these rows
  // match the observed ones they stand beside.
  row["max"] = nullptr;
  return row;
}

// The law's side of the streak table, one row a length. The reports with observed streaks rebuild
// these rows, finding length L at index L - 1, so the order and the number of rows matter to them.
stats_document streak_law(const mode_matrix& transition) {
  stats_document rows = stats_document::array();
  for (std::uint64_t length = 1; length <= streak_rows; ++length) {
    stats_document row;
    row["length"] = length == streak_rows ? fmt::format("{}+", length) : fmt::format("{}", length);
    // The last row stands for its length and everything longer, so it takes the survival instead
    // of the probability of that single length. The rows together then cover all lengths.
    row["exact"] = length == streak_rows ? streak_length_survival(transition, length)
                                         : streak_length_pmf(transition, length);
    rows.push_back(row);
  }
  return rows;
}

// Works from the mode chain and not from the long-run shares alone, since the mode of one jackpot
// depends on the one before.
stats_document largest_law(const mode_matrix& transition, std::uint64_t jackpots) {
  stats_document section;
  section["jackpots"] = jackpots;
  // The first entry spells out std::pair because it fixes the element type of the list; the bare
  // braces after it are converted to that type.
  for (auto [key, q] : {std::pair{"median", 0.5}, {"p90", 0.9}, {"p99", 0.99}}) {
    section[key] = largest_hamari_percentile(transition, chances, jackpots, q);
  }
  return section;
}

// The average as zelka's summary shows it: the quotient rounded to single
// precision.
double zelka_average(const counters& run) {
  // The caller must make sure there is at least one jackpot, since 0 / 0 gives a NaN, which has no
  // place in a sort order. Rounding to single precision can also make two close averages equal,
  // and ten_seeds then ranks them by seed.
  return static_cast<double>(
      static_cast<float>(static_cast<double>(run.spins) / static_cast<double>(run.jackpots)));
}

// The nearest-rank percentile q of ascending `sorted`: the smallest value with
// at least q of them at or below it.
template <typename T>
T rank_percentile(const std::vector<T>& sorted, double q) {
  // With five values q = 0.5 gives ceil(2.5) = 3, the third smallest. The clamp raises the rank 0
  // of q = 0 to 1, so that q = 0 is the minimum and q = 1 the maximum. The vector must not be
  // empty, because the clamp's lower bound would then exceed its upper one.
  auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(sorted.size())));
  return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

// One row of the spread table: percentiles and mean of a figure over the seeds. The values are
// taken by copy because they are sorted here, and the caller's vector keeps its order by seed.
template <typename T>
stats_document spread_row(const char* figure, std::vector<T> values) {
  stats_document row;
  row["figure"] = figure;
  std::sort(values.begin(), values.end());
  // The minimum and maximum are the percentiles 0 and 1, which rank_percentile clamps to the first
  // and last value, so they need no code of their own.
  for (auto [key, q] : {std::pair{"min", 0.0},
                        {"p1", 0.01},
                        {"p10", 0.1},
                        {"p50", 0.5},
                        {"p90", 0.9},
                        {"p99", 0.99},
                        {"max", 1.0}}) {
    // Happens for the mean hamari when no seed won a jackpot. The keys are written all the same,
    // which keeps the table's columns alike from row to row.
    if (values.empty()) {
      row[key] = nullptr;
    } else {
      row[key] = rank_percentile(values, q);
    }
  }
  double sum = 0;
  for (T v : values) sum += static_cast<double>(v);
  if (values.empty()) {
    row["mean"] = nullptr;
  } else {
    row["mean"] = sum / static_cast<double>(values.size());
  }
  return row;
}

// One line of the top-ten tables. A seed without a jackpot can appear in those ordered by largest
// hamari, hence the null mean.
stats_document seed_row(std::uint32_t seed, const counters& run) {
  stats_document row;
  row["seed"] = seed;
  row["spins"] = run.spins;
  row["jackpots"] = run.jackpots;
  if (run.jackpots > 0) {
    row["mean_hamari"] = zelka_average(run);
  } else {
    row["mean_hamari"] = nullptr;
  }
  row["max_hamari"] = run.max_hamari;
  return row;
}

// The first ten seeds of `seeds` once ordered by `before`.
template <typename order>
stats_document ten_seeds(std::span<const counters> runs, std::vector<std::uint32_t> seeds,
                         order before) {
  // Fewer than ten candidates are all shown. The partial sort below would otherwise be given a
  // middle beyond the end.
  const std::size_t shown = std::min<std::size_t>(10, seeds.size());
  // Only the shown seeds are put in order; the rest of the vector is left in no particular order
  // and is not read. Since a seed is also its index in runs, sorting the numbers is enough and the
  // counters stay where they are.
  std::partial_sort(seeds.begin(), seeds.begin() + static_cast<std::ptrdiff_t>(shown), seeds.end(),
                    [&](std::uint32_t a, std::uint32_t b) {
                      // Ties in seed order, so the table is the same on every machine.
                      return before(runs[a], runs[b]) || (!before(runs[b], runs[a]) && a < b);
                    });
  stats_document rows = stats_document::array();
  for (std::size_t i = 0; i < shown; ++i) rows.push_back(seed_row(seeds[i], runs[seeds[i]]));
  return rows;
}

// P(the largest of `gaps` independent geometric gaps of chance p is >= n).
double largest_gap_at_least(double p, std::uint64_t gaps, std::uint64_t n) {
  // This is 1 - (1 - s)^gaps, with s the chance that one gap reaches n. The logarithm form keeps
  // the digits when s is tiny: for s = 1e-20 and a million gaps, 1 - s rounds to 1 and the plain
  // formula gives 0, while this gives about 1e-14.
  return -std::expm1(static_cast<double>(gaps) * std::log1p(-geometric_survival(p, n)));
}

// Empty vectors are how a caller says that there is nothing to test. Both columns are then written
// as null, so the row has the same keys either way.
void put_test(stats_document& row, const std::vector<double>& observed,
              const std::vector<double>& expected) {
  if (observed.empty()) {
    row["chi_square"] = nullptr;
    row["p_value"] = nullptr;
    return;
  }
  chi_square_result test = chi_square_test(observed, expected);
  row["chi_square"] = test.statistic;
  row["p_value"] = test.p_value;
}

// The mode chain the draws of the cycle make: row m as the shares of the
// outcomes after a win in mode m.
mode_matrix measured_transition(const cycle_tally& cycle) {
  // Row m splits into two routes. A win that skips the lottery leads to normal mode, with weight 1
  // - held, and a win that enters it leads to the mode drawn, with weight held. If held is 0.75
  // and a third of the lotteries fall on normal mode, the chance of normal mode is 0.25 + 0.75 / 3
  // = 0.5.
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
    // Without lotteries there are no shares to add, and the divisions below would be 0 / 0.
    if (lotteries == 0) continue;
    const double n = static_cast<double>(lotteries);
    std::array<std::uint64_t, mode_count> won{};  // lotteries won by each mode
    for (int slot = 0; slot < lottery_slots; ++slot) {
      // Several slots can lead to the same mode, so the slot counts are summed by outcome before
      // they become shares.
      won[static_cast<std::size_t>(lottery_outcomes[slot])] += t.lottery[slot];
    }
    // Adds to the row instead of assigning, because normal mode's entry already holds the wins
    // that skipped the lottery.
    for (int to = 0; to < mode_count; ++to) row[to] += held * won[to] / n;
  }
  return transition;
}

}  // namespace

// Takes one set of counters per seed, and the position in runs is the seed. One pass gathers the
// totals and the lists, from which the spread and the four top-ten tables are then made.
stats_document seeds_report(const stats_meta& meta, std::span<const counters> runs) {
  std::vector<std::uint64_t> jackpots, largest;
  std::vector<double> means;
  std::vector<std::uint32_t> all, won;
  std::uint64_t spins = 0, total_jackpots = 0;
  for (std::uint32_t seed = 0; seed < runs.size(); ++seed) {
    const counters& run = runs[seed];
    spins += run.spins;
    total_jackpots += run.jackpots;
    jackpots.push_back(run.jackpots);
    largest.push_back(run.max_hamari);
    all.push_back(seed);
    // Seeds without a jackpot have no average, so they are kept out of the means and of the
    // candidates for the tables by mean. They still count in the other spreads.
    if (run.jackpots > 0) {
      means.push_back(zelka_average(run));
      won.push_back(seed);
    }
  }
  stats_document document;
  document["meta"] = meta_section(meta);
  stats_document summary;
  summary["seeds"] = runs.size();
  summary["spins"] = spins;
  summary["jackpots"] = total_jackpots;
  // The list of seeds that won has one entry for each seed with a jackpot, so the difference is
  // the number without one.
  summary["seeds_without_jackpot"] = runs.size() - won.size();
  document["seeds"] = summary;

  stats_document spread = stats_document::array();
  spread.push_back(spread_row("jackpots", jackpots));
  spread.push_back(spread_row("mean hamari", means));
  spread.push_back(spread_row("largest", largest));
  document["spread"] = spread;

  // Valid only for seeds with a jackpot, which is why the two tables by mean are given the list
  // won and not all.
  auto by_mean = [](const counters& a, const counters& b) {
    return zelka_average(a) < zelka_average(b);
  };
  auto by_largest = [](const counters& a, const counters& b) {
    return a.max_hamari < b.max_hamari;
  };
  // Swaps the arguments instead of negating the result. The negation of "less" is "not less",
  // which is true for equal items; that is no strict order, and it would break both the partial
  // sort and the tie rule in ten_seeds.
  auto reversed = [](auto order) {
    return [order](const counters& a, const counters& b) { return order(b, a); };
  };
  document["highest_mean"] = ten_seeds(runs, won, reversed(by_mean));
  document["lowest_mean"] = ten_seeds(runs, won, by_mean);
  document["largest_largest"] = ten_seeds(runs, all, reversed(by_largest));
  document["smallest_largest"] = ten_seeds(runs, all, by_largest);
  return document;
}

// One CSV line for each seed, in seed order. Unlike the report's tables it is built directly as
// text, with the average cut to two decimals.
std::string seed_table(std::span<const counters> runs) {
  std::string text = "seed,spins,jackpots,mean_hamari,max_hamari\n";
  // An estimate of 32 characters a line, to avoid repeated growth of the string; longer lines
  // still fit, as the string grows when needed.
  text.reserve(runs.size() * 32);
  for (std::uint32_t seed = 0; seed < runs.size(); ++seed) {
    const counters& run = runs[seed];
    // A seed without a jackpot leaves the field empty, so the line keeps its five columns.
    std::string mean = run.jackpots > 0 ? fmt::format("{:.2f}", zelka_average(run)) : "";
    text += fmt::format("{},{},{},{},{}\n", seed, run.spins, run.jackpots, mean, run.max_hamari);
  }
  return text;
}

namespace {

// The audit's sections, one function each, in the order of the report.

// Per mode: the gaps between winning values, their mean and the longest.
stats_document audit_gaps(const cycle_tally& cycle) {
  // Count and total length come from the histogram: {0, 2, 1} holds two gaps of 1 and one of 2, so
  // 3 gaps with a total of 4 and a mean of 4 / 3.
  stats_document gaps = stats_document::array();
  for (int m = 0; m < mode_count; ++m) {
    const mode_tally& t = cycle[static_cast<std::size_t>(m)];
    const double p = chances[m];
    std::uint64_t count = 0, length = 0;
    for (std::size_t k = 0; k < t.gap_counts.size(); ++k) {
      count += t.gap_counts[k];
      length += k * t.gap_counts[k];
    }
    // The last index is taken as the longest gap, so the histogram must end at a gap that occurred
    // and not carry zeros past it.
    const std::uint64_t longest = t.gap_counts.empty() ? 0 : t.gap_counts.size() - 1;
    stats_document row;
    row["mode"] = mode_table[m].word;
    row["gaps"] = count;
    row["mean"] = count ? static_cast<double>(length) / static_cast<double>(count) : 0.0;
    row["exact_mean"] = geometric_mean(p);
    row["longest"] = longest;
    // The chance that as many ideal gaps would have a longest one at least this long. A value near
    // 0 means that the longest gap is unusually long, a value near 1 that it is unusually short.
    row["p_longest"] = largest_gap_at_least(p, count, longest);
    gaps.push_back(row);
  }
  return gaps;
}

// Per mode: the gaps' histogram against the geometric law.
stats_document audit_gap_fit(const cycle_tally& cycle) {
  // Besides the chi-square test of the whole histogram, this looks for the single bin furthest
  // from the law in relative terms, and asks how far the furthest bin of an ideal sample would
  // stray.
  stats_document fit = stats_document::array();
  for (int m = 0; m < mode_count; ++m) {
    const mode_tally& t = cycle[static_cast<std::size_t>(m)];
    hamari_fit result = geometric_goodness_of_fit(chances[m], t.gap_counts);
    // Where the histogram strays most, among bins big enough to tell, and what
    // the ideal law's counts would give over the same bins.
    double deviation = 0;
    std::uint64_t at = 0, gaps = 0;
    std::vector<hamari_bin> told;
    for (const hamari_bin& bin : result.bins) {
      // Summed before small bins are skipped: the number of gaps handed to the law below is that
      // of the whole histogram, while only the bins in told are searched.
      gaps += static_cast<std::uint64_t>(bin.observed);
      if (bin.expected < deviation_bin_gaps) continue;
      told.push_back(bin);
      // Relative and signed: 85 observed where 100 are expected gives -0.15. It is compared by
      // size, so it beats an earlier +0.10, and the sign is kept for the report. On a tie the
      // earlier bin stays.
      const double d = (bin.observed - bin.expected) / bin.expected;
      if (std::fabs(d) > std::fabs(deviation)) {
        deviation = d;
        at = bin.first;
      }
    }
    stats_document tested = fit_row(mode_table[m].word, result);
    tested["largest_deviation"] = deviation;
    // With no bin big enough there is no deviation to judge, so both reference figures are null;
    // the deviation and its gap keep their starting 0.
    if (told.empty()) {
      tested["ideal_largest_deviation"] = nullptr;
      tested["p_deviation"] = nullptr;
    } else {
      const auto n = static_cast<double>(gaps);
      tested["ideal_largest_deviation"] = largest_deviation_median(told, n);
      // Takes the size of the deviation, because the search above accepted strays in either
      // direction.
      tested["p_deviation"] = largest_deviation_at_least(told, n, std::fabs(deviation));
    }
    tested["at_gap"] = at;
    fit.push_back(tested);
  }
  return fit;
}

// Per mode: how often a win's first draw falls below the shift rate `c`.
stats_document audit_first_draw(const cycle_tally& cycle, double c) {
  // The test has two cells, below and not below. With 1000 wins, 520 of them below and c = 0.5, it
  // compares {520, 480} with {500, 500}.
  stats_document first_draw = stats_document::array();
  for (int m = 0; m < mode_count; ++m) {
    const mode_tally& t = cycle[static_cast<std::size_t>(m)];
    stats_document draw;
    draw["mode"] = mode_table[m].word;
    draw["wins"] = t.wins;
    draw["u_below"] = t.u_below;
    draw["share"] = t.wins ? static_cast<double>(t.u_below) / static_cast<double>(t.wins) : 0.0;
    draw["exact_share"] = c;
    const double n = static_cast<double>(t.wins);
    // At a rate of 0 or 1 one of the expected counts would be 0, and the test would divide by it;
    // without wins both would be.
    if (c > 0 && c < 1 && t.wins > 0) {
      put_test(draw, {static_cast<double>(t.u_below), n - static_cast<double>(t.u_below)},
               {n * c, n * (1 - c)});
    } else {  // u is always, or never, below: nothing to test
      put_test(draw, {}, {});
    }
    first_draw.push_back(draw);
  }
  return first_draw;
}

// Per mode: the shares of the lottery's outcomes against six equal ones.
stats_document audit_lottery(const cycle_tally& cycle) {
  // Tests the slots of the draw, not the modes they lead to; measured_transition turns the same
  // counts into mode changes.
  stats_document lottery = stats_document::array();
  for (int m = 0; m < mode_count; ++m) {
    const mode_tally& t = cycle[static_cast<std::size_t>(m)];
    stats_document outcomes;
    outcomes["mode"] = mode_table[m].word;
    std::uint64_t held = 0;
    // As many as the first draw's table says: the wins of low and high mode,
    // the wins of normal mode with u below.
    for (std::uint64_t k : t.lottery) held += k;
    std::vector<double> observed, expected;
    for (std::size_t r = 0; r < t.lottery.size(); ++r) {
      outcomes[fmt::format("r{}", r)] =
          held ? static_cast<double>(t.lottery[r]) / static_cast<double>(held) : 0.0;
      // The shares are written as 0 above, so the columns exist, but the vectors stay empty, which
      // makes put_test write null for the test.
      if (held == 0) continue;
      observed.push_back(static_cast<double>(t.lottery[r]));
      expected.push_back(static_cast<double>(held) / 6);
    }
    put_test(outcomes, observed, expected);
    lottery.push_back(outcomes);
  }
  return lottery;
}

// The mode chain the cycle's draws make beside the ideal one.
stats_document audit_transition(const mode_matrix& measured, const mode_matrix& ideal) {
  // Each row is the mode of one jackpot, and each mode of the next has two neighbouring columns,
  // the measured chance and the ideal one.
  stats_document chain = stats_document::array();
  for (int m = 0; m < mode_count; ++m) {
    stats_document row;
    row["from"] = mode_table[m].word;
    for (int to = 0; to < mode_count; ++to) {
      row[mode_table[to].word] =
          measured[static_cast<std::size_t>(m)][static_cast<std::size_t>(to)];
      row[fmt::format("exact_{}", mode_table[to].word)] =
          ideal[static_cast<std::size_t>(m)][static_cast<std::size_t>(to)];
    }
    chain.push_back(row);
  }
  return chain;
}

// The long-run shares of jackpots and spins per mode, of `share` beside
// `ideal_share`.
stats_document audit_stationary(const mode_vector& share, const mode_vector& ideal_share) {
  // Both spin shares are worked out with the same chances, so a difference between them comes from
  // the jackpot shares alone and not from measured gap lengths.
  const mode_vector occupancy = spin_occupancy(share, chances);
  const mode_vector ideal_occupancy = spin_occupancy(ideal_share, chances);
  stats_document modes = stats_document::array();
  for (int m = 0; m < mode_count; ++m) {
    stats_document row;
    row["mode"] = mode_table[m].word;
    row["jackpot_share"] = share[m];
    row["exact_jackpot_share"] = ideal_share[m];
    row["spin_share"] = occupancy[m];
    row["exact_spin_share"] = ideal_occupancy[m];
    modes.push_back(row);
  }
  return modes;
}

// The long-run mean hamari under `share` beside the ideal one.
stats_document audit_mean_hamari(const mode_vector& share, const mode_vector& ideal_share) {
  stats_document mean;
  mean["this_generator"] = pooled_mean_hamari(share, chances);
  mean["exact"] = pooled_mean_hamari(ideal_share, chances);
  // The figures are read back from the section just written, so the difference matches what is
  // reported. A mean of 101 against 100 gives 0.01. As both means use the ideal chances, this
  // shows the effect of the mode changes only.
  mean["relative_difference"] =
      mean["this_generator"].get<double>() / mean["exact"].get<double>() - 1;
  return mean;
}

}  // namespace

// Derives two chains, one from the counted draws and one from the shift rate, and the long-run
// shares of each. The first sections judge the raw draws, the last three what those draws do to
// the game in the long run.
stats_document audit_report(const stats_meta& meta, const cycle_tally& cycle) {
  const double c = shift_fraction(meta);
  const mode_matrix measured = measured_transition(cycle);
  const mode_matrix ideal = transition_matrix(c);
  const mode_vector share = stationary_distribution(measured);
  const mode_vector ideal_share = stationary_distribution(ideal);
  stats_document document;
  document["meta"] = meta_section(meta);
  document["gaps"] = audit_gaps(cycle);
  document["gap_fit"] = audit_gap_fit(cycle);
  document["first_draw"] = audit_first_draw(cycle, c);
  document["lottery"] = audit_lottery(cycle);
  document["transition"] = audit_transition(measured, ideal);
  document["stationary"] = audit_stationary(share, ideal_share);
  document["mean_hamari"] = audit_mean_hamari(share, ideal_share);
  return document;
}

namespace {

// The run's sections, one function each, in the order of the report.

stats_document run_summary(const counters& final_count) {
  // Uses the run's own counters, not the per-mode statistics, so the average goes through
  // zelka_average and its rounding.
  stats_document summary;
  summary["spins"] = final_count.spins;
  summary["jackpots"] = final_count.jackpots;
  if (final_count.jackpots > 0) {
    summary["mean_hamari"] = zelka_average(final_count);
  } else {
    summary["mean_hamari"] = nullptr;
  }
  summary["max_hamari"] = final_count.max_hamari;
  return summary;
}

// Per mode: the jackpots, their share and the spins' share, beside the law's
// long-run `share` and `occupancy`.
stats_document run_modes(const run_statistics& figures, const mode_vector& share,
                         const mode_vector& occupancy) {
  // The two totals are the denominators of the shares. The spin share is divided by the spins of
  // jackpots and not by the summary's spin count, which comes from another source.
  const std::uint64_t jackpots = figures.jackpots();
  const std::uint64_t played = figures.jackpot_spins();
  stats_document modes = stats_document::array();
  for (int m = 0; m < mode_count; ++m) {
    const mode_figures& f = figures.mode(static_cast<mode_name>(m));
    stats_document row;
    row["mode"] = mode_table[m].word;
    row["jackpots"] = f.jackpots;
    // Without a jackpot the shares are reported as 0, whereas the mean further down becomes null.
    row["jackpot_share"] = jackpots ? static_cast<double>(f.jackpots) / jackpots : 0.0;
    row["exact_jackpot_share"] = share[m];
    row["spin_share"] = played ? static_cast<double>(f.spins) / played : 0.0;
    row["exact_spin_share"] = occupancy[m];
    if (f.jackpots > 0) {
      row["mean_hamari"] = static_cast<double>(f.spins) / f.jackpots;
    } else {
      row["mean_hamari"] = nullptr;
    }
    row["exact_mean_hamari"] = geometric_mean(chances[m]);
    modes.push_back(row);
  }
  return modes;
}

// Per mode: its shares of the jackpots and of their spins, each with its 95 %
// interval under the ideal law (`transition`): the jackpots' from the chain's
// variance of a mode's count, the spins' from the delta method's.
stats_document run_share_intervals(const run_statistics& figures, const mode_matrix& transition) {
  const std::uint64_t jackpots = figures.jackpots();
  const std::uint64_t played = figures.jackpot_spins();
  stats_document rows = stats_document::array();
  for (int m = 0; m < mode_count; ++m) {
    const mode_figures& f = figures.mode(static_cast<mode_name>(m));
    stats_document row;
    row["mode"] = mode_table[m].word;
    row["jackpots"] = f.jackpots;
    // Writing the keys as null first gives each row the same columns in the same order; the
    // figures then replace the nulls where there are any.
    for (const char* key : {"jackpot_share", "share_low_95", "share_high_95", "spin_share",
                            "spin_share_low_95", "spin_share_high_95"}) {
      row[key] = nullptr;
    }
    // The test is on the run's jackpots, not the mode's: a mode that never came up in a run with
    // jackpots still has a share of 0 and an interval.
    if (jackpots > 0) {
      const confidence_interval share = mode_share_interval(transition, m, f.jackpots, jackpots);
      row["jackpot_share"] = static_cast<double>(f.jackpots) / static_cast<double>(jackpots);
      row["share_low_95"] = share.lower;
      row["share_high_95"] = share.upper;
      const double spin_share = static_cast<double>(f.spins) / static_cast<double>(played);
      // The sample size is the number of jackpots, although the share is one of spins: the chain
      // moves on once a jackpot, and the spins between two jackpots are not separate draws of a
      // mode.
      const confidence_interval spins =
          mean_interval(spin_share, spin_share_sd(transition, m, chances), jackpots);
      row["spin_share"] = spin_share;
      // The interval can reach past what a share can be, mostly in short runs, so it is cut to the
      // range 0 to 1.
      row["spin_share_low_95"] = std::max(spins.lower, 0.0);
      row["spin_share_high_95"] = std::min(spins.upper, 1.0);
    }
    rows.push_back(row);
  }
  return rows;
}

// Per mode and for all jackpots: the mean hamari with its 95 % interval from
// the ideal law's standard deviation (of the mode's hamari, or of all
// jackpots' along the chain); null for a mode without jackpots.
stats_document run_mean_intervals(const run_statistics& figures, const mode_matrix& transition) {
  // The loop runs one step past the last mode, and that extra step is the row for all jackpots.
  stats_document rows = stats_document::array();
  for (int m = 0; m <= mode_count; ++m) {
    const bool pooled = m == mode_count;
    std::uint64_t count = figures.jackpots(), spins = figures.jackpot_spins();
    if (!pooled) {
      count = figures.mode(static_cast<mode_name>(m)).jackpots;
      spins = figures.mode(static_cast<mode_name>(m)).spins;
    }
    stats_document row;
    row["mode"] = pooled ? "all" : mode_table[m].word;
    row["jackpots"] = count;
    for (const char* key : {"mean_hamari", "mean_low_95", "mean_high_95"}) row[key] = nullptr;
    if (count > 0) {
      const double mean = static_cast<double>(spins) / static_cast<double>(count);
      // Within a mode the hamari follow one geometric law. Over all jackpots the modes are linked
      // from one to the next, so the pooled deviation needs the chain as well.
      const double sd = pooled ? pooled_hamari_sd(transition, chances) : geometric_sd(chances[m]);
      const confidence_interval interval = mean_interval(mean, sd, count);
      row["mean_hamari"] = mean;
      row["mean_low_95"] = std::max(interval.lower, 1.0);  // no hamari is shorter
      row["mean_high_95"] = interval.upper;
    }
    rows.push_back(row);
  }
  return rows;
}

// The hamari of rank `rank` (1 for the shortest) among `counts`.
// REQUIRES: 1 <= rank <= the number of hamari counted.
std::uint64_t hamari_of_rank(const std::vector<std::uint64_t>& counts, std::uint64_t rank) {
  // Walks the histogram until it has passed rank entries. With counts {0, 2, 3}, ranks 1 and 2
  // give 1 and ranks 3 to 5 give 2.
  std::uint64_t seen = 0;
  for (std::size_t k = 0; k < counts.size(); ++k) {
    seen += counts[k];
    if (seen >= rank) return k;
  }
  return counts.size() - 1;
}

// Per mode and for all jackpots, each percentile of the run's with the ranks
// of its distribution-free 95 % interval and their values; null where a mode
// has no jackpots or no rank bounds that end.
stats_document run_percentile_intervals(const run_statistics& figures,
                                        const std::vector<std::uint64_t>& pooled) {
  // Gives one row for each pair of mode and percentile, with the pooled histogram standing in for
  // a mode on the last pass. The interval rests on ranks alone and assumes nothing about the shape
  // of the distribution.
  stats_document rows = stats_document::array();
  for (int m = 0; m <= mode_count; ++m) {
    const std::vector<std::uint64_t>& counts =
        m < mode_count ? figures.mode(static_cast<mode_name>(m)).hamari_counts : pooled;
    const std::uint64_t n =
        m < mode_count ? figures.mode(static_cast<mode_name>(m)).jackpots : figures.jackpots();
    for (std::size_t i = 0; i < std::size(percentile_points); ++i) {
      stats_document row;
      row["mode"] = m < mode_count ? mode_table[m].word : "all";
      row["percentile"] = percentile_names[i];
      row["jackpots"] = n;
      for (const char* key : {"run", "lower", "upper", "low_rank", "high_rank", "coverage"}) {
        row[key] = nullptr;
      }
      if (n > 0) {
        const rank_interval ranks = percentile_ranks(n, percentile_points[i]);
        row["run"] = observed_percentile(counts, percentile_points[i]);
        // Rank 0 means that no value bounds the percentile from below, and hamari_of_rank needs a
        // rank of at least 1, so both columns stay null.
        if (ranks.lower > 0) {
          row["low_rank"] = ranks.lower;
          row["lower"] = hamari_of_rank(counts, ranks.lower);
        }
        // A rank above n means no upper bound. Ten jackpots, for example, cannot bound p99.9 from
        // above, since the largest of ten reaches it with a chance of only about 1 %.
        if (ranks.upper <= n) {
          row["upper"] = hamari_of_rank(counts, ranks.upper);
          row["high_rank"] = ranks.upper;
        }
        row["coverage"] = ranks.coverage;
      }
      rows.push_back(row);
    }
  }
  return rows;
}

// Per mode and for all jackpots: the hamari percentiles of `figures`, rows
// labelled `source`, each followed by the law's (labelled `law_source` where
// one is given).
stats_document observed_percentiles(const run_statistics& figures,
                                    const std::vector<std::uint64_t>& pooled,
                                    const mode_vector& share, const char* source,
                                    const char* law_source = nullptr) {
  // Puts the rows in pairs, the observed one and then the law's, so that they can be read against
  // each other. The run report and the loop report share it and differ only in the labels.
  stats_document percentiles = stats_document::array();
  for (int m = 0; m <= mode_count; ++m) {
    const char* name = m < mode_count ? mode_table[m].word : "all";
    const std::vector<std::uint64_t>& counts =
        m < mode_count ? figures.mode(static_cast<mode_name>(m)).hamari_counts : pooled;
    stats_document row = percentile_row(name, source);
    // A mode without a jackpot has no percentile: null, "-" in text.
    for (std::size_t i = 0; i < std::size(percentile_points); ++i) {
      if (counts.empty()) {
        row[percentile_keys[i]] = nullptr;
      } else {
        row[percentile_keys[i]] = observed_percentile(counts, percentile_points[i]);
      }
    }
    if (counts.empty()) {
      row["max"] = nullptr;
    } else {
      // The histogram ends at the longest hamari that occurred, so its last index is the maximum.
      row["max"] = counts.size() - 1;
    }
    percentiles.push_back(row);
    stats_document law = exact_percentiles(name, share, m);
    if (law_source != nullptr) law["source"] = law_source;
    percentiles.push_back(law);
  }
  return percentiles;
}

// The share of the `jackpots` with a hamari of at least each of `survival_at`,
// with its 95 % interval, beside the law's.
stats_document run_survival(const std::vector<std::uint64_t>& pooled, std::uint64_t jackpots,
                            const mode_vector& share,
                            const std::vector<std::uint64_t>& survival_at) {
  // The observed share and its interval are null without jackpots, but the law's column is filled
  // in any case, as it depends only on the mode shares and n.
  stats_document survival = stats_document::array();
  for (std::uint64_t n : survival_at) {
    stats_document row;
    std::uint64_t count = at_least(pooled, n);
    row["at_least"] = n;
    row["jackpots"] = count;
    if (jackpots > 0) {
      // The Clopper-Pearson interval is worked out from the binomial distribution itself, so it
      // still holds for the small counts found far out in the tail. It treats the jackpots as
      // independent.
      confidence_interval interval = clopper_pearson(count, jackpots);
      row["share"] = static_cast<double>(count) / jackpots;
      row["low_95"] = interval.lower;
      row["high_95"] = interval.upper;
    } else {
      row["share"] = row["low_95"] = row["high_95"] = nullptr;
    }
    row["exact"] = pooled_survival(share, chances, n);
    survival.push_back(row);
  }
  return survival;
}

// The longest streak has no law beside it here; the count and the mean length have. The expected
// count depends on the number of jackpots played, the mean length only on the chain.
stats_document run_streaks(const run_statistics& figures, const mode_matrix& transition) {
  const std::uint64_t jackpots = figures.jackpots();
  stats_document streaks;
  streaks["count"] = figures.streaks();
  streaks["exact_count"] = expected_streaks(transition, jackpots);
  streaks["longest"] = figures.longest_streak();
  if (figures.streaks() > 0) {
    streaks["mean_length"] = static_cast<double>(jackpots) / figures.streaks();
  } else {
    streaks["mean_length"] = nullptr;
  }
  streaks["exact_mean_length"] = mean_streak_length(transition);
  return streaks;
}

// Starts from the law's rows and adds the observed counts, so both sides use the same lengths and
// the same pooled last row.
stats_document run_streak_lengths(const run_statistics& figures, const mode_matrix& transition) {
  stats_document lengths = streak_law(transition);
  const std::vector<std::uint64_t>& streak_counts = figures.streak_counts();
  for (std::uint64_t length = 1; length <= streak_rows; ++length) {
    std::uint64_t count = 0;
    if (length < streak_rows) {
      // The histogram ends at the longest streak seen, so a length past its end did not occur and
      // counts 0.
      count = length < streak_counts.size() ? streak_counts[length] : 0;
    } else {
      count = at_least(streak_counts, length);
    }
    stats_document& row = lengths[length - 1];
    // The row is built anew so that the observed columns stand between the length and the law's.
    // The old values must be copied before the assignment below, because row refers to the entry
    // being replaced.
    stats_document ordered;
    ordered["length"] = row["length"];
    ordered["streaks"] = count;
    ordered["share"] = figures.streaks() ? static_cast<double>(count) / figures.streaks() : 0.0;
    ordered["exact"] = row["exact"];
    row = ordered;
  }
  return lengths;
}

// There is no row for all jackpots: a mixture of geometric laws with different chances is not
// itself geometric, so this test does not apply to it.
stats_document run_fit(const run_statistics& figures) {
  stats_document fit = stats_document::array();
  for (int m = 0; m < mode_count; ++m) {
    const mode_figures& f = figures.mode(static_cast<mode_name>(m));
    fit.push_back(
        fit_row(mode_table[m].word, geometric_goodness_of_fit(chances[m], f.hamari_counts)));
  }
  return fit;
}

// The law of the largest hamari of `jackpots`, and how far out `observed` lies.
stats_document run_largest(const mode_matrix& transition, std::uint64_t jackpots,
                           std::uint64_t observed) {
  stats_document largest = largest_law(transition, jackpots);
  largest["observed"] = observed;
  // Without jackpots there is no largest hamari to judge, and 1 reports that as nothing unusual.
  largest["p_at_least_observed"] =
      jackpots > 0 ? largest_hamari_at_least(transition, chances, jackpots, observed) : 1.0;
  return largest;
}

}  // namespace

// Works out the chain, its shares and the pooled histogram once and passes them on, so the
// sections agree with each other. The ideal figures follow from the shift rate alone, the observed
// ones from the counters and the statistics, which must describe the same run.
stats_document run_report(const stats_meta& meta, const counters& final_count,
                          const run_statistics& figures,
                          const std::vector<std::uint64_t>& survival_at) {
  const mode_matrix transition = transition_matrix(shift_fraction(meta));
  const mode_vector share = stationary_distribution(transition);
  const mode_vector occupancy = spin_occupancy(share, chances);
  const std::vector<std::uint64_t> pooled = figures.pooled_hamari_counts();
  stats_document document;
  document["meta"] = meta_section(meta);
  document["summary"] = run_summary(final_count);
  document["modes"] = run_modes(figures, share, occupancy);
  document["share_intervals"] = run_share_intervals(figures, transition);
  document["mean_intervals"] = run_mean_intervals(figures, transition);
  document["percentiles"] = observed_percentiles(figures, pooled, share, "run");
  document["percentile_intervals"] = run_percentile_intervals(figures, pooled);
  document["survival"] = run_survival(pooled, figures.jackpots(), share, survival_at);
  document["streaks"] = run_streaks(figures, transition);
  document["streak_lengths"] = run_streak_lengths(figures, transition);
  document["fit"] = run_fit(figures);
  document["largest"] = run_largest(transition, figures.jackpots(), final_count.max_hamari);
  return document;
}

namespace {

// The theory's sections, one function each, in the order of the report.

// Per mode and for all jackpots: the long-run shares, the mean hamari and its
// percentiles.
stats_document theory_modes(const mode_vector& share, const mode_vector& occupancy) {
  // The extra last pass covers all jackpots together: its shares are 1 by definition, and its mean
  // and percentiles come from the mixture of the modes.
  stats_document modes = stats_document::array();
  for (int m = 0; m <= mode_count; ++m) {
    stats_document row;
    row["mode"] = m < mode_count ? mode_table[m].word : "all";
    row["jackpot_share"] = m < mode_count ? share[m] : 1.0;
    row["spin_share"] = m < mode_count ? occupancy[m] : 1.0;
    row["mean_hamari"] =
        m < mode_count ? geometric_mean(chances[m]) : pooled_mean_hamari(share, chances);
    for (std::size_t i = 0; i < std::size(percentile_points); ++i) {
      row[percentile_keys[i]] = law_percentile(share, m, percentile_points[i]);
    }
    modes.push_back(row);
  }
  return modes;
}

// P(hamari >= N) for each N of `survival_at`, per mode and for all jackpots.
stats_document theory_survival(const mode_vector& share,
                               const std::vector<std::uint64_t>& survival_at) {
  // The columns of the modes are plain geometric survivals; the last one weighs them by the modes'
  // jackpot shares.
  stats_document survival = stats_document::array();
  for (std::uint64_t n : survival_at) {
    stats_document row;
    row["at_least"] = n;
    for (int m = 0; m < mode_count; ++m) {
      row[mode_table[m].word] = geometric_survival(chances[m], n);
    }
    row["all"] = pooled_survival(share, chances, n);
    survival.push_back(row);
  }
  return survival;
}

// The number of jackpots scales the expected count but has no part in the mean length.
stats_document theory_streaks(const mode_matrix& transition, std::uint64_t jackpots) {
  stats_document streaks;
  streaks["mean_length"] = mean_streak_length(transition);
  streaks["expected_count"] = expected_streaks(transition, jackpots);
  return streaks;
}

// P(the largest hamari of `jackpots` is >= N) for each N of `survival_at`.
stats_document theory_largest_at_least(const mode_matrix& transition, std::uint64_t jackpots,
                                       const std::vector<std::uint64_t>& survival_at) {
  // Differs from theory_survival in what must reach N: the largest of all the jackpots and not a
  // single one, so these chances grow with the number of jackpots.
  stats_document beyond = stats_document::array();
  for (std::uint64_t n : survival_at) {
    stats_document row;
    row["at_least"] = n;
    row["exact"] = largest_hamari_at_least(transition, chances, jackpots, n);
    beyond.push_back(row);
  }
  return beyond;
}

}  // namespace

// Needs no played spins, only the shift rate, the number of jackpots and the thresholds. The
// thresholds serve twice, for a single hamari and for the largest one.
stats_document theory_report(const stats_meta& meta,
                             const std::vector<std::uint64_t>& survival_at) {
  const mode_matrix transition = transition_matrix(shift_fraction(meta));
  const mode_vector share = stationary_distribution(transition);
  const mode_vector occupancy = spin_occupancy(share, chances);
  stats_document document;
  document["meta"] = meta_section(meta);
  document["modes"] = theory_modes(share, occupancy);
  document["survival"] = theory_survival(share, survival_at);
  document["streaks"] = theory_streaks(transition, meta.jackpots_for_law);
  document["streak_lengths"] = streak_law(transition);
  document["largest"] = largest_law(transition, meta.jackpots_for_law);
  document["largest_at_least"] =
      theory_largest_at_least(transition, meta.jackpots_for_law, survival_at);
  return document;
}

}  // namespace zelka

namespace zelka {

namespace {

// The loop's share of `part` in `whole`, and the ideal law's beside it.
void put_loop_share(stats_document& row, const char* key, std::uint64_t part, std::uint64_t whole,
                    double ideal) {
  // The whole must not be 0. The key is reused to name three columns: "share" gives share,
  // ideal_share and share_minus_ideal. The last is a plain difference, so 0.26 against 0.25 gives
  // 0.01 and not 4 %.
  const double share = static_cast<double>(part) / static_cast<double>(whole);
  row[key] = share;
  row[fmt::format("ideal_{}", key)] = ideal;
  row[fmt::format("{}_minus_ideal", key)] = share - ideal;
}

// The spread of the jackpots the seeds play before they join the loop.
stats_document join_section(const loop_joins& joins) {
  // An empty entry in joined_after is a seed that did not reach this loop, so only entries with a
  // value enter the figures. Zero is a value too: such a seed is on the loop from the start.
  std::vector<std::uint64_t> joined;
  for (const std::optional<std::uint64_t>& after : joins.joined_after) {
    if (after) joined.push_back(*after);
  }
  std::sort(joined.begin(), joined.end());
  stats_document section;
  section["seeds"] = joins.joined_after.size();
  section["joined"] = joined.size();
  // What is left once the joined and the unresolved seeds are taken away: of 100 seeds with 90
  // joined and 3 unresolved, 7 are on other loops.
  section["on_other_loops"] = joins.joined_after.size() - joined.size() - joins.unresolved;
  section["other_loops"] = joins.other_loops.size();
  section["unresolved"] = joins.unresolved;
  // Ends before the mean and the percentiles, which need at least one value; their keys are then
  // absent, not null.
  if (joined.empty()) return section;
  std::uint64_t sum = 0;
  for (std::uint64_t n : joined) sum += n;
  section["mean_jackpots_before"] = static_cast<double>(sum) / static_cast<double>(joined.size());
  section["median_jackpots_before"] = rank_percentile(joined, 0.5);
  section["p99_jackpots_before"] = rank_percentile(joined, 0.99);
  // The list was sorted above, so the last entry is the largest.
  section["most_jackpots_before"] = joined.back();
  return section;
}

// How many seeds join after each count of jackpots: one row a count up to
// join_rows, then the rest together.
constexpr std::uint64_t join_rows = 10;

stats_document join_table(const loop_joins& joins) {
  // One slot for each count from 0 to join_rows - 1, and a last one for everything from join_rows
  // on.
  std::vector<std::uint64_t> counts(join_rows + 1, 0);
  std::uint64_t joined = 0;
  for (const std::optional<std::uint64_t>& after : joins.joined_after) {
    if (!after) continue;
    // Larger counts share the last slot: a seed that joins after 37 jackpots is counted in the row
    // "10+".
    ++counts[std::min(*after, join_rows)];
    ++joined;
  }
  stats_document rows = stats_document::array();
  std::uint64_t so_far = 0;
  for (std::uint64_t n = 0; n <= join_rows; ++n) {
    // Includes the current row before it is written, so the last row's cumulative share is 1 when
    // any seed joined. The shares are of the seeds that joined, not of all seeds.
    so_far += counts[n];
    stats_document row;
    row["jackpots_before"] = n < join_rows ? fmt::format("{}", n) : fmt::format("{}+", n);
    row["seeds"] = counts[n];
    row["share"] = joined ? static_cast<double>(counts[n]) / static_cast<double>(joined) : 0.0;
    row["cumulative"] = joined ? static_cast<double>(so_far) / static_cast<double>(joined) : 0.0;
    rows.push_back(row);
  }
  return rows;
}

}  // namespace

// The statistics cover the jackpots of the loop, which the machine repeats for good, so the
// figures are exact for it and need no intervals. They are set beside the ideal law with the
// difference.
stats_document loop_report(const stats_meta& meta, const machine_loop& loop,
                           const run_statistics& figures, const loop_joins& joins,
                           const std::vector<std::uint64_t>& survival_at) {
  const mode_matrix transition = transition_matrix(shift_fraction(meta));
  const mode_vector share = stationary_distribution(transition);
  const mode_vector occupancy = spin_occupancy(share, chances);
  const std::vector<std::uint64_t> pooled = figures.pooled_hamari_counts();
  const std::uint64_t jackpots = figures.jackpots();

  stats_document document;
  document["meta"] = meta_section(meta);

  stats_document summary;
  summary["jackpots"] = jackpots;
  summary["spins"] = loop.spins;
  summary["generator_steps"] = loop.generator_steps;
  summary["value_periods"] = loop.laps();
  summary["seed_0_jackpots_before"] = loop.lead_in;
  document["loop"] = summary;

  stats_document shares = stats_document::array();
  for (int m = 0; m < mode_count; ++m) {
    const mode_figures& f = figures.mode(static_cast<mode_name>(m));
    stats_document row;
    row["mode"] = mode_table[m].word;
    row["jackpots"] = f.jackpots;
    put_loop_share(row, "jackpot_share", f.jackpots, jackpots, share[m]);
    // Divides by the loop's own spin count, and the pooled mean further down uses the same one.
    put_loop_share(row, "spin_share", f.spins, loop.spins, occupancy[m]);
    shares.push_back(row);
  }
  document["loop_shares"] = shares;

  stats_document means = stats_document::array();
  for (int m = 0; m <= mode_count; ++m) {
    stats_document row;
    row["mode"] = m < mode_count ? mode_table[m].word : "all";
    // These are the values for the row of all jackpots; for a single mode they are replaced below.
    // The last index of the pooled histogram is the longest hamari on the loop.
    std::uint64_t count = jackpots, spins = loop.spins, largest = pooled.size() - 1;
    double ideal = pooled_mean_hamari(share, chances);
    if (m < mode_count) {
      const mode_figures& f = figures.mode(static_cast<mode_name>(m));
      count = f.jackpots;
      spins = f.spins;
      largest = f.max_hamari;
      ideal = geometric_mean(chances[m]);
    }
    if (count > 0) {
      const double mean = static_cast<double>(spins) / static_cast<double>(count);
      row["mean_hamari"] = mean;
      row["ideal_mean_hamari"] = ideal;
      row["mean_minus_ideal"] = mean - ideal;
      row["largest"] = largest;
    } else {
      row["mean_hamari"] = nullptr;
      // The ideal mean does not depend on what the loop holds, so it is shown even for a mode that
      // never occurs there.
      row["ideal_mean_hamari"] = ideal;
      row["mean_minus_ideal"] = nullptr;
      row["largest"] = nullptr;
    }
    means.push_back(row);
  }
  document["loop_means"] = means;

  document["loop_percentiles"] = observed_percentiles(figures, pooled, share, "loop", "ideal");

  stats_document survival = stats_document::array();
  for (std::uint64_t n : survival_at) {
    stats_document row;
    row["at_least"] = n;
    row["jackpots"] = at_least(pooled, n);
    put_loop_share(row, "share", at_least(pooled, n), jackpots, pooled_survival(share, chances, n));
    survival.push_back(row);
  }
  document["loop_survival"] = survival;

  stats_document streaks;
  streaks["count"] = figures.streaks();
  streaks["longest"] = figures.longest_streak();
  // The divisor is raised to 1 so that a loop without any streak gives a number instead of a
  // division by zero.
  streaks["mean_length"] = static_cast<double>(jackpots) /
                           static_cast<double>(std::max<std::uint64_t>(figures.streaks(), 1));
  streaks["ideal_mean_length"] = mean_streak_length(transition);
  document["loop_streaks"] = streaks;

  stats_document lengths = streak_law(transition);
  const std::vector<std::uint64_t>& streak_counts = figures.streak_counts();
  for (std::uint64_t length = 1; length <= streak_rows; ++length) {
    // The same rule as in run_streak_lengths: single lengths are looked up, with 0 past the end of
    // the histogram, and the last row takes the whole tail.
    const std::uint64_t count = length < streak_rows
                                    ? (length < streak_counts.size() ? streak_counts[length] : 0)
                                    : at_least(streak_counts, length);
    stats_document& row = lengths[length - 1];
    stats_document ordered;
    ordered["length"] = row["length"];
    ordered["streaks"] = count;
    // The law's value becomes the ideal_share column, and it has to be read before row is
    // overwritten below.
    put_loop_share(ordered, "share", count, std::max<std::uint64_t>(figures.streaks(), 1),
                   row["exact"].get<double>());
    row = ordered;
  }
  document["loop_streak_lengths"] = lengths;

  document["joins"] = join_section(joins);
  document["join_table"] = join_table(joins);
  // The section is present only when some seed was found on another loop, so a reader of the
  // document must not rely on the key.
  if (!joins.other_loops.empty()) {
    stats_document others = stats_document::array();
    for (const machine_loop& other : joins.other_loops) {
      stats_document row;
      row["first_seed"] = other.start_state;
      row["jackpots"] = other.plays.size();
      row["spins"] = other.spins;
      row["value_periods"] = other.laps();
      others.push_back(row);
    }
    document["other_loops"] = others;
  }
  return document;
}

}  // namespace zelka

namespace zelka {

namespace {

// The lags shown for each mode: those with the largest |z|.
constexpr std::size_t lags_shown = 5;

// A ratio of 1 means as many pairs at this lag as the ideal law expects; z says how far the count
// strays from that.
stats_document lag_row(const char* mode, const lag_figure& f) {
  stats_document row;
  row["mode"] = mode;
  row["lag"] = f.lag;
  row["pairs"] = f.pairs;
  row["ideal_pairs"] = f.expected;
  row["ratio"] = static_cast<double>(f.pairs) / f.expected;
  row["z"] = f.z;
  return row;
}

}  // namespace

// Adds its sections to a document that the caller has already begun. One pass over the modes fills
// three tables: the most extreme lag, the sum over the lags, and the lags that stray most.
void add_lattice_report(stats_document& document, const std::array<lag_test, mode_count>& lags,
                        const std::vector<spectral_figure>& spectral) {
  stats_document summary = stats_document::array();
  stats_document sums = stats_document::array();
  stats_document strays = stats_document::array();
  for (int m = 0; m < mode_count; ++m) {
    const lag_test& test = lags[m];
    stats_document row;
    row["mode"] = mode_table[m].word;
    row["lags"] = test.lags.size();
    row["largest_z"] = test.largest_z;
    row["at_lag"] = test.at_lag;
    row["p_largest"] = test.p_largest;
    summary.push_back(row);
    stats_document sum;
    sum["mode"] = mode_table[m].word;
    // Each lag adds one term to the sum, so the number of lags is the number of degrees of
    // freedom.
    sum["degrees_of_freedom"] = test.lags.size();
    sum["chi_square"] = test.chi_square;
    sum["p_value"] = test.p_chi_square;
    // The lower tail matters here as well: a sum that is far too small means that the counts
    // follow the law more evenly than chance would allow.
    sum["p_at_most"] = test.p_chi_square_at_most;
    // The logarithm can still tell apart chances too small for a double. JSON has no infinity or
    // NaN, so such a value becomes null.
    if (std::isfinite(test.log10_p_chi_square_at_most)) {
      sum["log10_p_at_most"] = test.log10_p_chi_square_at_most;
    } else {
      sum["log10_p_at_most"] = nullptr;
    }
    sums.push_back(sum);
    // A copy, because the sort reorders it and the test's own list is const.
    std::vector<lag_figure> most = test.lags;
    const std::size_t shown = std::min(lags_shown, most.size());
    std::partial_sort(most.begin(), most.begin() + static_cast<std::ptrdiff_t>(shown), most.end(),
                      [](const lag_figure& a, const lag_figure& b) {
                        // Compares by size, so strays in both directions compete. Equal sizes fall
                        // back to the smaller lag, which makes the choice and the order of the
                        // rows definite.
                        return std::fabs(a.z) > std::fabs(b.z) ||
                               (std::fabs(a.z) == std::fabs(b.z) && a.lag < b.lag);
                      });
    for (std::size_t i = 0; i < shown; ++i) strays.push_back(lag_row(mode_table[m].word, most[i]));
  }
  document["lag_test"] = summary;
  document["lag_sum"] = sums;
  document["lag_strays"] = strays;
  stats_document planes = stats_document::array();
  for (const spectral_figure& f : spectral) {
    stats_document row;
    row["dimension"] = f.dimension;
    row["nu_squared"] = f.nu_squared;
    row["nu"] = f.nu;
    // In the spectral test nu is the inverse of the largest distance between neighbouring parallel
    // planes that hold all the points, so a larger nu means a finer lattice.
    row["plane_distance"] = 1 / f.nu;
    row["mu"] = f.mu;
    row["normalised"] = f.normalised;
    planes.push_back(row);
  }
  document["spectral"] = planes;
}

}  // namespace zelka

namespace zelka {

// Measures how much of the loop the seeds' limited runs see. Each run is split into the jackpots
// before joining and an arc on the loop, and the arcs are overlaid to count the plays that at
// least one seed reaches. The position in runs must be the seed, as it also indexes the joins.
void add_window_report(stats_document& document, std::span<const counters> runs,
                       const machine_loop& loop, const loop_joins& joins) {
  const std::size_t n = loop.plays.size();
  // Each seed's jackpots on the loop are an arc of it; how often each play is
  // covered, by differences round the loop.
  std::vector<std::int64_t> starts(n + 1, 0);
  // An arc adds 1 at its first play and takes 1 away just past its last, so the cost does not grow
  // with its length. The running sum at the end gives the coverage of each play. The extra entry
  // at n takes the end of arcs that stop at the loop's last play.
  std::uint64_t on_loop = 0, before = 0, ended_before = 0, whole_loops = 0;
  for (std::size_t seed = 0; seed < runs.size(); ++seed) {
    const std::optional<std::uint64_t>& after = joins.joined_after[seed];
    const std::uint64_t jackpots = runs[seed].jackpots;
    // Either the seed never joins this loop or its run ends before or just as it would. It adds no
    // arc, and all its jackpots count as played before joining.
    if (!after || jackpots <= *after) {
      before += jackpots;
      ++ended_before;
      continue;
    }
    before += *after;
    const std::uint64_t length = jackpots - *after;
    on_loop += length;
    // An arc at least as long as the loop covers each play, so a counter is enough. Leaving it out
    // of the differences also keeps the wrapped case below to a single wrap.
    if (length >= n) {
      ++whole_loops;
      continue;
    }
    const std::size_t first = joins.joined_at[seed];
    const std::size_t end = first + static_cast<std::size_t>(length);
    ++starts[first];
    if (end <= n) {
      --starts[end];
    } else {
      // The arc runs past the end and is split in two. On a loop of 10 plays, an arc of 5 from
      // play 8 ends at 13: one part covers 8 and 9, the other starts at 0 and ends before 13 - 10
      // = 3, covering 0, 1 and 2.
      --starts[n];
      ++starts[0];
      --starts[end - n];
    }
  }
  std::uint64_t distinct = 0;
  std::int64_t covering = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // The sum up to i is the number of arcs that cover play i. It has to be signed, because the
    // single entries can be negative.
    covering += starts[i];
    // The condition counts as 1 or 0, so a play covered by many seeds is counted once. A single
    // whole loop is enough to cover every play.
    distinct += whole_loops > 0 || covering > 0;
  }
  stats_document section;
  section["loop_jackpots"] = n;
  section["jackpots_on_loop"] = on_loop;
  // Repeats are included here, unlike in the distinct count: 25 jackpots on a loop of 10 are 2.5
  // times round, even if they fall on only 6 different plays.
  section["times_round_loop"] = static_cast<double>(on_loop) / static_cast<double>(n);
  section["distinct_on_loop"] = distinct;
  section["share_of_loop"] = static_cast<double>(distinct) / static_cast<double>(n);
  section["jackpots_before_joining"] = before;
  section["seeds_ending_before_joining"] = ended_before;
  document["windows"] = section;
}

}  // namespace zelka
