// zelka-stats seeds: each seed's row against zelka's summary, the spread and
// the tables of seeds, the formats, charts and errors of seeds and audit.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "stats/charts.h"
#include "stats/loop.h"
#include "stats/render.h"
#include "stats/report_rows.h"
#include "stats/run_figures.h"
#include "stats/seed_sweep.h"
#include "stats/seeds_report.h"
#include "stats/trajectory.h"
#include "stats/work_sharing.h"
#include "test_support.h"

namespace zelka {
namespace {

using testing::has_gnuplot;
using testing::run_zelka;
using testing::run_zelka_stats;
using testing::temp_dir;

// The CSV rows of zelka-stats seeds, by seed.
std::map<std::string, std::string> rows_by_seed(const std::string& csv) {
  std::map<std::string, std::string> rows;
  std::istringstream lines(csv);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "seed,spins,jackpots,spins_per_jackpot,max_hamari");
  while (std::getline(lines, line)) rows[line.substr(0, line.find(','))] = line;
  return rows;
}

// zelka -b's summary as a row: "spins,jackpots,mean,largest", the mean empty
// where zelka shows dashes.
std::string summary_row(const std::string& out) {
  std::string utf8_out;
  // Collects the figure of every line long enough to hold one, and keeps the last four: spins,
  // jackpots, mean and largest, in the order of the CSV's columns after the seed.
  std::vector<std::string> figures;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // Each summary line: a CP932 label of six characters (12 bytes), the figure.
    if (line.size() <= 12) continue;
    // Labels are cut by bytes, not characters: each of the six takes two bytes in CP932, so the
    // figure and its padding start at byte 12.
    std::string figure = line.substr(12);
    figure.erase(0, figure.find_first_not_of(' '));
    figures.push_back(figure == "---" ? "" : figure);
  }
  EXPECT_GE(figures.size(), 4u);
  // Longer lines printed before the summary may have been collected as well; the summary comes
  // last, so counting from the end drops them.
  figures.erase(figures.begin(), figures.end() - 4);
  return figures[0] + "," + figures[1] + "," + figures[2] + "," + figures[3];
}

