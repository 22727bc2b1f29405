/*
 * Builds the report of one played run: a fixed sequence of sections that set the run's figures
 * beside what the ideal law gives. run_report derives the mode chain's transition matrix from the
 * meta, the modes' long-run shares from that matrix and the spins' occupancy from those shares,
 * then hands them to the section builders. The builders share no state but the constant chances,
 * and the order in which their sections are pushed is the order of the report. A figure that
 * cannot be had, such as a mean over no jackpots, goes in as an empty stats_value and not as zero.
 */
#include "stats/run_report.h"

#include <algorithm>

#include "stats/inference.h"

namespace zelka {

namespace {

// The law's chances that the exact figures and the intervals share, indexed by a mode's number.
// The index must stay below mode_count, which matters in the loops that run one step further for
// all jackpots.
const spin_chances chances;

// The run's sections, one function each, in the order of the report.

stats_section run_summary(const counters& final_count) {
  // Read from the final counters and not from run_statistics. For a run with laps these cover the
  // whole run, repeats included, so the jackpots here can exceed the ones that the later sections
  // count.
  stats_section summary = stats_section::fields("summary", "Summary");
  summary.add_field({"spins", "spins"}, final_count.spins);
  summary.add_field({"jackpots", "jackpots"}, final_count.jackpots);
  // zelka's average: the spins, the unfinished stretch after the last jackpot
  // included, over the jackpots; not the mean of the finished hamari.
  summary.add_field(
      {"spins_per_jackpot", "spins per jackpot", number_form::cents},
      final_count.jackpots > 0 ? stats_value(spins_per_jackpot(final_count)) : stats_value());
  summary.add_field({"max_hamari", "max hamari"}, final_count.max_hamari);
  return summary;
}

// Present just when run_report is given laps, and pushed right after the summary so that the
// notice comes before the figures it restricts. It computes nothing itself.
stats_section run_laps_section(const run_laps& laps) {
  stats_section section = stats_section::fields(
      "laps",
      "This run goes round the machine's loop (see zelka-stats loop) and repeats its\n"
      "  jackpots exactly: every figure below is over its distinct jackpots, the first\n"
      "  ones up to a whole loop; repeats would count as new draws");
  section.add_field({"loop_jackpots", "loop jackpots"}, laps.loop_jackpots);
  section.add_field({"jackpots_before_loop", "jackpots before loop"}, laps.jackpots_before_loop);
  section.add_field({"laps", "laps"}, laps.laps);
  section.add_field({"distinct_jackpots", "distinct jackpots"}, laps.distinct_jackpots);
  section.add_field({"repeated_jackpots", "repeated jackpots"}, laps.repeated_jackpots);
  return section;
}

// The share `part` of `whole`; none of none.
stats_value share_of(std::uint64_t part, std::uint64_t whole) {
  // Guards the division: 0 / 0 in double would put a NaN in the cell. With 3 of 12 the result is
  // 0.25.
  if (whole == 0) return {};
  return static_cast<double>(part) / static_cast<double>(whole);
}

// Per mode: the jackpots, their share and the spins' share, beside the law's
// long-run `share` and `occupancy`.
stats_section run_modes(const run_statistics& figures, const mode_vector& share,
                        const mode_vector& occupancy) {
  // The last string of an exact column is the key of the run's column it stands beside, as
  // exact_jackpot_share names jackpot_share. Renaming a key means changing it in both places.
  stats_section modes("modes", "By mode won in",
                      {mode_column(),
                       {"jackpots", "jackpots"},
                       {"jackpot_share", "share"},
                       {"exact_jackpot_share", "(exact)", number_form::figure, "jackpot_share"},
                       {"spin_share", "spins"},
                       {"exact_spin_share", "(exact)", number_form::figure, "spin_share"},
                       {"mean_hamari", "mean"},
                       {"exact_mean_hamari", "(exact)", number_form::figure, "mean_hamari"}});
  for (int m = 0; m < mode_count; ++m) {
    const auto name = static_cast<mode_name>(m);
    // The cells must keep the order of the eight columns above. The exact cells come from the law
    // alone, so they are filled even for a mode in which the run won nothing.
    modes.add_row({mode_word(m), figures.mode(name).jackpots, figures.jackpot_share(name), share[m],
                   figures.spin_share(name), occupancy[m], figures.mean_hamari(name),
                   geometric_mean(chances[m])});
  }
  return modes;
}

// Per mode: its shares of the jackpots and of their spins, each with its 95 %
// interval under the ideal law (`transition`): the jackpots' from the chain's
// variance of a mode's count, the spins' from the delta method's.
stats_section run_share_intervals(const run_statistics& figures, const mode_matrix& transition) {
  stats_section rows(
      "share_intervals",
      "95 % intervals of each mode's shares of the jackpots and of the spins, if\n"
      "  the jackpots were the ideal machine's draws: the jackpots' Clopper-Pearson\n"
      "  at the ideal mode chain's variance of the mode's count (consecutive modes\n"
      "  are not independent); the spins' -+ 1.96 sd / sqrt(jackpots), sd the ideal\n"
      "  law's (a normal approximation)",
      {mode_column(),
       {"jackpots", "jackpots"},
       {"jackpot_share", "share"},
       {"share_low_95", "95% low", number_form::figure, "jackpot_share"},
       {"share_high_95", "95% high", number_form::figure, "jackpot_share"},
       {"spin_share", "spins"},
       {"spin_share_low_95", "95% low", number_form::figure, "spin_share"},
       {"spin_share_high_95", "95% high", number_form::figure, "spin_share"}});
  const std::uint64_t jackpots = figures.jackpots();
  for (int m = 0; m < mode_count; ++m) {
    const auto name = static_cast<mode_name>(m);
    const std::uint64_t won = figures.mode(name).jackpots;
    // This tests all jackpots, not the mode's own: a mode with 0 of 50 jackpots still gets its
    // intervals, while a run with none leaves every row with just its mode and a count of 0. It
    // must come before spin_share is dereferenced and before jackpots is used as the sample size.
    if (jackpots == 0) {
      rows.add_row({mode_word(m), won, {}, {}, {}, {}, {}, {}});
      continue;
    }
    const confidence_interval share = mode_share_interval(transition, m, won, jackpots);
    const double spin_share = *figures.spin_share(name);
    // The sample size is the number of all jackpots and not the mode's, since each jackpot,
    // whatever its mode, adds to the spins of which this is a share.
    const confidence_interval spins =
        mean_interval(spin_share, spin_share_sd(transition, m, chances), jackpots);
    // The normal approximation is symmetric about the share and can leave the range of a share, so
    // its ends are cut to 0 and 1: a share of 0.02 with a half-width of 0.03 gives -0.01 to 0.05,
    // shown as 0 to 0.05.
    rows.add_row({mode_word(m), won, figures.jackpot_share(name), share.lower, share.upper,
                  spin_share, std::max(spins.lower, 0.0), std::min(spins.upper, 1.0)});
  }
  return rows;
}

// Per mode and for all jackpots: the mean hamari with its 95 % interval from
// the ideal law's standard deviation (of the mode's hamari, or of all
// jackpots' along the chain); none for a mode without jackpots.
stats_section run_mean_intervals(const run_statistics& figures, const mode_matrix& transition) {
  stats_section rows(
      "mean_intervals",
      "Mean hamari with a 95 % interval, if the jackpots were the ideal machine's\n"
      "  draws: -+ 1.96 sd / sqrt(jackpots), sd the ideal law's (for all jackpots,\n"
      "  the modes' and the chain's together), not below 1 (a normal approximation,\n"
      "  rough for few jackpots; none from a single jackpot)",
      {mode_column(),
       {"jackpots", "jackpots"},
       {"mean_hamari", "mean"},
       {"mean_low_95", "95% low", number_form::figure, "mean_hamari"},
       {"mean_high_95", "95% high", number_form::figure, "mean_hamari"}});
  // One step more than there are modes: m == mode_count is the row of all jackpots. There the cast
  // below names no mode, so `name` may be used only where `pooled` is false. mode_word is called
  // with mode_count too and has to have a word for it.
  for (int m = 0; m <= mode_count; ++m) {
    const bool pooled = m == mode_count;
    const auto name = static_cast<mode_name>(m);
    const std::uint64_t count = pooled ? figures.jackpots() : figures.mode(name).jackpots;
    // Keeps the dereferences below from reaching a mean that does not exist.
    if (count == 0) {
      rows.add_row({mode_word(m), count, {}, {}, {}});
      continue;
    }
    const double mean = pooled ? *figures.mean_hamari() : *figures.mean_hamari(name);
    // A single jackpot shows its mean but no bounds. The sd is the law's and not the sample's, so
    // it would exist here too; the row stays open because the approximation is not claimed for one
    // draw.
    if (count < 2) {
      rows.add_row({mode_word(m), count, mean, {}, {}});
      continue;
    }
    // chances[m] is read for a real mode only; at m == mode_count it would lie past the last mode.
    // The pooled sd needs the transition matrix as well, because consecutive hamari are linked
    // through their modes.
    const double sd = pooled ? pooled_hamari_sd(transition, chances) : geometric_sd(chances[m]);
    // The half-width shrinks with the root of the count: an sd of 300 over 900 jackpots gives 1.96
    // * 300 / 30 = 19.6 on either side of the mean.
    const confidence_interval interval = mean_interval(mean, sd, count);
    // No hamari is shorter than 1.
    rows.add_row({mode_word(m), count, mean, std::max(interval.lower, 1.0), interval.upper});
  }
  return rows;
}

// One percentile's row: the run's with the ranks of its distribution-free 95 %
// interval and their values; none where there are no jackpots or no rank
// bounds that end.
std::vector<stats_value> percentile_interval_cells(const char* mode, const char* percentile,
                                                   const std::vector<std::uint64_t>& counts,
                                                   std::uint64_t n, double q, bool pooled) {
  // Nine cells in the order of the section's columns, filled by index below: 3 is the run's
  // percentile, 4 and 5 the values at the bounds, 6 and 7 the ranks of those bounds, 8 the
  // coverage. A cell that is not set stays empty, so a new column means renumbering these.
  std::vector<stats_value> cells = {mode, percentile, n, {}, {}, {}, {}, {}, {}};
  // Returns before a rank or a percentile is looked up in an empty distribution.
  if (n == 0) return cells;
  const rank_interval ranks = percentile_ranks(n, q);
  cells[3] = histogram_percentile(counts, q);
  // Ranks count from 1, so a lower rank of 0 means that no jackpot bounds the low end. Value and
  // rank are set together, so a bound never shows one without the other.
  if (ranks.lower > 0) {
    cells[4] = value_of_rank(counts, ranks.lower);
    cells[6] = ranks.lower;
  }
  // An upper rank beyond n has no jackpot to stand for it. The two ends are tested apart, which is
  // how a one-sided row arises: with n = 10 and ranks 0 and 4, cells 4 and 6 stay empty while 5
  // and 7 hold the value at rank 4 and the 4.
  if (ranks.upper <= n) {
    cells[5] = value_of_rank(counts, ranks.upper);
    cells[7] = ranks.upper;
  }
  // The ranks' coverage holds for independent draws of one law: not for all
  // jackpots, whose hamari the mode chain links.
  if (!pooled) cells[8] = ranks.coverage;
  return cells;
}

// Gives one row per percentile level for each mode, then the same levels for all jackpots. A
// level's heading comes from percentile_columns and its number from percentile_points, matched by
// index, so both must keep the same order and percentile_columns must hold at least
// percentile_count entries.
stats_section run_percentile_intervals(const run_statistics& figures) {
  stats_section rows("percentile_intervals",
                     "95 % intervals of the percentiles (nearest rank), distribution-free: the\n"
                     "  hamari of the ranks between which the law's percentile lies with at least\n"
                     "  the coverage, if the hamari are independent draws of one law; - where no\n"
                     "  rank bounds that end, and a row with one end is a one-sided bound of at\n"
                     "  least 97.5 %. All jackpots' hamari follow the mode chain, not one law:\n"
                     "  their rows claim no coverage (-)",
                     {mode_column(),
                      {"percentile", "level"},
                      {"jackpots", "jackpots"},
                      {"run", "run"},
                      {"lower", "95% low"},
                      {"upper", "95% high"},
                      {"low_rank", "rank lo"},
                      {"high_rank", "rank hi"},
                      {"coverage", "coverage"}});
  const std::vector<std::uint64_t> pooled = figures.pooled_hamari_counts();
  const std::vector<stats_column> levels = percentile_columns();
  for (int m = 0; m <= mode_count; ++m) {
    const bool all = m == mode_count;
    // `counts` and `n` must be chosen for the same set of jackpots: the ranks are worked out from
    // n alone and then looked up in counts.
    const std::vector<std::uint64_t>& counts =
        all ? pooled : figures.mode(static_cast<mode_name>(m)).hamari_counts;
    const std::uint64_t n =
        all ? figures.jackpots() : figures.mode(static_cast<mode_name>(m)).jackpots;
    for (std::size_t i = 0; i < percentile_count; ++i) {
      rows.add_row(percentile_interval_cells(mode_word(m), levels[i].heading.c_str(), counts, n,
                                             percentile_points[i], all));
    }
  }
  return rows;
}

// The share of the jackpots with a hamari of at least each of `survival_at`,
// with its 95 % interval, beside the law's.
stats_section run_survival(const run_statistics& figures, const mode_vector& share,
                           const std::vector<std::uint64_t>& survival_at) {
  stats_section survival("survival", "P(hamari >= N), with a 95 % Clopper-Pearson interval",
                         {{"at_least", "N"},
                          {"jackpots", "jackpots"},
                          {"share", "share"},
                          {"low_95", "95% low", number_form::figure, "share"},
                          {"high_95", "95% high", number_form::figure, "share"},
                          {"exact", "(exact)", number_form::figure, "share"}});
  const std::vector<std::uint64_t> pooled = figures.pooled_hamari_counts();
  const std::uint64_t jackpots = figures.jackpots();
  for (std::uint64_t n : survival_at) {
    const std::uint64_t count = count_at_least(pooled, n);
    // A figure of the law, independent of how long the run was, so it is worked out before the
    // test for jackpots and shown even in a run without any.
    const double exact = pooled_survival(share, chances, n);
    if (jackpots == 0) {
      survival.add_row({n, count, {}, {}, {}, exact});
      continue;
    }
    // The count is the successes and the jackpots are the trials: 30 of 120 gives a share of 0.25
    // with its bounds around it. The interval treats the jackpots as independent draws.
    const confidence_interval interval = clopper_pearson(count, jackpots);
    survival.add_row(
        {n, count, static_cast<double>(count) / jackpots, interval.lower, interval.upper, exact});
  }
  return survival;
}

// Sets the run's streaks beside the chain's. The expected count depends on the number of jackpots,
// so it is of a run as long as this one, while the exact mean length follows from the transition
// matrix alone.
stats_section run_streaks(const run_statistics& figures, const mode_matrix& transition) {
  const std::uint64_t jackpots = figures.jackpots();
  stats_section streaks = stats_section::fields(
      "streaks", "Streaks (a jackpot, and the high-mode jackpots right after it)");
  streaks.add_field({"count", "count"}, figures.streaks());
  streaks.add_field({"exact_count", "(exact)", number_form::figure, "count"},
                    expected_streaks(transition, jackpots));
  streaks.add_field({"longest", "longest"}, figures.longest_streak());
  // Each jackpot belongs to one streak, so the mean length is jackpots over streaks: 12 jackpots
  // in 8 streaks give 1.5. Without a streak the cell is empty, which also avoids dividing by zero.
  streaks.add_field({"mean_length", "mean length"},
                    figures.streaks() > 0
                        ? stats_value(static_cast<double>(jackpots) / figures.streaks())
                        : stats_value());
  streaks.add_field({"exact_mean_length", "(exact)", number_form::figure, "mean_length"},
                    mean_streak_length(transition));
  return streaks;
}

// One row for each length from 1 to streak_rows. The count, the label and the chance come from
// three functions given the same number, which must agree on the lengths a row covers; otherwise
// the share and the exact column would describe different things.
stats_section run_streak_lengths(const run_statistics& figures, const mode_matrix& transition) {
  stats_section lengths("streak_lengths", "Streak lengths",
                        {{"length", "length"},
                         {"streaks", "streaks"},
                         {"share", "share"},
                         {"exact", "(exact)", number_form::figure, "share"}});
  for (std::uint64_t length = 1; length <= streak_rows; ++length) {
    const std::uint64_t count = streaks_in_row(figures, length);
    lengths.add_row({streak_length_label(length), count, share_of(count, figures.streaks()),
                     streak_length_chance(transition, length)});
  }
  return lengths;
}

// There is a row for each mode but none for all jackpots: their hamari mix the laws of several
// modes, so no single chance could be tested against them. The cells of fit_cells have to match
// the columns of fit_columns.
stats_section run_fit(const run_statistics& figures) {
  stats_section fit("fit",
                    "Chi-square fit of each mode's hamari to its geometric law; no p-value (-)\n"
                    "  where fewer than two bins leave no degree of freedom",
                    fit_columns());
  for (int m = 0; m < mode_count; ++m) {
    const mode_figures& f = figures.mode(static_cast<mode_name>(m));
    fit.add_row(fit_cells(mode_word(m), geometric_goodness_of_fit(chances[m], f.hamari_counts)));
  }
  return fit;
}

// The law of the largest hamari of `jackpots`, and how far out `observed` lies.
stats_section run_largest(const mode_matrix& transition, std::uint64_t jackpots,
                          std::uint64_t observed) {
  stats_section largest = stats_section::fields("largest", "Largest hamari");
  add_largest_law(largest, transition, jackpots);
  largest.add_field({"observed", "observed"}, observed);
  // The chance that an ideal run with as many jackpots has a largest hamari at least this long; a
  // small value marks an unusually long one. With no jackpots the law is not asked, and the chance
  // is given as 1.
  largest.add_field(
      {"p_at_least_observed", "P(largest >= observed)", number_form::chance},
      jackpots > 0 ? largest_hamari_at_least(transition, chances, jackpots, observed) : 1.0);
  return largest;
}

}  // namespace

stats_document run_report(const stats_meta& meta, const counters& final_count,
                          const run_statistics& figures,
                          const std::vector<std::uint64_t>& survival_at,
                          const std::optional<run_laps>& laps) {
  const mode_matrix transition = transition_matrix(shift_fraction(meta));
  const mode_vector share = stationary_distribution(transition);
  const mode_vector occupancy = spin_occupancy(share, chances);
  stats_document document = report_document(meta);
  std::vector<stats_section>& sections = document.sections;
  sections.push_back(run_summary(final_count));
  if (laps) sections.push_back(run_laps_section(*laps));
  sections.push_back(run_modes(figures, share, occupancy));
  sections.push_back(run_share_intervals(figures, transition));
  sections.push_back(run_mean_intervals(figures, transition));
  sections.push_back(percentile_section("percentiles", "Hamari percentiles, in spins", figures,
                                        share, "run", "exact"));
  sections.push_back(run_percentile_intervals(figures));
  sections.push_back(run_survival(figures, share, survival_at));
  sections.push_back(run_streaks(figures, transition));
  sections.push_back(run_streak_lengths(figures, transition));
  sections.push_back(run_fit(figures));
  // The count is that of `figures`, the distinct jackpots where there are laps, while the largest
  // comes from the whole run's counters. The two still fit together, as an exact repeat brings no
  // hamari longer than those already seen.
  sections.push_back(run_largest(transition, figures.jackpots(), final_count.max_hamari));
  return document;
}

}  // namespace zelka
