// Reports layer: zelka-stats' charts of each command's figures, in the
// charts' model that stats/plot draws through gnuplot and stats/page in a page.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "simulation.h"
#include "stats/audit.h"
#include "stats/audit_fit.h"
#include "stats/document.h"
#include "stats/lattice.h"
#include "stats/plot.h"
#include "stats/run_figures.h"

namespace zelka {

// The title of a chart of the report described by `meta`.
std::vector<std::string> chart_title(const stats_meta& meta);

// For each mode a jackpot is won in, its hamari histogram with the exact law
// over it, and its survival curve, each on the mode's own scale.
chart run_chart(const stats_meta& meta, const run_statistics& figures);

// run_chart of the loop's figures, its series named for the loop and the
// ideal law.
chart loop_chart(const stats_meta& meta, const run_statistics& figures);

// The histogram of the largest hamari across the runs of the seeds, on a log
// scale, with the law of the largest hamari of a run of their length over it:
// of their jackpot limit, or of the jackpots their spin limit holds at the
// mean hamari, whichever is fewer.
chart seeds_chart(const stats_meta& meta, std::span<const counters> runs);

// Each mode's histogram of the gaps between winning values over the value period,
// with the geometric law over it, and beside it the relative deviation of each
// bin of the mode's chi-square fit that expects 1000 gaps or more (the bins of
// the report).
// REQUIRES: `fits` is fit_gaps(cycle).
chart audit_chart(const stats_meta& meta, const cycle_tally& cycle,
                  const std::array<gap_fit, mode_count>& fits);

// Adds a panel of z by step lag for each mode's count of win pairs.
void add_lag_panels(chart& drawn, const std::array<lag_test, mode_count>& lags);

}  // namespace zelka
