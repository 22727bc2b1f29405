/*
 * Turns a finished session_study into a document of tables and a chart of two panels. It works out
 * no law of its own: it sums, averages and subtracts the figures the study holds, and asks the
 * machine's tallies for chances at given N. The comparing tables share one shape, with
 * compared_columns giving the headings and add_compared the cells. Tables over counts go through
 * bins_of and add_count_rows, tables over stretches through the N in study.at. session_report sets
 * the order of the sections, and session_chart draws from the same bins and N.
 */
#include "stats/session_report.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "stats/charts.h"
#include "stats/report_rows.h"

namespace zelka {

namespace {

// The columns read the same in every comparing table: the ideal law from a
// random spin, the loop's starts and their difference, then the ideal law
// from switching on, the seeds' and theirs.
std::vector<stats_column> compared_columns(std::vector<stats_column> first) {
  // `first` holds the table's leading columns, such as from and to. The six pushed here must keep
  // the order in which add_compared appends its cells, or figures end up under the wrong heading.
  first.push_back({"ideal_random", "random"});
  first.push_back({"loop", "loop", number_form::figure, "ideal_random"});
  first.push_back({"loop_minus_ideal", "diff"});
  first.push_back({"ideal_switched_on", "on"});
  first.push_back({"seeds", "seeds", number_form::figure, "ideal_switched_on"});
  first.push_back({"seeds_minus_ideal", "diff"});
  return first;
}

// Each difference is the machine less the ideal law: a loop share of 0.52 against 0.50 gives 0.02.
// The cells go after those already in the row, so a caller pushes its leading cells first.
void add_compared(std::vector<stats_value>& cells, double ideal_random, double loop,
                  double ideal_on, double seeds) {
  cells.insert(cells.end(),
               {ideal_random, loop, loop - ideal_random, ideal_on, seeds, seeds - ideal_on});
}

// The four laws of one figure over its counts: ideal and loop, ideal and seeds.
struct four_laws {
  // References into the study, not copies: a four_laws must not outlive the session_study it was
  // made from. The four vectors may differ in length.
  const std::vector<double>& ideal_random;
  const std::vector<double>& loop;
  const std::vector<double>& ideal_on;
  const std::vector<double>& seeds;
};

// The laws can end at different counts, so a count past the end of one reads as chance 0 there.
double entry(const std::vector<double>& law, std::size_t k) {
  return k < law.size() ? law[k] : 0.0;
}

// The index is the count itself, so {0.5, 0.3, 0.2} gives 0.3 + 0.4 = 0.7. The sum is not divided
// by the law's total: chance missing from the law lowers the mean, and an empty law gives 0.
double mean_of(const std::vector<double>& law) {
  double mean = 0;
  for (std::size_t k = 0; k < law.size(); ++k) mean += static_cast<double>(k) * law[k];
  return mean;
}

// The counts a table lists: 0 alone (no jackpot, no streak), then where any
// of the laws holds 1e-6 or more, in at most about 24 rows of equal width,
// the first from 1, the last to the end.
struct count_bins {
  std::vector<std::size_t> from;  // each bin's first count; the next's first ends it
  // One past the last count of the longest law; it closes the last bin.
  std::size_t end = 0;
};

// Finds the lowest and the highest count at which at least one law reaches 1e-6, then cuts that
// span into equal bins. One set of bins serves the four laws, so the chances in a row cover the
// same counts.
count_bins bins_of(const four_laws& laws) {
  std::size_t lo = SIZE_MAX, hi = 0, end = 0;
  for (const std::vector<double>* law :
       {&laws.ideal_random, &laws.loop, &laws.ideal_on, &laws.seeds}) {
    end = std::max(end, law->size());
    for (std::size_t k = 0; k < law->size(); ++k) {
      if ((*law)[k] < 1e-6) continue;
      lo = std::min(lo, k);
      hi = std::max(hi, k);
    }
  }
  count_bins bins;
  bins.end = end;
  // No entry reached 1e-6 and lo is still SIZE_MAX, so both are reset before a width is taken from
  // their difference.
  if (lo > hi) {
    lo = 0;
    hi = 0;
  }
  // Count 0 has a bin of its own, so the span starts at 1 or later. hi is raised along with it, or
  // hi - lo would wrap when only 0 has a notable chance.
  lo = std::max<std::size_t>(lo, 1);
  hi = std::max(hi, lo);
  // Rounded up, so that 24 bins are enough for lo..hi. For 5..100, which is 96 counts, it is (95 +
  // 24) / 24 = 4, and the bins start at 5, 9 and so on up to 97. A span of 24 counts or fewer gets
  // width 1.
  const std::size_t width = (hi - lo + 24) / 24;
  bins.from = {0, 1};
  // The bin from 1 is already listed, so with lo at 1 the loop starts one width further on. With
  // lo above 1 that bin gathers the tiny chances before lo, 1..4 when lo is 5, and leaves no gap
  // in the counts.
  for (std::size_t k = lo + (lo == 1 ? width : 0); k <= hi; k += width) bins.from.push_back(k);
  return bins;
}

// `to` is exclusive and may lie past the end of a shorter law, hence the second bound. A bin
// wholly past the end sums to 0.
double bin_sum(const std::vector<double>& law, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t k = from; k < to && k < law.size(); ++k) sum += law[k];
  return sum;
}

// One row per bin: its counts (from, to) and the four laws' chances.
void add_count_rows(stats_section& section, const four_laws& laws) {
  const count_bins bins = bins_of(laws);
  for (std::size_t b = 0; b < bins.from.size(); ++b) {
    const std::size_t from = bins.from[b];
    // A bin ends where the next one begins and the last at bins.end, so the counts above the last
    // notable one, each under 1e-6, are still added in.
    const std::size_t to = b + 1 < bins.from.size() ? bins.from[b + 1] : bins.end;
    std::vector<stats_value> cells;
    cells.push_back(static_cast<std::uint64_t>(from));
    // Shown inclusive: a bin from 5 up to 9 reads 5..8. When the laws hold count 0 alone, the bin
    // from 1 also ends at 1, and the max makes it read 1..1 instead of 1..0.
    cells.push_back(static_cast<std::uint64_t>(std::max(from, to - 1)));
    add_compared(cells, bin_sum(laws.ideal_random, from, to), bin_sum(laws.loop, from, to),
                 bin_sum(laws.ideal_on, from, to), bin_sum(laws.seeds, from, to));
    section.add_row(std::move(cells));
  }
}

// The same index is cast to session_stretch and picks the row of the percentile arrays, so the
// words must follow that order.
const char* stretch_word(int which) {
  return which == 0 ? "hamari" : "dry";
}

stats_section session_fields(const session_study& study) {
  stats_section fields = stats_section::fields(
      "session",
      "The session: its jackpots and stretches counted from its own first spin;\n"
      "  random: the ideal law from a random spin of the long run; loop: every spin\n"
      "  of the machine's loop a start, exact; on: the ideal law from switching on;\n"
      "  seeds: every seed's run from switching on");
  if (study.length.by_jackpots()) {
    fields.add_field({"until_jackpot", "until jackpot"}, study.length.jackpots);
  } else {
    fields.add_field({"spins", "spins"}, study.length.spins);
  }
  fields.add_field({"loop_starts", "loop starts"}, study.loop.machine.starts);
  fields.add_field({"seed_starts", "seed starts"}, study.seeds.machine.starts);
  fields.add_field({"relative_error", "ideal law's relative error below"}, study.relative_error);
  // The label says "below" and no chance lies below 0, so a left-out chance of 0 is given as
  // 1e-300.
  fields.add_field({"left_out", "ideal counts' left-out chance below"},
                   std::max(study.left_out, 1e-300));
  // A share's standard deviation over the seeds' sessions, were they
  // independent draws of the law (they are not: they share the loop).
  fields.add_field({"seeds_share_sd", "sd of a seeds' share of 1/2"},
                   0.5 / std::sqrt(static_cast<double>(study.seeds.machine.starts)));
  return fields;
}

stats_section session_summary(const session_study& study) {
  stats_section summary(
      "session_summary",
      "The session's figures: the ideal law, the machine's exact share of its starts,\n"
      "  and their difference",
      compared_columns({{"figure", "figure"}}));
  // `of` picks one figure out of a session_counts and is applied to the four alike, so a row
  // cannot mix figures. It is generic because each lambda passed in has a type of its own.
  auto row = [&](const std::string& name, auto of) {
    std::vector<stats_value> cells = {name};
    add_compared(cells, of(study.loop.ideal), of(study.loop.machine_shares), of(study.seeds.ideal),
                 of(study.seeds.machine_shares));
    summary.add_row(std::move(cells));
  };
  row("mean jackpots", [](const session_counts& c) { return mean_of(c.jackpots); });
  for (int m = 0; m < mode_count; ++m) {
    row(fmt::format("mean won in {}", mode_word(m)),
        [m](const session_counts& c) { return mean_of(c.by_mode[m]); });
  }
  row("mean streaks", [](const session_counts& c) { return mean_of(c.streaks); });
  for (int w = 0; w < 2; ++w) {
    for (std::size_t q = 0; q < session_percentile_count; ++q) {
      // The point becomes part of the row's name: 0.9 for the dry stretch gives "longest dry p90".
      std::vector<stats_value> cells = {
          fmt::format("longest {} p{:g}", stretch_word(w), 100 * session_percentile_points[q])};
      const std::uint64_t random = study.loop.ideal_percentiles[w][q];
      const std::uint64_t loop = study.loop.machine_percentiles[w][q];
      const std::uint64_t on = study.seeds.ideal_percentiles[w][q];
      const std::uint64_t seeds = study.seeds.machine_percentiles[w][q];
      // Percentiles are unsigned spins, so both are cast before subtracting: 300 against 310 has
      // to give -10, not a value wrapped to near 2^64. add_compared takes doubles, so these whole
      // numbers keep its order by hand.
      cells.insert(
          cells.end(),
          {random, loop, static_cast<std::int64_t>(loop) - static_cast<std::int64_t>(random), on,
           seeds, static_cast<std::int64_t>(seeds) - static_cast<std::int64_t>(on)});
      summary.add_row(std::move(cells));
    }
  }
  return summary;
}

// A session to a jackpot: the spins it takes.
stats_section session_spins(const session_study& study) {
  stats_section spins("session_spins", "The spins a session to its last jackpot takes, on average",
                      compared_columns({{"figure", "figure"}}));
  std::vector<stats_value> cells = {"mean spins"};
  add_compared(cells, study.loop.ideal.mean_spins, study.loop.machine_shares.mean_spins,
               study.seeds.ideal.mean_spins, study.seeds.machine_shares.mean_spins);
  spins.add_row(std::move(cells));
  return spins;
}

// The pointer to member picks the same vector from the four session_counts, so jackpots cannot be
// paired with streaks by mistake. The result refers into `study`.
four_laws laws_of(const session_study& study, std::vector<double> session_counts::*figure) {
  return {study.loop.ideal.*figure, study.loop.machine_shares.*figure, study.seeds.ideal.*figure,
          study.seeds.machine_shares.*figure};
}

// Does the same as laws_of for one entry of by_mode, which a pointer to a vector member cannot
// name.
four_laws mode_laws(const session_study& study, int m) {
  return {study.loop.ideal.by_mode[m], study.loop.machine_shares.by_mode[m],
          study.seeds.ideal.by_mode[m], study.seeds.machine_shares.by_mode[m]};
}

stats_section session_jackpots(const session_study& study) {
  stats_section jackpots(
      "session_jackpots",
      "Jackpots in the session: the chance of from..to of them (0: P(no jackpot))",
      compared_columns({{"from", "from"}, {"to", "to"}}));
  add_count_rows(jackpots, laws_of(study, &session_counts::jackpots));
  return jackpots;
}

// The jackpots won in mode m.
stats_section with_mode_rows(stats_section table, const session_study& study, int m) {
  add_count_rows(table, mode_laws(study, m));
  return table;
}

std::vector<stats_section> session_by_mode(const session_study& study) {
  // Built once and passed by name, not moved, because three tables need it.
  const std::vector<stats_column> columns = compared_columns({{"from", "from"}, {"to", "to"}});
  return {with_mode_rows(stats_section("session_won_in_normal",
                                       "Jackpots in the session won in normal mode", columns),
                         study, normal_index),
          with_mode_rows(stats_section("session_won_in_low",
                                       "Jackpots in the session won in low mode", columns),
                         study, low_index),
          with_mode_rows(stats_section("session_won_in_high",
                                       "Jackpots in the session won in high mode", columns),
                         study, high_index)};
}

stats_section session_streaks(const session_study& study) {
  stats_section streaks(
      "session_streaks",
      "Streaks in the session (a jackpot not won in high mode and the high-mode\n"
      "  jackpots right after it; a first jackpot won in high mode counts as one)",
      compared_columns({{"from", "from"}, {"to", "to"}}));
  add_count_rows(streaks, laws_of(study, &session_counts::streaks));
  return streaks;
}

stats_section session_ends_in(const session_study& study) {
  stats_section ends("session_ends_in", "The mode the session leaves the machine in",
                     compared_columns({mode_column()}));
  // ends_in holds one chance per mode, not a law over counts, so the figures go into the rows
  // without bins.
  for (int m = 0; m < mode_count; ++m) {
    std::vector<stats_value> cells = {mode_word(m)};
    add_compared(cells, study.loop.ideal.ends_in[m], study.loop.machine_shares.ends_in[m],
                 study.seeds.ideal.ends_in[m], study.seeds.machine_shares.ends_in[m]);
    ends.add_row(std::move(cells));
  }
  return ends;
}

// The rows of P(longest >= N) at the N asked for.
stats_section with_stretch_rows(stats_section table, const session_study& study, int which) {
  const auto stretch = static_cast<session_stretch>(which);
  for (std::size_t i = 0; i < study.at.size(); ++i) {
    // study.at also holds the points added for the chart; those get no row here.
    if (!study.asked[i]) continue;
    const std::uint64_t x = study.at[i];
    std::vector<stats_value> cells = {x};
    // The ideal chances were worked out with the study and are found by index i, while the
    // machine's are asked of its tally by x. That works because ideal_at runs parallel to
    // study.at.
    add_compared(cells, study.loop.ideal_at[i].at_least(stretch),
                 study.loop.machine.stretch_at_least(stretch, x),
                 study.seeds.ideal_at[i].at_least(stretch),
                 study.seeds.machine.stretch_at_least(stretch, x));
    table.add_row(std::move(cells));
  }
  return table;
}

stats_section session_hamari_at_least(const session_study& study) {
  return with_stretch_rows(
      stats_section("session_hamari_at_least", "P(longest completed hamari of the session >= N)",
                    compared_columns({{"at_least", "N"}})),
      study, 0);
}

stats_section session_dry_at_least(const session_study& study) {
  return with_stretch_rows(
      stats_section("session_dry_at_least",
                    "P(longest dry stretch of the session >= N), the unfinished one at its end\n"
                    "  counted",
                    compared_columns({{"at_least", "N"}})),
      study, 1);
}

// Where the machine's starts differ most from the ideal law, figure by figure.
stats_section session_differences(const session_study& study) {
  stats_section gaps("session_differences",
                     "Where the machine differs most from the ideal law: the largest difference\n"
                     "  of a chance, and the count (or N) it is at",
                     {{"figure", "figure"},
                      {"loop_minus_ideal", "loop diff"},
                      {"loop_at", "at"},
                      {"seeds_minus_ideal", "seeds diff", number_form::figure, "loop_minus_ideal"},
                      {"seeds_at", "at"}});
  // The machine's law goes first, so the sign agrees with the other tables: negative where the
  // machine falls short. The loop's gap and the seeds' are sought apart and may lie at different
  // counts.
  auto row = [&](const std::string& name, const four_laws& laws) {
    const largest_gap loop = largest_difference(laws.loop, laws.ideal_random);
    const largest_gap seeds = largest_difference(laws.seeds, laws.ideal_on);
    gaps.add_row({name, loop.difference, static_cast<std::uint64_t>(loop.at), seeds.difference,
                  static_cast<std::uint64_t>(seeds.at)});
  };
  row("jackpots", laws_of(study, &session_counts::jackpots));
  for (int m = 0; m < mode_count; ++m) {
    row(fmt::format("won in {}", mode_word(m)), mode_laws(study, m));
  }
  row("streaks", laws_of(study, &session_counts::streaks));
  // The stretches over every N of the tables and the chart.
  for (int w = 0; w < 2; ++w) {
    const auto stretch = static_cast<session_stretch>(w);
    largest_gap loop, seeds;
    // The stretch chances are not held as vectors over N, so the gaps are gathered point by point.
    // Only the N in study.at are looked at; a larger gap between two of them does not show.
    for (std::size_t i = 0; i < study.at.size(); ++i) {
      loop.consider(study.at[i], study.loop.machine.stretch_at_least(stretch, study.at[i]) -
                                     study.loop.ideal_at[i].at_least(stretch));
      seeds.consider(study.at[i], study.seeds.machine.stretch_at_least(stretch, study.at[i]) -
                                      study.seeds.ideal_at[i].at_least(stretch));
    }
    gaps.add_row({fmt::format("longest {} >= N", stretch_word(w)), loop.difference, loop.at,
                  seeds.difference, seeds.at});
  }
  return gaps;
}

}  // namespace

