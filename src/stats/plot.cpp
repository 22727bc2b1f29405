#include "stats/plot.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "platform/child_process.h"
#include "platform/replacement_file.h"
#include "stats/law.h"

namespace zelka {

namespace {

constexpr const char* mode_titles[] = {"normal", "low", "high"};

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string script_of(const std::vector<chart_panel>& panels, const std::string& terminal,
                      const std::string& output) {
  std::string script;
  // The data first, as named blocks.
  int block = 0;
  for (const chart_panel& panel : panels) {
    for (const chart_series& series : panel.series) {
      script += fmt::format("$d{} << EOD\n", block++);
      for (auto [x, y] : series.points) script += fmt::format("{} {}\n", x, y);
      script += "EOD\n";
    }
  }
  script += "set terminal " + terminal + "\n";
  if (!output.empty()) script += "set output " + quoted(output) + "\n";
  int columns = panels.size() > 1 ? 2 : 1;
  int rows = static_cast<int>((panels.size() + 1) / 2);
  script += fmt::format("set multiplot layout {},{}\n", rows, columns);
  script += "set key top right\nset grid\nset tics font \",9\"\n";
  block = 0;
  for (const chart_panel& panel : panels) {
    script += "set title " + quoted(panel.title) + "\n";
    script += "set xlabel " + quoted(panel.x_label) + "\n";
    script += "set ylabel " + quoted(panel.y_label) + "\n";
    script += panel.log_y ? "set logscale y\nset format y \"1e%L\"\n"
                          : "unset logscale y\nset format y\n";
    std::string plot = "plot ";
    for (const chart_series& series : panel.series) {
      if (plot.size() > 5) plot += ", ";
      plot += fmt::format("$d{} using 1:2 with {} title {}", block++,
                          series.line ? "lines lw 2" : "points pt 7 ps 0.4", quoted(series.title));
    }
    script += plot + "\n";
  }
  script += "unset multiplot\n";
  if (!output.empty()) script += "set output\n";
  return script;
}

// Runs gnuplot on `script`; returns an empty string or what went wrong.
std::string run_gnuplot(const std::string& script) {
  std::string error;
  switch (run_child("gnuplot", script, error)) {
    case child_outcome::succeeded:
      return "";
    case child_outcome::not_found:
      return "gnuplot is not installed; charts need it (Debian: apt-get install gnuplot-nox)";
    case child_outcome::failed:
      break;
  }
  return error;
}

}  // namespace

std::vector<chart_panel> run_chart(const run_statistics& figures, int shift_rate) {
  (void)shift_rate;
  const spin_chances chances;
  std::vector<chart_panel> panels;
  for (int m = 0; m < 3; ++m) {
    const mode_figures& f = figures.mode(static_cast<mode_name>(m));
    const double p = chances[m];
    // About ten bins per mean hamari.
    auto width = static_cast<std::uint64_t>(std::max(1.0, std::round(0.1 / p)));
    chart_series run{"this run", {}, false};
    chart_series law{"exact law", {}, true};
    for (std::uint64_t first = 1; first < f.hamari_counts.size(); first += width) {
      std::uint64_t count = 0;
      for (std::uint64_t k = first; k < first + width && k < f.hamari_counts.size(); ++k) {
        count += f.hamari_counts[k];
      }
      double middle = static_cast<double>(first) + static_cast<double>(width - 1) / 2;
      if (count > 0) run.points.emplace_back(middle, static_cast<double>(count));
      double expected = static_cast<double>(f.jackpots) *
                        (geometric_survival(p, first) - geometric_survival(p, first + width));
      if (expected > 0) law.points.emplace_back(middle, expected);
    }
    panels.push_back({fmt::format("hamari in {} mode (1 in {:.0f})", mode_titles[m], 1 / p),
                      "hamari (spins)",
                      fmt::format("jackpots per {} spins", width),
                      true,
                      {run, law}});
  }
  chart_panel survival{"P(hamari >= N)", "N (spins)", "share of jackpots", true, {}};
  for (int m = 0; m < 3; ++m) {
    const mode_figures& f = figures.mode(static_cast<mode_name>(m));
    chart_series run{std::string(mode_titles[m]) + ", this run", {}, false};
    chart_series law{std::string(mode_titles[m]) + ", exact", {}, true};
    std::uint64_t beyond = f.jackpots;
    std::uint64_t step = std::max<std::uint64_t>(1, f.hamari_counts.size() / 200);
    for (std::uint64_t n = 1; n < f.hamari_counts.size(); ++n) {
      if (n % step == 0 && beyond > 0) {
        run.points.emplace_back(static_cast<double>(n),
                                static_cast<double>(beyond) / static_cast<double>(f.jackpots));
        law.points.emplace_back(static_cast<double>(n), geometric_survival(chances[m], n));
      }
      beyond -= f.hamari_counts[n];
    }
    survival.series.push_back(run);
    survival.series.push_back(law);
  }
  panels.push_back(survival);
  return panels;
}

std::vector<chart_panel> seeds_chart(std::span<const counters> runs) {
  std::uint64_t most = 0;
  for (const counters& run : runs) most = std::max(most, run.max_hamari);
  // At most about a hundred bins, 1, 2 or 5 times a power of ten wide.
  std::uint64_t width = 1;
  for (int step = 0; most / width > 100; ++step) width = step % 3 == 1 ? width * 5 / 2 : width * 2;
  std::vector<std::uint64_t> bins(most / width + 1, 0);
  for (const counters& run : runs) ++bins[run.max_hamari / width];
  chart_series seeds{"seeds", {}, false};
  for (std::size_t i = 0; i < bins.size(); ++i) {
    if (bins[i] == 0) continue;
    double middle = static_cast<double>(i * width) + static_cast<double>(width - 1) / 2;
    seeds.points.emplace_back(middle, static_cast<double>(bins[i]));
  }
  return {{fmt::format("largest hamari of the runs of {} seeds", runs.size()),
           "largest hamari (spins)",
           fmt::format("seeds per {} spins", width),
           false,
           {seeds}}};
}

std::vector<chart_panel> audit_chart(const cycle_tally& cycle) {
  const spin_chances chances;
  std::vector<chart_panel> panels;
  chart_panel deviations{"relative deviation from the law, bins of 1000 expected or more",
                         "gap (spins)",
                         "observed / expected - 1",
                         false,
                         {}};
  for (int m = 0; m < 3; ++m) {
    const std::vector<std::uint64_t>& counts = cycle[static_cast<std::size_t>(m)].gap_counts;
    std::uint64_t gaps = 0;
    for (std::uint64_t n : counts) gaps += n;
    const double p = chances[m];
    auto width = static_cast<std::uint64_t>(std::max(1.0, std::round(0.1 / p)));
    chart_series cycle_gaps{"this generator's cycle", {}, false};
    chart_series law{"geometric law", {}, true};
    chart_series off{mode_titles[m], {}, false};
    for (std::uint64_t first = 1; first < counts.size(); first += width) {
      std::uint64_t count = 0;
      for (std::uint64_t k = first; k < first + width && k < counts.size(); ++k) count += counts[k];
      double middle = static_cast<double>(first) + static_cast<double>(width - 1) / 2;
      double expected = static_cast<double>(gaps) *
                        (geometric_survival(p, first) - geometric_survival(p, first + width));
      if (count > 0) cycle_gaps.points.emplace_back(middle, static_cast<double>(count));
      if (expected > 0) law.points.emplace_back(middle, expected);
      if (expected >= 1000) off.points.emplace_back(middle, count / expected - 1);
    }
    panels.push_back({fmt::format("gaps in {} mode (1 in {:.0f})", mode_titles[m], 1 / p),
                      "gap (spins)",
                      fmt::format("gaps per {} spins", width),
                      true,
                      {cycle_gaps, law}});
    deviations.series.push_back(off);
  }
  panels.push_back(deviations);
  return panels;
}

std::string draw_chart(const std::vector<chart_panel>& panels, const std::string& path) {
  if (path == "-") return run_gnuplot(script_of(panels, "dumb size 79,40", ""));
  std::string terminal;
  if (path.ends_with(".svg")) {
    terminal = "svg size 1000,800 dynamic font 'sans,11'";
  } else if (path.ends_with(".png")) {
    terminal = "png size 1000,800";
  } else {
    return "a chart's file name ends in .svg or .png: " + path;
  }
  replacement_file chart(path);
  if (!chart.ok()) return chart.error();
  std::string failed = run_gnuplot(script_of(panels, terminal, chart.partial_path()));
  if (!failed.empty()) return failed;
  return chart.commit() ? "" : chart.error();
}

}  // namespace zelka
