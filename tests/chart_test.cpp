// zelka-stats' charts: the text chart of each command against its golden, the
// title that says which run a chart is of, and the empty panels of a short run.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "stats/charts.h"
#include "stats/lattice.h"
#include "stats/law.h"
#include "stats/plot.h"
#include "stats/run_figures.h"
#include "test_support.h"

namespace zelka {
namespace {

using testing::run_zelka_stats;
using testing::temp_dir;

// Each bin of a histogram's law holds the law's count of every hamari of the
// bin: its width, from the panel's label, summed value by value.
TEST(run_chart, the_laws_histogram_counts_every_value_of_each_bin) {
  run_statistics figures;
  std::mt19937_64 random(5);
  const spin_chances chances;
  std::uint64_t spins = 0;
  for (std::uint64_t j = 1; j <= 3000; ++j) {
    const int m = static_cast<int>(j % 3);
    const std::uint64_t hamari = std::geometric_distribution<std::uint64_t>(chances[m])(random) + 1;
    spins += hamari;
    figures.add({j, hamari, spins, static_cast<mode_name>(m)});
  }
  figures.finish();
  const chart drawn = run_chart({.command = stats_command::run, .seed = 1}, figures);
  for (int m = 0; m < mode_count; ++m) {
    const chart_panel& panel = drawn.panels[static_cast<std::size_t>(2 * m)];
    const std::uint64_t width = std::stoull(panel.y_label.substr(panel.y_label.find("per ") + 4));
    ASSERT_GE(width, m == 2 ? 4u : 24u) << panel.y_label;
    const chart_series& law = panel.series[0];
    ASSERT_EQ(law.kind, drawn_as::law);
    ASSERT_FALSE(law.points.empty());
    const double p = chances[m];
    const double jackpots = static_cast<double>(figures.mode(static_cast<mode_name>(m)).jackpots);
    for (auto [middle, count] : law.points) {
      const auto first = static_cast<std::uint64_t>(middle - static_cast<double>(width - 1) / 2);
      double expected = 0;
      for (std::uint64_t k = first; k < first + width; ++k) {
        expected += jackpots * p * std::pow(1 - p, static_cast<double>(k - 1));
      }
      EXPECT_NEAR(count, expected, 1e-9 * expected) << panel.title << " at " << first;
    }
  }
}

// How each chart is drawn, as its script says: a share's axis ends at 1, a
// law's line comes after the points it would hide, the lag panels' spikes are
// solid in their mode's colour, and the seeds' histogram has the law of the
// largest hamari over it, on a log scale, both in the legend.
TEST(charts, draw_laws_over_points_shares_up_to_1_and_solid_spikes) {
  run_statistics figures;
  std::uint64_t spins = 0;
  for (std::uint64_t j = 1; j <= 300; ++j) {
    spins += 10 + j % 400;
    figures.add({j, 10 + j % 400, spins, static_cast<mode_name>(j % 3)});
  }
  figures.finish();
  chart drawn = run_chart({.command = stats_command::run, .seed = 1}, figures);
  std::array<lag_test, mode_count> lags;
  for (int m = 0; m < mode_count; ++m) lags[m].lags = {{1, 10, 9.5, 0.2}, {2, 12, 9.5, -1.5}};
  add_lag_panels(drawn, lags);
  const std::string script = chart_script(drawn, "svg size 1100,1400");
  std::size_t shares = 0;
  for (std::size_t at = script.find("set yrange [*:1]\n"); at != std::string::npos;
       at = script.find("set yrange [*:1]\n", at + 1)) {
    ++shares;
  }
  EXPECT_EQ(shares, 3u) << script;
  std::istringstream lines(script);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("plot ")) continue;
    const std::size_t law = line.find("with lines");
    if (law != std::string::npos) {
      EXPECT_GT(law, line.rfind("with points")) << line;
    }
  }
  for (int m = 0; m < mode_count; ++m) {
    EXPECT_EQ(drawn.panels[6 + static_cast<std::size_t>(m)].series[0].kind, drawn_as::spikes);
  }
  EXPECT_NE(script.find("with impulses lw 1 dt 1 lc rgb \"#c00000\""), std::string::npos);

