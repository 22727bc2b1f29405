/*
 * Turns figures already counted on a loop into a document of tables; it divides, subtracts and
 * lays out, but walks no plays itself. loop_report first derives the ideal law from the shift
 * rate: a transition matrix, from that the modes' shares of jackpots, and from those their shares
 * of spins. The section builders take these and set a counted value beside the ideal one. The
 * column and cell helpers work as a pair, so a row must be filled in the order its table's columns
 * were declared. The sections about joining seeds draw on the joins alone and use no ideal law.
 */
#include "stats/loop_report.h"

#include <fmt/format.h>

#include <algorithm>

#include "stats/law.h"

namespace zelka {

namespace {

// One default set of chances serves the occupancy, the means and the survival, so the ideal
// figures of different sections rest on the same law.
const spin_chances chances;

// The loop's sections, one function each, in the order of the report.

stats_section loop_summary(const machine_loop& loop, const run_statistics& figures) {
  stats_section summary = stats_section::fields(
      "loop",
      "The loop: every run falls into it and goes round it for ever (the machine's\n"
      "  state at a play is the state's low 31 bits and the mode)");
  summary.add_field({"jackpots", "jackpots"}, figures.jackpots());
  summary.add_field({"spins", "spins"}, loop.spins);
  summary.add_field({"generator_steps", "generator steps"}, loop.generator_steps);
  summary.add_field({"value_periods", "value periods (2^31 steps)"}, loop.laps());
  summary.add_field({"seed_0_jackpots_before", "seed 0's jackpots before it"}, loop.lead_in);
  return summary;
}

// The columns of the loop's share `key`, the ideal law's and their difference.
void add_share_columns(std::vector<stats_column>& columns, const std::string& key,
                       const char* heading) {
  // Three columns a call, in the order add_share_cells writes its three cells; a change to one
  // needs the same change in the other, or figures land under the wrong headings.
  columns.push_back({key, heading});
  columns.push_back({"ideal_" + key, "(ideal)", number_form::figure, key});
  columns.push_back({key + "_minus_ideal", "diff"});
}

// Their cells: the loop's share `part` of `whole` beside `ideal`.
void add_share_cells(std::vector<stats_value>& cells, std::uint64_t part, std::uint64_t whole,
                     double ideal) {
  // `whole` must not be 0, as 0/0 would put a NaN in the row; callers whose total may be 0 pass at
  // least 1. With part 3, whole 4 and ideal 0.7 the cells are 0.75, 0.7 and 0.05.
  const double share = static_cast<double>(part) / static_cast<double>(whole);
  cells.insert(cells.end(), {share, ideal, share - ideal});
}

stats_section loop_shares(const machine_loop& loop, const run_statistics& figures,
                          const mode_vector& share, const mode_vector& occupancy) {
  std::vector<stats_column> columns = {mode_column(), {"jackpots", "jackpots"}};
  add_share_columns(columns, "jackpot_share", "share");
  add_share_columns(columns, "spin_share", "spins");
  stats_section shares(
      "loop_shares",
      "Shares of the loop's jackpots and spins: the machine's exact long-run law,\n"
      "  beside the ideal law's (exact: nothing is estimated, so no interval)",
      std::move(columns));
  // Modes only, with no row for them together as in loop_means: its shares would simply be the
  // whole.
  for (int m = 0; m < mode_count; ++m) {
    const mode_figures& f = figures.mode(static_cast<mode_name>(m));
    std::vector<stats_value> cells = {mode_word(m), f.jackpots};
    // Jackpots are held against the stationary shares and spins against the occupancy. The two
    // differ because a mode with longer hamari takes more of the spins than of the jackpots.
    add_share_cells(cells, f.jackpots, figures.jackpots(), share[m]);
    add_share_cells(cells, f.spins, loop.spins, occupancy[m]);
    shares.add_row(std::move(cells));
  }
  return shares;
}

stats_section loop_means(const machine_loop& loop, const run_statistics& figures,
                         const mode_vector& share) {
  stats_section means("loop_means", "Mean and largest hamari of the loop, exact",
                      {mode_column(),
                       {"mean_hamari", "mean"},
                       {"ideal_mean_hamari", "(ideal)", number_form::figure, "mean_hamari"},
                       {"mean_minus_ideal", "diff"},
                       {"largest", "largest"}});
  // Runs one step past the modes: the row at m == mode_count is for the modes together.
  for (int m = 0; m <= mode_count; ++m) {
    // The values set here are the pooled row's; a mode's row overwrites all four below.
    std::uint64_t count = figures.jackpots(), spins = loop.spins;
    // The pooled counts are indexed by hamari, so the last index is the largest: five entries, 0
    // to 4, give 4.
    std::uint64_t largest = figures.pooled_hamari_counts().size() - 1;
    double ideal = pooled_mean_hamari(share, chances);
    if (m < mode_count) {
      const mode_figures& f = figures.mode(static_cast<mode_name>(m));
      count = f.jackpots;
      spins = f.spins;
      largest = f.max_hamari;
      ideal = geometric_mean(chances[m]);
    }
    // A mode that never won has no mean or largest, and the division below would be by 0. Its
    // ideal mean still stands, and empty cells keep the row at five.
    if (count == 0) {
      means.add_row({mode_word(m), {}, ideal, {}, {}});
      continue;
    }
    // The spins of a mode are the sum of its hamari, so spins over jackpots is the mean: 1000
    // spins with 4 jackpots give 250.
    const double mean = static_cast<double>(spins) / static_cast<double>(count);
    means.add_row({mode_word(m), mean, ideal, mean - ideal, largest});
  }
  return means;
}

stats_section loop_survival(const run_statistics& figures, const mode_vector& share,
                            const std::vector<std::uint64_t>& survival_at) {
  std::vector<stats_column> columns = {{"at_least", "N"}, {"jackpots", "jackpots"}};
  add_share_columns(columns, "share", "share");
  stats_section survival("loop_survival", "P(hamari >= N) over the loop's jackpots, exact",
                         std::move(columns));
  // Pooled once before the loop, since the same counts answer every N.
  const std::vector<std::uint64_t> pooled = figures.pooled_hamari_counts();
  for (std::uint64_t n : survival_at) {
    const std::uint64_t count = count_at_least(pooled, n);
    std::vector<stats_value> cells = {n, count};
    add_share_cells(cells, count, figures.jackpots(), pooled_survival(share, chances, n));
    survival.add_row(std::move(cells));
  }
  return survival;
}

stats_section loop_streaks(const run_statistics& figures, const mode_matrix& transition) {
  stats_section streaks =
      stats_section::fields("loop_streaks", "The loop's streaks, round the loop");
  streaks.add_field({"count", "count"}, figures.streaks());
  streaks.add_field({"longest", "longest"}, figures.longest_streak());
  // Jackpots over streaks gives the mean length: 12 jackpots in 5 streaks make 2.4. The floor of 1
  // keeps the divisor from being 0.
  streaks.add_field({"mean_length", "mean length"},
                    static_cast<double>(figures.jackpots()) /
                        static_cast<double>(std::max<std::uint64_t>(figures.streaks(), 1)));
  streaks.add_field({"ideal_mean_length", "(ideal)", number_form::figure, "mean_length"},
                    mean_streak_length(transition));
  return streaks;
}

stats_section loop_streak_lengths(const run_statistics& figures, const mode_matrix& transition) {
  std::vector<stats_column> columns = {{"length", "length"}, {"streaks", "streaks"}};
  add_share_columns(columns, "share", "share");
  stats_section lengths("loop_streak_lengths", "The loop's streak lengths", std::move(columns));
  // The label, the count and the ideal chance are asked for with the same `length`, so the helpers
  // behind them must agree on which streaks a row covers, the last one included.
  for (std::uint64_t length = 1; length <= streak_rows; ++length) {
    const std::uint64_t count = streaks_in_row(figures, length);
    std::vector<stats_value> cells = {streak_length_label(length), count};
    // With no streaks the total becomes 1 and the share 0/1 = 0, not a NaN.
    add_share_cells(cells, count, std::max<std::uint64_t>(figures.streaks(), 1),
                    streak_length_chance(transition, length));
    lengths.add_row(std::move(cells));
  }
  return lengths;
}

stats_section loop_joins_section(const loop_joins& joins) {
  const join_spread spread = spread_of_joins(joins);
  stats_section section = stats_section::fields(
      "joins",
      "How the seeds join the loop: every seed's run followed until it begins a play\n"
      "  on the loop (jackpots before)");
  section.add_field({"seeds", "seeds"}, spread.seeds);
  section.add_field({"joined", "joined"}, spread.joined);
  section.add_field({"on_other_loops", "on other loops"}, spread.on_other_loops);
  section.add_field({"other_loops", "other loops"}, spread.other_loops);
  section.add_field({"unresolved", "unresolved"}, spread.unresolved);
  // With no seed joined there is nothing to average or rank, so the four fields below are left
  // out, not written as 0; a reader of the section must allow for their absence.
  if (spread.joined == 0) return section;
  section.add_field({"mean_jackpots_before", "mean jackpots before"}, spread.mean_jackpots_before);
  section.add_field({"median_jackpots_before", "median jackpots before"},
                    spread.median_jackpots_before);
  section.add_field({"p99_jackpots_before", "p99 jackpots before"}, spread.p99_jackpots_before);
  section.add_field({"most_jackpots_before", "most jackpots before"}, spread.most_jackpots_before);
  return section;
}

// How many seeds join after each count of jackpots: one row a count up to
// join_rows, then the rest together.
constexpr std::uint64_t join_rows = 10;

stats_section loop_join_table(const loop_joins& joins) {
  // Slots 0 to 9 hold exact counts and slot 10 takes the rest, hence join_rows + 1.
  std::vector<std::uint64_t> counts(join_rows + 1, 0);
  std::uint64_t joined = 0;
  for (const std::optional<std::uint64_t>& after : joins.joined_after) {
    // A seed without a value has not joined; it is kept out of the rows and out of `joined`, so
    // the shares are of joined seeds, not of all seeds.
    if (!after) continue;
    // The cap keeps the index in range: 3 goes to slot 3, 25 to slot 10.
    ++counts[std::min(*after, join_rows)];
    ++joined;
  }
  stats_section rows("join_table", "Seeds by the jackpots they play before they join",
                     {{"jackpots_before", "jackpots before"},
                      {"seeds", "seeds"},
                      {"share", "share"},
                      {"cumulative", "cumulative"}});
  // Gives 0 when no seed joined, where the division would be 0/0.
  auto share = [&](std::uint64_t n) {
    return joined ? static_cast<double>(n) / static_cast<double>(joined) : 0.0;
  };
  std::uint64_t so_far = 0;
  for (std::uint64_t n = 0; n <= join_rows; ++n) {
    // Added before the row is written, so the cumulative share includes the row's own seeds. The
    // slots sum to `joined`, so the last row reaches 1 whenever a seed joined.
    so_far += counts[n];
    rows.add_row({n < join_rows ? fmt::format("{}", n) : fmt::format("{}+", n), counts[n],
                  share(counts[n]), share(so_far)});
  }
  return rows;
}

stats_section other_loops(const loop_joins& joins) {
  stats_section others("other_loops", "Other loops, found from seeds that never join",
                       {{"first_seed", "first seed"},
                        {"jackpots", "jackpots"},
                        {"spins", "spins"},
                        {"value_periods", "value periods (2^31 steps)"}});
  for (const machine_loop& other : joins.other_loops) {
    // These loops come without run statistics, so their jackpots are counted as plays, one jackpot
    // to a play.
    others.add_row({other.start_state, other.plays.size(), other.spins, other.laps()});
  }
  return others;
}

}  // namespace

stats_document loop_report(const stats_meta& meta, const machine_loop& loop,
                           const run_statistics& figures, const loop_joins& joins,
                           const std::vector<std::uint64_t>& survival_at) {
  // The order matters: the shares come from the matrix and the occupancy from the shares.
  const mode_matrix transition = transition_matrix(shift_fraction(meta));
  const mode_vector share = stationary_distribution(transition);
  const mode_vector occupancy = spin_occupancy(share, chances);
  stats_document document = report_document(meta);
  // A reference into `document`, so the sections pushed below are returned with it.
  std::vector<stats_section>& sections = document.sections;
  sections.push_back(loop_summary(loop, figures));
  sections.push_back(loop_shares(loop, figures, share, occupancy));
  sections.push_back(loop_means(loop, figures, share));
  sections.push_back(percentile_section("loop_percentiles",
                                        "Hamari percentiles of the loop (nearest rank), exact, "
                                        "in spins",
                                        figures, share, "loop", "ideal"));
  sections.push_back(loop_survival(figures, share, survival_at));
  sections.push_back(loop_streaks(figures, transition));
  sections.push_back(loop_streak_lengths(figures, transition));
  sections.push_back(loop_joins_section(joins));
  sections.push_back(loop_join_table(joins));
  // Left out when no other loop was found, so the document holds no empty table.
  if (!joins.other_loops.empty()) sections.push_back(other_loops(joins));
  return document;
}

}  // namespace zelka