TEST(seeds_command, each_seeds_row_is_zelkas_summary) {
  struct options_case {
    std::vector<std::string> options;  // for both programs
    std::vector<const char*> seeds = {"0", "1", "255", "4096", "31337", "40000", "65535"};
    // -wJ -nN where each limit comes first for many seeds, among them the
    // seeds checked.
    bool limits_split = false;
  };
  // -n0 plays every seed through the shared trajectory, the others in full.
  const options_case cases[] = {
      {{"-n3000"}},
      {{"-n2000", "-c30"}},
      {{"-w9", "-c100"}},
      {{"-n5"}},
      {{"-n0"}, {"0", "255", "40000", "65535"}},
      // Through the trajectory to a jackpot limit past the loop's end.
      {{"-w10000000"}, {"1", "40000", "65535"}},
      {{"-w10000000", "-n2652500000"}, {"1", "65535"}},
      // Both limits, each the first for some seeds: played
      // in full, and through the trajectory.
      {{"-w20", "-n5000"}, {"0", "1", "255", "4096", "31337", "40000", "65535"}, true},
      {{"-w1500000", "-n398000000"}, {"0", "1", "255", "31337", "65535"}, true}};
  for (const options_case& c : cases) {
    temp_dir folder;
    std::vector<std::string> args{"seeds", "--format", "csv"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    testing::run_result sweep = run_zelka_stats(args, folder.path());
    ASSERT_EQ(sweep.status, 0) << sweep.err;
    std::map<std::string, std::string> rows = rows_by_seed(testing::as_lf(sweep.out));
    EXPECT_EQ(rows.size(), 65536u);
    if (c.limits_split) {
      const std::string jackpots = c.options[0].substr(2);
      const std::string spins = c.options[1].substr(2);
      std::size_t at_jackpots = 0, at_spins = 0;
      for (const auto& [seed, row] : rows) {
        std::istringstream fields(row);
        std::string field[3];
        for (std::string& f : field) std::getline(fields, f, ',');
        at_jackpots += field[2] == jackpots && field[1] != spins;
        at_spins += field[1] == spins;
      }
      EXPECT_GT(at_jackpots, 1000u) << c.options[0];
      EXPECT_GT(at_spins, 1000u) << c.options[0];
    }
    for (const char* seed : c.seeds) {
      std::vector<std::string> zelka_args{std::string("-s") + seed, "-b", "-p"};
      zelka_args.insert(zelka_args.end(), c.options.begin(), c.options.end());
      testing::run_result zelka = run_zelka(zelka_args, folder.path());
      ASSERT_EQ(zelka.status, 0);
      EXPECT_EQ(rows[seed], std::string(seed) + "," + summary_row(testing::as_lf(zelka.out)))
          << c.options[0];
    }
  }
}

// Work short of memory on any thread reaches the caller, which can fall back,
// instead of ending the process; the other threads stop taking items.
TEST(share_work, pages_made_ahead_keep_what_they_hold) {
  // Room made ahead on four threads, written, then made again from an odd
  // place to an odd end: what was written stays, and the rest can be written.
  std::vector<std::uint32_t> array;
  reserve_for_threads(array, 3 << 20, 2 << 20, 4);
  ASSERT_GE(array.capacity(), std::size_t{3} << 20);
  for (std::uint32_t i = 0; i < 1000000; ++i) array.push_back(i * 2654435761u);
  populate_shared(reinterpret_cast<std::byte*>(array.data()) + 3, array.capacity() * 4 - 7, 4);
  for (std::uint32_t i = 0; i < 1000000; ++i) ASSERT_EQ(array[i], i * 2654435761u) << i;
  array.resize(array.capacity(), 7);
  EXPECT_EQ(array.back(), 7u);
}

// Work short of memory on any thread reaches the caller, which can fall back,
// instead of ending the process; the other threads stop taking items.
TEST(share_work, a_failure_on_any_thread_is_thrown_on_the_callers) {
  // With one thread and with four, the exception must arrive with its own type.
  for (int threads : {1, 4}) {
    std::atomic<int> calls{0};
    EXPECT_THROW(share_work(1000, threads,
                            [&](std::uint64_t) {
                              // Counted before the throw, and atomic because several threads may
                              // be here at once.
                              calls.fetch_add(1);
                              throw std::bad_alloc();
                            }),
                 std::bad_alloc);
    // Every item fails, so a thread that went on after its failure would be counted twice. Fewer
    // calls than threads are fine: a thread may learn of the failure before it takes an item.
    EXPECT_LE(calls.load(), threads);
  }
}

TEST(seeds_report, spreads_and_orders_the_seeds) {
  // Seed 0 wins nothing; 1 and 3 tie on the mean.
  const std::vector<counters> runs{
      {100, 0, 100, 0}, {100, 4, 0, 40}, {100, 2, 0, 60}, {100, 4, 0, 30}, {100, 5, 0, 35}};
  const nlohmann::ordered_json report =
      stats_json(seeds_report({.command = stats_command::seeds}, runs));
  EXPECT_EQ(report["seeds"]["seeds_without_jackpot"], 1);
  EXPECT_EQ(report["seeds"]["jackpots"], 15);
  struct spread_case {
    int row;
    const char* key;
    double expected;
  };
  // Nearest rank: the smallest figure with at least that share at or below it.
  const spread_case spread[] = {{0, "min", 0},  {0, "p50", 4},  {0, "max", 5},  {0, "mean", 3},
                                {1, "p10", 20}, {1, "p50", 25}, {1, "p90", 50}, {1, "mean", 30},
                                {2, "p1", 0},   {2, "p99", 60}, {2, "mean", 33}};
  for (const spread_case& s : spread) {
    EXPECT_DOUBLE_EQ(report["spread"][s.row][s.key].get<double>(), s.expected)
        << s.row << " " << s.key;
  }
  auto seeds_of = [&](const char* table) {
    std::vector<int> seeds;
    for (const auto& row : report[table]) seeds.push_back(row["seed"]);
    return seeds;
  };
  EXPECT_EQ(seeds_of("highest_spins_per_jackpot"), (std::vector<int>{2, 1, 3, 4}));
  EXPECT_EQ(seeds_of("lowest_spins_per_jackpot"), (std::vector<int>{4, 1, 3, 2}));
  EXPECT_EQ(seeds_of("largest_largest"), (std::vector<int>{2, 1, 4, 3, 0}));
  EXPECT_EQ(seeds_of("smallest_largest"), (std::vector<int>{0, 3, 4, 1, 2}));
  EXPECT_EQ(report["lowest_spins_per_jackpot"][0]["spins_per_jackpot"], 20.0);
  EXPECT_EQ(report["largest_largest"][4]["spins_per_jackpot"], nullptr);
}

TEST(seeds_report, spreads_figures_that_differ_in_every_part_of_their_bits) {
  // Figures of every size, from a few to near 2^64, and means as close as
  // one part in a billion: the percentiles are the sorted figures' nearest
  // ranks, and the mean is summed in their order.
  std::mt19937_64 random(27);
  std::vector<counters> runs(3000);
  for (counters& run : runs) {
    run.jackpots = 1 + (random() >> (random() % 64));
    run.spins = run.jackpots * 300 + random() % 1000;
    run.max_hamari = random() >> (random() % 64);
  }
  const nlohmann::ordered_json report =
      stats_json(seeds_report({.command = stats_command::seeds}, runs));
  auto expect_spread = [&](int row, double (*figure)(const counters&)) {
    std::vector<double> values;
    for (const counters& run : runs) values.push_back(figure(run));
    std::sort(values.begin(), values.end());
    const std::pair<const char*, double> ranks[] = {{"min", 0},   {"p1", 0.01}, {"p10", 0.1},
                                                    {"p50", 0.5}, {"p90", 0.9}, {"p99", 0.99},
                                                    {"max", 1}};
    for (const auto& [key, q] : ranks) {
      EXPECT_DOUBLE_EQ(report["spread"][row][key].get<double>(), rank_percentile(values, q))
          << row << " " << key;
    }
    double sum = 0;
    for (double v : values) sum += v;
    EXPECT_DOUBLE_EQ(report["spread"][row]["mean"].get<double>(),
                     sum / static_cast<double>(values.size()))
        << row;
  };
  expect_spread(0, [](const counters& run) { return static_cast<double>(run.jackpots); });
  expect_spread(1, [](const counters& run) { return spins_per_jackpot(run); });
  expect_spread(2, [](const counters& run) { return static_cast<double>(run.max_hamari); });
}

TEST(seeds_report, reads_in_json) {
  temp_dir folder;
  testing::run_result result =
      run_zelka_stats({"seeds", "-n500", "--format", "json"}, folder.path());
  ASSERT_EQ(result.status, 0) << result.err;
  nlohmann::json report = nlohmann::json::parse(result.out);
  EXPECT_EQ(report["meta"]["options"]["spins"], 500);
  EXPECT_EQ(report["seeds"]["spins"], 500u * 65536);
  EXPECT_EQ(report["highest_spins_per_jackpot"].size(), 10u);
}

TEST(audit_report, reads_in_csv_and_text) {
  temp_dir folder;
  testing::run_result audit = run_zelka_stats({"audit", "--format", "csv"}, folder.path());
  ASSERT_EQ(audit.status, 0) << audit.err;
  const std::string audit_csv = testing::as_lf(audit.out);
  EXPECT_TRUE(audit_csv.starts_with("section,row,column,value\n"));
  EXPECT_NE(audit_csv.find("\ngaps,low,gaps,1966080\n"), std::string::npos);
  testing::run_result text = run_zelka_stats({"audit"}, folder.path());
  ASSERT_EQ(text.status, 0) << text.err;
  for (const char* figure : {"0.3448", "0.1638", "0.4914", "265.18"}) {
    EXPECT_NE(text.out.find(figure), std::string::npos) << figure;
  }
}

TEST(seeds_and_audit_charts, are_drawn) {
  if (!has_gnuplot()) GTEST_SKIP() << "gnuplot is not installed";
  struct chart_case {
    std::vector<std::string> args;
    std::vector<const char*> labels;
  };
  const chart_case cases[] = {
      {{"seeds", "-n20000", "--plot", "chart.svg"}, {"largest hamari of the runs", "seeds per"}},
      {{"audit", "--plot", "chart.svg"},
       {"gaps in normal mode", "gaps in low mode", "gaps in high mode", "geometric law",
        "relative deviation"}},
  };
  for (const chart_case& c : cases) {
    temp_dir folder;
    testing::run_result result = run_zelka_stats(c.args, folder.path());
    ASSERT_EQ(result.status, 0) << result.err;
    std::string svg = testing::read_file(folder.path() + "/chart.svg");
    EXPECT_GT(svg.find("</svg>"), svg.size() - 20);
    for (const char* label : c.labels) EXPECT_NE(svg.find(label), std::string::npos) << label;
  }
}

TEST(seed_table, rounds_the_mean_to_single_precision_as_zelka_does) {
  // 49401 / 200 = 247.005: 247.00 in double, 247.01 once rounded to a float,
  // which is what zelka -t prints.
  const std::vector<counters> runs = {{49401, 200, 0, 900}};
  EXPECT_EQ(seed_table(runs),
            "seed,spins,jackpots,spins_per_jackpot,max_hamari\n0,49401,200,247.01,900\n");
}

TEST(seeds, a_jackpot_limit_that_is_a_seeds_jackpots_ends_at_the_last_jackpots_spin) {
  for (std::uint16_t seed : {std::uint16_t{3}, std::uint16_t{40000}}) {
    // This run ends on its spin limit, usually some spins after its last jackpot; run.hamari holds
    // those spins.
    const counters run = play_seed(seed, {.spin_limit = 5000000});
    const auto jackpots = static_cast<std::uint32_t>(run.jackpots);
    // The spin limit is as large as it can be set without being 0, so the jackpot limit is what
    // ends the run.
    const machine_limits limits{.spin_limit = 0xFFFFFFFF, .jackpot_limit = jackpots};
    const counters limited = play_seed(seed, limits);
    EXPECT_EQ(limited.jackpots, run.jackpots) << seed;
    // With 120 spins since the last jackpot, the limited run has to end at 5000000 - 120 = 4999880
    // spins. Going on to the old end would leave the jackpots right and the spins wrong.
    EXPECT_EQ(limited.spins, run.spins - run.hamari) << seed;
    const std::optional<shared_trajectory> trajectory = shared_trajectory::record(9500, 4);
    ASSERT_TRUE(trajectory);
    // The shared trajectory is a second way to play a seed, and must stop at the same spin as
    // playing it in full.
    const counters through = trajectory->play_seed(seed, limits);
    EXPECT_EQ(through.spins, run.spins - run.hamari) << seed;
    EXPECT_EQ(through.jackpots, run.jackpots) << seed;
  }
}

TEST(seeds_report, says_how_the_windows_cover_the_loop) {
  temp_dir folder;
  testing::run_result result =
      run_zelka_stats({"seeds", "-n3000", "--format", "json"}, folder.path());
  ASSERT_EQ(result.status, 0) << result.err;
  const nlohmann::json report = nlohmann::json::parse(result.out);
  const nlohmann::json& windows = report["windows"];
  // Played here jackpot by jackpot: each seed's plays on the loop marked.
  const std::optional<machine_loop> loop = find_loop(9500, 0, 4);
  ASSERT_TRUE(loop);
  const loop_joins joins = join_loop(*loop, 9500, 4);
  const std::vector<counters> runs = sweep_seeds({.spin_limit = 3000}, 4);
  std::vector<bool> covered(loop->plays.size(), false);
  std::uint64_t on_loop = 0, before = 0;
  for (std::uint32_t seed = 0; seed < seed_count; ++seed) {
    const std::uint64_t after = joins.joined_after[seed].value();
    const std::uint64_t jackpots = runs[seed].jackpots;
    before += std::min(after, jackpots);
    for (std::uint64_t j = after; j < jackpots; ++j) {
      covered[(joins.joined_at[seed] + (j - after)) % covered.size()] = true;
      ++on_loop;
    }
  }
  EXPECT_EQ(windows["loop_jackpots"], loop->plays.size());
  EXPECT_EQ(windows["jackpots_on_loop"], on_loop);
  EXPECT_EQ(windows["jackpots_before_joining"], before);
  EXPECT_EQ(windows["distinct_on_loop"],
            static_cast<std::uint64_t>(std::count(covered.begin(), covered.end(), true)));
}

}  // namespace
}  // namespace zelka