  std::vector<counters> runs;
  for (std::uint64_t seed = 0; seed < 1000; ++seed)
    runs.push_back({100000, 377, 0, 2000 + seed * 7});
  const chart seeds =
      seeds_chart({.command = stats_command::seeds, .machine = {.spin_limit = 100000}}, runs);
  const chart_panel& panel = seeds.panels[0];
  EXPECT_TRUE(panel.log_y);
  ASSERT_EQ(panel.series.size(), 2u);
  EXPECT_EQ(panel.series[0].kind, drawn_as::law);
  EXPECT_EQ(panel.series[0].title, "law of the largest of 377 jackpots");
  EXPECT_EQ(panel.series[1].title, "the seeds' runs");
  EXPECT_NE(panel.x_label.find("100000 spins at 265.18 a jackpot"), std::string::npos);
  // The law's expected seeds add up to about all of them.
  double expected = 0;
  for (auto [x, y] : panel.series[0].points) expected += y;
  EXPECT_NEAR(expected, 1000, 5);
}

// The text chart is gnuplot's drawing: its goldens hold what gnuplot 5.4 draws.
bool has_gnuplot_5_4() {
  return std::system("gnuplot --version 2>/dev/null | grep -q '^gnuplot 5\\.4 '") == 0;
}

TEST(zelka_stats, text_charts_are_their_goldens_within_80_columns) {
  if (!has_gnuplot_5_4()) GTEST_SKIP() << "gnuplot 5.4 is not installed";
  struct chart_case {
    std::vector<std::string> args;
    const char* title;  // the chart's first line: the command that replays the run
    const char* golden;
  };
  const chart_case cases[] = {
      {{"run", "-s1", "-w1000", "--plot", "-"}, "zelka-stats run -s1 -w1000 -c95", "chart_run.txt"},
      // A normal-mode jackpot alone: the other modes' panels are drawn empty.
      {{"run", "-s1", "-w1", "--plot", "-"}, "zelka-stats run -s1 -w1 -c95", "chart_run_1.txt"},
      {{"seeds", "-n2000", "-c50", "--plot", "-"},
       "zelka-stats seeds -n2000 -c50",
       "chart_seeds.txt"},
      {{"audit", "--plot", "-"}, "zelka-stats audit -c95", "chart_audit.txt"},
  };
  for (const chart_case& c : cases) {
    temp_dir folder;
    testing::run_result result = run_zelka_stats(c.args, folder.path());
    ASSERT_EQ(result.status, 0) << result.err;
    // The report comes first; the chart starts with its title.
    std::size_t start = result.out.find(std::string("\n") + c.title + "\n");
    ASSERT_NE(start, std::string::npos) << c.title;
    std::string chart = result.out.substr(start + 1);
    EXPECT_EQ(chart, testing::golden_text(c.golden)) << c.golden;
    std::istringstream lines(chart);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_LT(line.size(), 80u) << c.golden << ": " << line;
    }
  }
}

TEST(zelka_stats, pictures_say_which_run_they_are_of) {
  if (std::system("command -v gnuplot >/dev/null 2>&1") != 0) GTEST_SKIP() << "no gnuplot";
  struct picture_case {
    std::vector<std::string> args;
    std::vector<const char*> labels;
  };
  const picture_case cases[] = {
      {{"run", "-s7", "-n50000", "-w100", "-c80", "--plot", "chart.svg"},
       {"zelka-stats run -s7 -n50000 -w100 -c80", "seed 7, up to 50000 spins or 100 jackpots",
        "shift rate 80 %"}},
      {{"run", "-s65543", "-n0", "-w3", "--plot", "chart.svg"},
       {"zelka-stats run -s7 -n0 -w3 -c95", "seed 7, up to 2^32 spins or 3 jackpots",
        "no jackpot won in"}},
      {{"seeds", "-w20", "--plot", "chart.png"}, {}},
  };
  for (const picture_case& c : cases) {
    temp_dir folder;
    testing::run_result result = run_zelka_stats(c.args, folder.path());
    ASSERT_EQ(result.status, 0) << result.err;
    std::string picture = testing::read_file(folder.path() + "/" + c.args.back());
    if (c.args.back().ends_with(".png")) {
      EXPECT_EQ(picture.substr(0, 8), "\x89PNG\r\n\x1a\n");
    }
    for (const char* label : c.labels) {
      EXPECT_NE(picture.find(label), std::string::npos) << label;
    }
  }
}

}  // namespace
}  // namespace zelka
