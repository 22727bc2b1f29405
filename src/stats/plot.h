// Reports layer: zelka-stats' charts: their model (a title and panels of
// series), drawn by gnuplot (a child process that reads its script on a pipe).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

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
