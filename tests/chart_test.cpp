// zelka-stats' charts: the text chart of each command against its golden, the
// title that says which run a chart is of, and the empty panels of a short run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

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
    ASSERT_TRUE(law.line);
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
