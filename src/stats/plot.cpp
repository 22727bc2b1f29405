#include "stats/plot.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "platform/child_process.h"

namespace zelka {

namespace {

// Each mode as zelka colours its hamari (yellow, red, green), dark enough to
// show on white, and told apart without colour too: by point shape (a circle,
// a square, a triangle) and by dashes.
constexpr const char* mode_colours[] = {"#b08000", "#c00000", "#008000"};
// Indexed by chart_series::style like the tables around it, so a further mode needs an entry in
// each of them.
constexpr int mode_points[] = {7, 5, 9};
constexpr int mode_dashes[] = {1, 2, 4};
constexpr const char* mode_characters[] = {"o", "x", "^"};

// Escapes only the double quote and the backslash, so a"b becomes "a\"b"; other characters pass
// unchanged, line ends included.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Lines as one gnuplot string.
std::string quoted_lines(const std::vector<std::string>& lines) {
  std::string joined;
  for (const std::string& line : lines) {
    // Each line is escaped alone and stripped of its outer quotes before joining. Quoting the
    // joined text instead would double the backslash of the \n between lines, and gnuplot would
    // print it rather than break the line.
    std::string one = quoted(line);
    joined += (joined.empty() ? "" : "\\n") + one.substr(1, one.size() - 2);
  }
  return "\"" + joined + "\"";
}

// One series with a point is enough: chart_script then draws the panel and leaves out its empty
// series, and otherwise writes the panel's note.
bool has_points(const chart_panel& panel) {
  return std::any_of(panel.series.begin(), panel.series.end(),
                     [](const chart_series& s) { return !s.points.empty(); });
}

std::string style_of(const chart_series& series, bool text) {
  const int s = series.style;
  switch (series.kind) {
    case drawn_as::law:
      return text ? fmt::format("lines lt {}", s + 1)
                  : fmt::format("lines lw 2 dt {} lc rgb \"#000000\"", mode_dashes[s]);
    case drawn_as::spikes:
      return text ? fmt::format("impulses lt {}", s + 1)
                  : fmt::format("impulses lw 1 dt 1 lc rgb \"{}\"", mode_colours[s]);
    case drawn_as::points:
      break;
  }
  return text ? fmt::format("points pt \"{}\"", mode_characters[s])
              : fmt::format("points pt {} ps 0.8 lc rgb \"{}\"", mode_points[s], mode_colours[s]);
}

// Every series' points, as named datablocks $d0, $d1, ... in panel order.
std::string datablocks(const chart& drawn) {
  std::string script;
  int datablock = 0;
  for (const chart_panel& panel : drawn.panels) {
    for (const chart_series& series : panel.series) {
      script += fmt::format("$d{} << EOD\n", datablock++);
      for (auto [x, y] : series.points) script += fmt::format("{} {}\n", x, y);
      script += "EOD\n";
    }
  }
  return script;
}

// The terminal, the chart's title and the layout of its panels.
std::string chart_head(const chart& drawn, const std::string& terminal, bool text) {
  std::string script = "set terminal " + terminal + "\n";
  // No output is set: the chart goes to gnuplot's standard output.
  if (text) {
    // One panel below the other, each the terminal's width; the title first,
    // each legend above its panel, out of the data, and no grid to hide points.
    script += "set print \"-\"\n";
    for (const std::string& line : drawn.title) script += "print " + quoted(line) + "\n";
    script += "set key outside top center horizontal width 2\n";
  } else {
    const int columns = std::max(1, drawn.columns);
    const int rows = static_cast<int>((drawn.panels.size() + columns - 1) / columns);
    script += fmt::format("set multiplot layout {},{} title {} font \",13\"\n", rows, columns,
                          quoted_lines(drawn.title));
    script += "set grid\nset tics font \",9\"\n";
  }
  // Room round the data, so that no point falls on a border.
  return script + "set offsets 0, 0, graph 0.08, 0\n";
}

// One panel, its series from datablock `datablock` on; `datablock` is moved
// past them.
std::string panel_script(const chart_panel& panel, bool text, int& datablock) {
  std::string script = "set title " + quoted(panel.title) + "\n";
  script += "set xlabel " + quoted(panel.x_label) + "\n";
  // A text chart writes a y label across its panel's tick labels: it goes
  // under the title instead.
  if (text) {
    script += "set title " + quoted_lines({panel.title, panel.y_label}) + "\n";
  } else {
    script += "set ylabel " + quoted(panel.y_label) + "\n";
  }
  if (!has_points(panel)) {
    datablock += static_cast<int>(panel.series.size());
    script += "unset logscale y\nset format y\nunset xtics\nunset ytics\n";
    script += "set label 1 " + quoted(panel.empty_note) + " at graph 0.5,0.5 center\n";
    script += "plot [0:1] [0:1] NaN notitle\n";
    script += "unset label 1\nset xtics\nset ytics\n";
    if (text) script += "print \"\"\n";
    return script;
  }
  // A falling curve on a log scale leaves the top right empty; elsewhere
  // the legend goes above the panel.
  if (!text)
    script += panel.log_y ? "set key inside top right vertical\n"
                          : "set key outside top center horizontal\n";
  script +=
      panel.log_y ? "set logscale y\nset format y \"1e%L\"\n" : "unset logscale y\nset format y\n";
  script += panel.y_top ? fmt::format("set yrange [*:{}]\n", *panel.y_top) : "set yrange [*:*]\n";
  // A law's line is drawn last, over the points, which would hide it.
  std::string plot;
  for (const bool laws : {false, true}) {
    for (std::size_t i = 0; i < panel.series.size(); ++i) {
      const chart_series& series = panel.series[i];
      // A series without points would stop gnuplot; the others are drawn.
      if (series.points.empty() || (series.kind == drawn_as::law) != laws) continue;
      plot += plot.empty() ? "plot " : ", ";
      plot += fmt::format("$d{} using 1:2 with {} title {}", datablock + static_cast<int>(i),
                          style_of(series, text), quoted(series.title));
    }
  }
  datablock += static_cast<int>(panel.series.size());
  script += plot + "\n";
  // A text chart's page ends without a line end.
  if (text) script += "print \"\"\n";
  return script;
}

}  // namespace

std::string chart_script(const chart& drawn, const std::string& terminal) {
  const bool text = terminal.starts_with("dumb");
  std::string script = datablocks(drawn) + chart_head(drawn, terminal, text);
  int datablock = 0;
  for (const chart_panel& panel : drawn.panels) script += panel_script(panel, text, datablock);
  if (!text) script += "unset multiplot\n";
  return script;
}

namespace {

stats_status gnuplot_missing() {
  return stats_status::failed("gnuplot is not installed; charts need it (" +
                              std::string(gnuplot_installation) + ")");
}

// Runs gnuplot on `script`, its chart into `bytes`.
stats_status run_gnuplot(const std::string& script, std::string& bytes) {
  std::string error;
  switch (run_child("gnuplot", script, bytes, error)) {
    case child_outcome::succeeded:
      return {};
    case child_outcome::not_found:
      return gnuplot_missing();
    case child_outcome::failed:
      break;
  }
  return stats_status::failed(error);
}

// Whether `bytes` end as a whole chart of `kind` ends.
bool is_whole(const std::string& bytes, chart_kind kind) {
  switch (kind) {
    case chart_kind::svg: {
      // Blanks and line ends after the closing tag are allowed; output that is empty or all blank
      // gives npos and is not whole.
      const std::size_t end = bytes.find_last_not_of(" \t\r\n");
      return end != std::string::npos &&
             std::string_view(bytes).substr(0, end + 1).ends_with("</svg>");
    }
    case chart_kind::png:
      // The last chunk: no data, type IEND, and its CRC.
      return bytes.starts_with("\x89PNG\r\n\x1a\n") &&
             bytes.ends_with(std::string_view("\0\0\0\0IEND\xae\x42\x60\x82", 12));
    // Plain text has no end mark, so only missing output can be detected.
    case chart_kind::text:
      return !bytes.empty();
  }
  return false;
}

}  // namespace

// Endings are matched in lower case only: "a.PNG" gives no kind, which the caller has to handle.
std::optional<chart_kind> chart_kind_of(const std::string& path) {
  if (path == "-") return chart_kind::text;
  if (path.ends_with(".svg")) return chart_kind::svg;
  if (path.ends_with(".png")) return chart_kind::png;
  return std::nullopt;
}

stats_status gnuplot_found() {
  return on_search_path("gnuplot") ? stats_status{} : gnuplot_missing();
}

stats_status draw_chart(const chart& drawn, chart_kind kind, std::string& bytes) {
  bytes.clear();
  std::string terminal = "dumb nofeed size 78,24";
  if (kind != chart_kind::text) {
    const int columns = std::max(1, drawn.columns);
    const auto rows = static_cast<int>((drawn.panels.size() + columns - 1) / columns);
    const std::string size = fmt::format("size {},{}", columns == 1 ? 800 : 1100, 80 + 330 * rows);
    terminal = kind == chart_kind::svg ? "svg " + size + " dynamic noenhanced font 'sans,11'"
                                       : "pngcairo " + size + " noenhanced font 'sans,10'";
  }
  if (stats_status drawing = run_gnuplot(chart_script(drawn, terminal), bytes); !drawing.ok()) {
    return drawing;
  }
  if (!is_whole(bytes, kind)) {
    return stats_status::failed("gnuplot failed: the chart it wrote is cut short");
  }
  return {};
}

}  // namespace zelka
