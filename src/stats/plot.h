// Output layer: zelka-stats' charts, drawn by gnuplot (a child process that
// reads its script on a pipe).
#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "simulation.h"
#include "stats/audit.h"
#include "stats/run_figures.h"

namespace zelka {

struct chart_series {
  std::string title;
  std::vector<std::pair<double, double>> points;
  bool line = false;  // a line (a law), else points (a run)
};

struct chart_panel {
  std::string title;
  std::string x_label;
  std::string y_label;
  bool log_y = true;
  std::vector<chart_series> series;
};

// The hamari histogram of each mode with its exact law over it, and the
// survival curves, for a run at shift rate `shift_rate` (hundredths of a percent).
std::vector<chart_panel> run_chart(const run_statistics& figures, int shift_rate);

// The histogram of the largest hamari across the runs of the seeds.
std::vector<chart_panel> seeds_chart(std::span<const counters> runs);

// Each mode's histogram of the gaps between winning values over the cycle,
// with the geometric law over it, and each bin's relative deviation from the law.
std::vector<chart_panel> audit_chart(const cycle_tally& cycle);

// Draws `panels` into `path`: an SVG for a name ending ".svg", a PNG for one
// ending ".png", gnuplot's text chart on standard output for "-". The file is
// written whole or not at all. Returns an empty string, or what went wrong.
std::string draw_chart(const std::vector<chart_panel>& panels, const std::string& path);

}  // namespace zelka
