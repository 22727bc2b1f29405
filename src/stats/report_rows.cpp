/*
 * Builds the sections, columns and cells that several reports have in common, setting measured
 * figures beside the exact law's. Measured values come from a run_statistics, while the law's are
 * computed from one table of spin chances and the mode shares or transition matrix the caller
 * passes in. Modes are plain indices, with mode_count standing for all jackpots together. A figure
 * that does not exist becomes an empty value, so rows keep their width.
 */
#include "stats/report_rows.h"

#include <fmt/format.h>

#include "reports.h"

namespace zelka {

namespace {

const spin_chances chances;

}  // namespace

stats_document report_document(const stats_meta& meta) {
  std::vector<stats_option> options;
  if (plays_runs(meta)) {
    options.push_back({"spins", "spins", nullptr, "no spin limit"});
    // The value goes in through options.back(), so this must directly follow the push of its own
    // option; without a limit the value stays null.
    if (!meta.no_spin_limit) options.back().value = spins_to_limit(0, meta.machine.spin_limit);
    options.push_back({"jackpots", "jackpots", nullptr});
    if (meta.machine.jackpot_limit != 0xFFFFFFFF) {
      options.back().value = meta.machine.jackpot_limit;
    }
  }
  // A rate of 5000 reads 50 here, in percent, and 0.5 in shift_fraction.
  options.push_back({"shift_rate", "shift rate", meta.machine.shift_rate / 100});
  // Only the low 16 bits are reported, so 65537 reads as seed 1.
  if (meta.command == stats_command::run) options.push_back({"seed", "seed", meta.seed & 0xFFFF});
  if (meta.jackpots_for_law != 0) {
    options.push_back({"law_jackpots", "jackpots for the largest", meta.jackpots_for_law});
  }
  return {
      {"zelka-stats", ZELKA_VERSION, std::string(command_name(meta.command)), std::move(options)},
      {}};
}

double shift_fraction(const stats_meta& meta) {
  return meta.machine.shift_rate / 10000.0;
}

double spins_per_jackpot(const counters& run) {
  return average(run.spins, run.jackpots);
}

double zelka_average(const counters& run) {
  return summary_average(run.spins, run.jackpots);
}

stats_column mode_column() {
  return {"mode", "mode"};
}

const char* mode_word(int mode) {
  return mode < mode_count ? mode_table[mode].word : "all";
}

std::vector<stats_column> percentile_columns() {
  return {{"p50", "p50"}, {"p90", "p90"}, {"p99", "p99"}, {"p99_9", "p99.9"}};
}

std::uint64_t law_percentile(const mode_vector& share, int mode, double q) {
  // Within one mode the chance per spin is constant, which makes its hamari geometric; all
  // jackpots together are a mixture of those laws, weighted by `share`.
  if (mode < mode_count) return geometric_percentile(chances[mode], q);
  return pooled_percentile(share, chances, q);
}

stats_section percentile_section(std::string key, stats_title title, const run_statistics& figures,
                                 const mode_vector& share, const char* source,
                                 const char* law_source) {
  std::vector<stats_column> columns = {mode_column(), {"source", "source"}};
  // These columns must stay in the order of percentile_points, since the cells below are filled by
  // walking that array.
  for (stats_column& column : percentile_columns()) columns.push_back(std::move(column));
  columns.push_back({"max", "max"});
  stats_section section(std::move(key), title, std::move(columns));
  const std::vector<std::uint64_t> pooled = figures.pooled_hamari_counts();
  // The last pass, m == mode_count, is the row for all jackpots and reads `pooled` instead of a
  // mode's histogram.
  for (int m = 0; m <= mode_count; ++m) {
    const std::vector<std::uint64_t>& counts =
        m < mode_count ? figures.mode(static_cast<mode_name>(m)).hamari_counts : pooled;
    // A mode without a jackpot has no percentile: none, "-" in text.
    std::vector<stats_value> seen = {mode_word(m), source};
    std::vector<stats_value> law = {mode_word(m), law_source};
    for (double q : percentile_points) {
      seen.push_back(counts.empty() ? stats_value() : histogram_percentile(counts, q));
      law.push_back(law_percentile(share, m, q));
    }
    // A histogram only grows to hold a hamari just seen, so its last index is the largest one.
    seen.push_back(counts.empty() ? stats_value() : counts.size() - 1);
    // The law has no largest value; the null keeps this row as wide as the header.
    law.push_back(nullptr);
    section.add_row(std::move(seen));
    section.add_row(std::move(law));
  }
  return section;
}

std::string streak_length_label(std::uint64_t length) {
  return length == streak_rows ? fmt::format("{}+", length) : fmt::format("{}", length);
}

double streak_length_chance(const mode_matrix& transition, std::uint64_t length) {
  // The last row takes the whole tail, so the chances of rows 1 to 8 add up to 1.
  return length == streak_rows ? streak_length_survival(transition, length)
                               : streak_length_pmf(transition, length);
}

std::uint64_t streaks_in_row(const run_statistics& figures, std::uint64_t length) {
  const std::vector<std::uint64_t>& counts = figures.streak_counts();
  if (length == streak_rows) return count_at_least(counts, length);
  // The counts end at the longest streak seen, so a longer length has no bin and counts 0.
  return length < counts.size() ? counts[length] : 0;
}

void add_largest_law(stats_section& fields, const mode_matrix& transition, std::uint64_t jackpots) {
  fields.add_field({"jackpots", "jackpots"}, jackpots);
  // The first element spells out std::pair so that the type of the braced ones after it can be
  // deduced.
  for (auto [key, q] : {std::pair{"median", 0.5}, {"p90", 0.9}, {"p99", 0.99}}) {
    fields.add_field({key, key}, largest_hamari_percentile(transition, chances, jackpots, q));
  }
}

std::vector<stats_column> fit_columns() {
  return {mode_column(),
          {"bins", "bins"},
          {"chi_square", "chi-square"},
          {"degrees_of_freedom", "dof"},
          {"p_value", "p-value", number_form::chance}};
}

std::vector<stats_value> fit_cells(const char* mode, const hamari_fit& fit) {
  // Without a degree of freedom there is nothing the p-value could say.
  const stats_value p_value =
      fit.test.degrees_of_freedom > 0 ? stats_value(fit.test.p_value) : stats_value();
  // The cells must keep the order of fit_columns.
  return {mode, fit.bins.size(), fit.test.statistic, fit.test.degrees_of_freedom, p_value};
}

}  // namespace zelka
