// Reports layer: zelka-stats' charts, drawn by gnuplot (a child process that
// reads its script on a pipe).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "simulation.h"
#include "stats/audit.h"
#include "stats/document.h"
#include "stats/lattice.h"
#include "stats/report_rows.h"
#include "stats/run_figures.h"
#include "stats/status.h"

namespace zelka {

// How a series is drawn: a run's points in its mode's colour, a law's line in
// black with its mode's dashes (drawn over the points), or a measured value
// at each x as a solid spike in its mode's colour.
enum class drawn_as { points, law, spikes };

struct chart_series {
  std::string title;
  std::vector<std::pair<double, double>> points;
  drawn_as kind = drawn_as::points;
  // Which mode's colour, point shape and dashes: normal 0, low 1, high 2.
  int style = 0;
};

struct chart_panel {
  std::string title;
  std::string x_label;
  std::string y_label;
  bool log_y = true;
  std::vector<chart_series> series;
  // Written across a panel that has no point to draw.
  std::string empty_note;
  // Where the y axis ends, if not where the data do (a share's 1).
  std::optional<double> y_top = std::nullopt;
  // The key of the report's section the panel is drawn beside on a page.
  std::string section = {};
};

struct chart {
  // Which run the chart is of: the command that replays it, then the seed,
  // limits and shift rate in words.
  std::vector<std::string> title;
  std::vector<chart_panel> panels;
  int columns = 1;  // panels a row in a picture; a text chart has one
};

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

// The gnuplot script that draws `drawn` on its standard output: `terminal` is
// a gnuplot terminal. No name of the user's goes into it. A text chart
// ("dumb") draws its panels one below the other, 79 columns wide.
std::string chart_script(const chart& drawn, const std::string& terminal);

// The kinds of chart: an SVG, a PNG, or gnuplot's text chart for a terminal.
enum class chart_kind { svg, png, text };

// The kind a --plot name asks for: ".svg", ".png", or "-" for the text chart;
// nullopt for any other name.
std::optional<chart_kind> chart_kind_of(const std::string& path);

// Draws `drawn` as a chart of `kind` into `bytes`, which is checked to be
// whole (an SVG's closing tag, a PNG's last chunk). What gnuplot says goes to
// the user only when it fails.
stats_status draw_chart(const chart& drawn, chart_kind kind, std::string& bytes);

// Fails, as draw_chart would, where gnuplot is not there to draw a chart: a
// command asks before its work.
stats_status gnuplot_found();

}  // namespace zelka
