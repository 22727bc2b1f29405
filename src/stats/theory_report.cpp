/*
 * Builds the report of the exact law, with no simulated or swept figures beside it. The shift rate
 * gives the transition matrix, that gives the long-run share of each mode among the jackpots, and
 * the tables are worked out from these and the shared win chances. The tables by mode and of
 * single hamari need the shares; those of streaks and of the largest hamari need the transition,
 * because they depend on how one jackpot's mode leads to the next.
 */
#include "stats/theory_report.h"

#include "stats/law.h"

namespace zelka {

namespace {

// Read-only and shared by the section functions below, so the tables rest on the same win chances.
const spin_chances chances;

// The theory's sections, one function each, in the order of the report.

// Per mode and for all jackpots: the long-run shares, the mean hamari and its
// percentiles.
stats_section theory_modes(const mode_vector& share, const mode_vector& occupancy) {
  std::vector<stats_column> columns = {
      mode_column(), {"jackpot_share", "share"}, {"spin_share", "spins"}, {"mean_hamari", "mean"}};
  // These headings come after the four fixed ones, and the cells from percentile_points are pushed
  // last to match. Both lists must keep the same order.
  for (stats_column& column : percentile_columns()) columns.push_back(std::move(column));
  stats_section modes("modes", "By mode won in", std::move(columns));
  // Runs one past the last mode on purpose: m == mode_count is the row for all jackpots.
  for (int m = 0; m <= mode_count; ++m) {
    const bool all = m == mode_count;
    // In the row for all, both shares are 1 by definition. The conditionals also keep share,
    // occupancy and chances from being indexed at mode_count, where they have no entry for a mode.
    std::vector<stats_value> row = {
        mode_word(m), all ? 1.0 : share[m], all ? 1.0 : occupancy[m],
        all ? pooled_mean_hamari(share, chances) : geometric_mean(chances[m])};
    for (double q : percentile_points) row.push_back(law_percentile(share, m, q));
    modes.add_row(std::move(row));
  }
  return modes;
}

// P(hamari >= N) for each N of `survival_at`, per mode and for all jackpots.
stats_section theory_survival(const mode_vector& share,
                              const std::vector<std::uint64_t>& survival_at) {
  std::vector<stats_column> columns = {{"at_least", "N"}};
  for (int m = 0; m <= mode_count; ++m) columns.push_back({mode_word(m), mode_word(m)});
  stats_section survival("survival", "P(hamari >= N)", std::move(columns));
  for (std::uint64_t n : survival_at) {
    std::vector<stats_value> row = {n};
    // One cell per mode and then the pooled one, in the order the headings were pushed above.
    for (int m = 0; m < mode_count; ++m) row.push_back(geometric_survival(chances[m], n));
    row.push_back(pooled_survival(share, chances, n));
    survival.add_row(std::move(row));
  }
  return survival;
}

stats_section theory_streaks(const mode_matrix& transition, std::uint64_t jackpots) {
  stats_section streaks = stats_section::fields(
      "streaks", "Streaks (a jackpot, and the high-mode jackpots right after it)");
  streaks.add_field({"mean_length", "mean length"}, mean_streak_length(transition));
  streaks.add_field({"expected_count", "expected count"}, expected_streaks(transition, jackpots));
  return streaks;
}

stats_section theory_streak_lengths(const mode_matrix& transition) {
  stats_section lengths("streak_lengths", "Streak lengths",
                        {{"length", "length"}, {"exact", "(exact)"}});
  // Starts at 1, since a streak holds at least the jackpot that opens it.
  for (std::uint64_t length = 1; length <= streak_rows; ++length) {
    lengths.add_row({streak_length_label(length), streak_length_chance(transition, length)});
  }
  return lengths;
}

stats_section theory_largest(const mode_matrix& transition, std::uint64_t jackpots) {
  stats_section largest = stats_section::fields("largest", "Largest hamari");
  add_largest_law(largest, transition, jackpots);
  return largest;
}

// P(the largest hamari of `jackpots` is >= N) for each N of `survival_at`.
stats_section theory_largest_at_least(const mode_matrix& transition, std::uint64_t jackpots,
                                      const std::vector<std::uint64_t>& survival_at) {
  stats_section beyond("largest_at_least", "P(largest hamari >= N)",
                       {{"at_least", "N"}, {"exact", "(exact)"}});
  // Takes the same N as the survival table, but asks about the largest of `jackpots` hamari
  // instead of a single one, so its chances also depend on that number.
  for (std::uint64_t n : survival_at) {
    beyond.add_row({n, largest_hamari_at_least(transition, chances, jackpots, n)});
  }
  return beyond;
}

}  // namespace

stats_document theory_report(const stats_meta& meta,
                             const std::vector<std::uint64_t>& survival_at) {
  const mode_matrix transition = transition_matrix(shift_fraction(meta));
  const mode_vector share = stationary_distribution(transition);
  // Only the expected count of streaks and the two tables of the largest hamari use this number;
  // the others hold per jackpot or per streak.
  const std::uint64_t jackpots = meta.jackpots_for_law;
  stats_document document = report_document(meta);
  std::vector<stats_section>& sections = document.sections;
  sections.push_back(theory_modes(share, spin_occupancy(share, chances)));
  sections.push_back(theory_survival(share, survival_at));
  sections.push_back(theory_streaks(transition, jackpots));
  sections.push_back(theory_streak_lengths(transition));
  sections.push_back(theory_largest(transition, jackpots));
  sections.push_back(theory_largest_at_least(transition, jackpots, survival_at));
  return document;
}

}  // namespace zelka
