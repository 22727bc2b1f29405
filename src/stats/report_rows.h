// Reports layer: what several of zelka-stats' reports print alike: the meta,
// the columns of a mode and of the hamari percentiles, the law of streak
// lengths, the law of the largest hamari and the rows of chi-square fits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "simulation.h"
#include "stats/document.h"
#include "stats/inference.h"
#include "stats/run_figures.h"

namespace zelka {

// A document with the meta of `meta` and no section yet.
stats_document report_document(const stats_meta& meta);

// The shift rate of `meta` as a chance, 0 to 1.
double shift_fraction(const stats_meta& meta);

// zelka's average: the spins over the jackpots, the unfinished stretch after
// the last jackpot included (so not the mean of the finished hamari).
// REQUIRES: run.jackpots > 0.
double spins_per_jackpot(const counters& run);
// The same as zelka's summary shows it: the quotient rounded to single
// precision, for a table that is zelka's summaries.
// REQUIRES: run.jackpots > 0.
double zelka_average(const counters& run);

// The first column of the tables by mode: the mode's word, or "all".
stats_column mode_column();
const char* mode_word(int mode);  // mode_count for "all"

// The hamari percentiles the reports show, with their columns.
inline constexpr double percentile_points[] = {0.5, 0.9, 0.99, 0.999};
inline constexpr std::size_t percentile_count = std::size(percentile_points);
std::vector<stats_column> percentile_columns();

// The exact percentile q of mode `mode`'s hamari, or of all jackpots' won in
// the modes with `share` for mode_count.
std::uint64_t law_percentile(const mode_vector& share, int mode, double q);

// Per mode and for all jackpots: the hamari percentiles and the largest of
// `figures`, in rows labelled `source`, each followed by the law's (labelled
// `law_source`).
stats_section percentile_section(std::string key, stats_title title, const run_statistics& figures,
                                 const mode_vector& share, const char* source,
                                 const char* law_source);

// The streak lengths the reports list one by one; longer ones share the last
// row, of this length and more.
inline constexpr std::uint64_t streak_rows = 8;
std::string streak_length_label(std::uint64_t length);
// The law's chance of a streak of `length` (or more, for the last row).
double streak_length_chance(const mode_matrix& transition, std::uint64_t length);
// The streaks of `figures` in the row of `length`.
// REQUIRES: figures finished.
std::uint64_t streaks_in_row(const run_statistics& figures, std::uint64_t length);

// Adds to fields the law's median, 90th and 99th percentile of the largest
// hamari of `jackpots`, after the jackpots.
void add_largest_law(stats_section& fields, const mode_matrix& transition, std::uint64_t jackpots);

// The columns of a row of a chi-square fit, and its cells.
std::vector<stats_column> fit_columns();
std::vector<stats_value> fit_cells(const char* mode, const hamari_fit& fit);

}  // namespace zelka