stats_document session_report(const stats_meta& meta, const session_study& study) {
  stats_document document = report_document(meta);
  std::vector<stats_section>& sections = document.sections;
  sections.push_back(session_fields(study));
  sections.push_back(session_summary(study));
  // A session measured in spins has a fixed length, so this table appears only when the session
  // runs to a jackpot.
  if (study.length.by_jackpots()) sections.push_back(session_spins(study));
  sections.push_back(session_jackpots(study));
  // The returned vector lives until the loop ends, so its sections can be moved out of it.
  for (stats_section& by_mode : session_by_mode(study)) sections.push_back(std::move(by_mode));
  sections.push_back(session_streaks(study));
  sections.push_back(session_ends_in(study));
  sections.push_back(session_hamari_at_least(study));
  sections.push_back(session_dry_at_least(study));
  sections.push_back(session_differences(study));
  return document;
}

chart session_chart(const stats_meta& meta, const session_study& study) {
  chart drawn{chart_title(meta), {}, 2};
  chart_panel jackpots{"jackpots in the session", "jackpots", "chance", false, {}, ""};
  chart_series random{"ideal, from a random spin", {}, drawn_as::law, 0};
  chart_series loop{"the loop's starts", {}, drawn_as::points, 0};
  chart_series on{"ideal, switched on", {}, drawn_as::law, 2};
  chart_series seeds{"the seeds", {}, drawn_as::points, 2};
  const four_laws laws = laws_of(study, &session_counts::jackpots);
  // The panel takes its range from the table's bins but plots single counts, so its heights are
  // not the sums the table shows.
  const count_bins bins = bins_of(laws);
  const std::size_t first = bins.from.size() > 1 ? bins.from[1] : 0;
  const std::size_t last =
      bins.from.back() + (bins.from.size() > 1 ? bins.from[1] - bins.from[0] : 1);
  for (std::size_t k = first > 0 ? first - 1 : 0; k < std::min(last, bins.end); ++k) {
    const double x = static_cast<double>(k);
    random.points.emplace_back(x, entry(laws.ideal_random, k));
    loop.points.emplace_back(x, entry(laws.loop, k));
    on.points.emplace_back(x, entry(laws.ideal_on, k));
    seeds.points.emplace_back(x, entry(laws.seeds, k));
  }
  // Copied, not moved: the four series are filled again for the second panel.
  jackpots.series = {random, loop, on, seeds};
  // Spelled as in session_jackpots; a change of name has to be made in both places.
  jackpots.section = "session_jackpots";
  drawn.panels.push_back(std::move(jackpots));

  chart_panel dry{"P(longest dry stretch >= N)", "N (spins)", "chance", true, {}, ""};
  dry.y_top = 1.0;  // a chance is at most 1
  // Only the points go. Names and styles stay, so a series looks the same in both panels.
  for (chart_series* s : {&random, &loop, &on, &seeds}) s->points.clear();
  for (std::size_t i = 0; i < study.at.size(); ++i) {
    const std::uint64_t n = study.at[i];
    const double x = static_cast<double>(n);
    random.points.emplace_back(x, study.loop.ideal_at[i].at_least(session_stretch::dry));
    on.points.emplace_back(x, study.seeds.ideal_at[i].at_least(session_stretch::dry));
    const double l = study.loop.machine.stretch_at_least(session_stretch::dry, n);
    const double s = study.seeds.machine.stretch_at_least(session_stretch::dry, n);
    // A chance of 0 gets no point, while the ideal series have one at each N. The machine's series
    // can therefore be shorter and do not match the others by index.
    if (l > 0) loop.points.emplace_back(x, l);
    if (s > 0) seeds.points.emplace_back(x, s);
  }
  dry.series = {random, loop, on, seeds};
  dry.section = "session_dry_at_least";
  drawn.panels.push_back(std::move(dry));
  return drawn;
}

}  // namespace zelka
