// zelka-stats run: its figures, its run against zelka's, its formats and its chart.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "stats/charts.h"
#include "stats/loop.h"
#include "stats/render.h"
#include "stats/run_figures.h"
#include "stats/run_report.h"
#include "test_support.h"

namespace zelka {
namespace {

using testing::has_gnuplot;
using testing::run_zelka;
using testing::run_zelka_stats;
using testing::temp_dir;

// The last streak ends with the list and not with a later jackpot, so finish must come after the
// last add and before any figure is read.
TEST(run_statistics, counts_streaks_of_high_mode_jackpots) {
  // Streaks: N H H | L H | N | N H, and a lone H first would start one too.
  const mode_name n = mode_name::normal, l = mode_name::low, h = mode_name::high;
  run_statistics figures;
  std::uint64_t number = 0;
  for (mode_name won_in : {n, h, h, l, h, n, n, h}) {
    // Braced initialisers are evaluated from left to right, so 10 + number already sees the raised
    // number: the hamari run from 11 for the first jackpot to 18 for the eighth.
    figures.add({++number, 10 + number, 0, won_in});
  }
  figures.finish();
  EXPECT_EQ(figures.streaks(), 4u);
  EXPECT_EQ(figures.longest_streak(), 3u);
  // The index is the streak's length, so place 0 is there and stays 0: one streak of length 1 (N),
  // two of length 2 (L H and N H), one of length 3 (N H H).
  const std::vector<std::uint64_t> expected{0, 1, 2, 1};
  EXPECT_EQ(figures.streak_counts(), expected);
  EXPECT_EQ(figures.mode(mode_name::high).jackpots, 4u);
  // The high jackpots are the 2nd, 3rd, 5th and 8th, hence 12, 13, 15 and 18 spins; the normal
  // ones are the 1st, 6th and 7th, the last with 17.
  EXPECT_EQ(figures.mode(mode_name::high).spins, 12u + 13 + 15 + 18);
  EXPECT_EQ(figures.mode(mode_name::normal).max_hamari, 17u);
  // The counts are indexed by hamari from 0 to the largest seen, 18, which makes 19 places.
  EXPECT_EQ(figures.pooled_hamari_counts().size(), 19u);
}

TEST(run_statistics, adds_up_stretches_begun_at_a_jackpot_not_won_in_high_mode) {
  // N H H | L H H H | N | N H: cut before each jackpot not won in high mode,
  // the stretches' figures added up are the run's.
  const mode_name n = mode_name::normal, l = mode_name::low, h = mode_name::high;
  const std::vector<mode_name> modes{n, h, h, l, h, h, h, n, n, h};
  const std::vector<std::uint64_t> hamari{5, 90, 7, 300, 1, 2, 2, 40, 6, 1000};
  auto figures_of = [&](std::size_t from, std::size_t to) {
    run_statistics figures;
    for (std::size_t i = from; i < to; ++i) figures.add({i + 1, hamari[i], 0, modes[i]});
    figures.finish();
    return figures;
  };
  const run_statistics whole = figures_of(0, modes.size());
  for (const std::vector<std::size_t>& cuts :
       {std::vector<std::size_t>{0, 3, 10}, {0, 7, 10}, {0, 3, 7, 8, 10}, {0, 8, 10}}) {
    run_statistics figures = figures_of(cuts[0], cuts[1]);
    for (std::size_t c = 1; c + 1 < cuts.size(); ++c) {
      figures.merge(figures_of(cuts[c], cuts[c + 1]));
    }
    EXPECT_EQ(figures.jackpots(), whole.jackpots());
    EXPECT_EQ(figures.streak_counts(), whole.streak_counts()) << cuts.size();
    for (mode_name m : {n, l, h}) {
      EXPECT_EQ(figures.mode(m).jackpots, whole.mode(m).jackpots);
      EXPECT_EQ(figures.mode(m).spins, whole.mode(m).spins);
      EXPECT_EQ(figures.mode(m).max_hamari, whole.mode(m).max_hamari);
      EXPECT_EQ(figures.mode(m).hamari_counts, whole.mode(m).hamari_counts);
    }
  }
  EXPECT_EQ(whole.streak_counts(), (std::vector<std::uint64_t>{0, 1, 1, 1, 1}));
}

// The jackpots zelka -m lists: each line's number, hamari and colour.
struct listed_jackpot {
  std::uint64_t number, hamari;
  std::string mode;
  // Compares number, hamari and mode, so that two whole lists can be compared with ==, order and
  // length included.
  bool operator==(const listed_jackpot&) const = default;
};

// Reads by fixed position: the number is in the first eight characters and the colour's escape
// sequence starts at 9. A line must therefore have at least nine characters, or substr throws.
std::vector<listed_jackpot> zelka_list(const std::string& out) {
  std::vector<listed_jackpot> list;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // "%8ld " then the hamari between a colour and a reset.
    std::string colour = line.substr(9, line.find('m', 9) - 8);
    // Any colour other than 33 and 31 counts as high, so a new colour in the listing would show up
    // here as a wrong mode and not as an error.
    std::string mode = colour == "\x1b[33m" ? "normal" : colour == "\x1b[31m" ? "low" : "high";
    // With "\x1b[33m" at 9 the m stands at 13, the colour is 13 - 8 = 5 characters long and the
    // hamari starts at 14. Up to five characters are read from there; stoull skips leading spaces
    // and stops at the first character that is no digit.
    std::size_t hamari_at = 9 + colour.size();
    list.push_back({std::stoull(line.substr(0, 8)), std::stoull(line.substr(hamari_at, 5)), mode});
  }
  return list;
}

// Gives the same form as zelka_list, so the mode words in the CSV must be those that zelka_list
// makes from colours. The spins column is checked in the header but not kept, as listed_jackpot
// has no place for it.
std::vector<listed_jackpot> stats_list(const std::string& csv) {
  std::vector<listed_jackpot> list;
  std::istringstream lines(testing::as_lf(csv));
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "jackpot,mode,hamari,spins");
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string number, mode, hamari;
    std::getline(fields, number, ',');
    std::getline(fields, mode, ',');
    std::getline(fields, hamari, ',');
    list.push_back({std::stoull(number), std::stoull(hamari), mode});
  }
  return list;
}

TEST(run_command, plays_the_jackpots_zelka_plays) {
  struct same_case {
    std::vector<std::string> options;  // for both programs
  };
  const same_case cases[] = {
      {{"-s5", "-w3000"}}, {{"-s65535", "-n200000", "-c40"}}, {{"-s7", "-w500", "-c0"}}};
  for (const same_case& c : cases) {
    temp_dir folder;
    std::vector<std::string> stats_args{"run"};
    stats_args.insert(stats_args.end(), c.options.begin(), c.options.end());
    stats_args.insert(stats_args.end(), {"--hamari", "h.csv"});
    ASSERT_EQ(run_zelka_stats(stats_args, folder.path()).status, 0);
    std::vector<std::string> zelka_args = c.options;
    zelka_args.push_back("-m");
    testing::run_result zelka = run_zelka(zelka_args, folder.path());
    ASSERT_EQ(zelka.status, 0);
    std::vector<listed_jackpot> expected = zelka_list(zelka.out);
    ASSERT_GT(expected.size(), 10u);
    EXPECT_TRUE(stats_list(testing::read_file(folder.path() + "/h.csv")) == expected)
        << c.options[0];
  }
}

// The caller has to ask for JSON in args. A failed run is only an EXPECT, since ASSERT can't be
// used in a function that returns a value; parse then throws if the output is not JSON, which also
// fails the test.
nlohmann::json stats_json(const std::vector<std::string>& args) {
  temp_dir folder;
  testing::run_result result = run_zelka_stats(args, folder.path());
  EXPECT_EQ(result.status, 0) << result.err;
  return nlohmann::json::parse(result.out);
}

TEST(run_report, its_summary_is_zelkas) {
  temp_dir folder;
  nlohmann::json report = stats_json({"run", "-s1", "-n30000000", "--format", "json"});
  testing::run_result zelka = run_zelka({"-s1", "-n30000000", "-b", "-p"}, folder.path());
  const nlohmann::json& summary = report["summary"];
  char mean[32];
  std::snprintf(mean, sizeof mean, "%7.2f", summary["spins_per_jackpot"].get<double>());
  const std::string expected = testing::to_cp932(
      "\n　総回転数：30000000\n大当り回数：" + summary["jackpots"].dump() + "\n平均はまり：" +
      mean + "\n最大はまり：" + summary["max_hamari"].dump() + "\n");
  EXPECT_TRUE(testing::as_lf(zelka.out).ends_with(expected)) << summary.dump();
  EXPECT_EQ(report["meta"]["options"]["seed"], 1);
}

TEST(render, every_format_carries_every_figure_of_a_run) {
  const std::vector<std::string> run{"run", "-s3", "-w20000", "--at", "100,7000"};
  auto with = [&](const char* format) {
    std::vector<std::string> args = run;
    args.insert(args.end(), {"--format", format});
    return args;
  };
  nlohmann::json json = stats_json(with("json"));
  for (const char* section : {"meta", "summary", "modes", "percentiles", "survival", "streaks",
                              "streak_lengths", "fit", "largest"}) {
    EXPECT_TRUE(json.contains(section)) << section;
  }
  // The standard points and the user's, in order.
  std::vector<std::uint64_t> at;
  for (const auto& row : json["survival"]) at.push_back(row["at_least"]);
  EXPECT_EQ(at, (std::vector<std::uint64_t>{100, 250, 500, 1000, 2000, 3000, 5000, 7000}));

  // Every figure of the JSON is one row of the CSV.
  temp_dir folder;
  std::string csv = testing::as_lf(run_zelka_stats(with("csv"), folder.path()).out);
  std::size_t figures = 0;
  for (const auto& [section, value] : json.items()) {
    if (section == "meta") continue;
    if (value.is_object()) figures += value.size();
    if (value.is_array()) {
      for (const auto& row : value) {
        for (const auto& [column, field] : row.items()) figures += !field.is_string();
      }
    }
  }
  std::size_t rows = 0;
  std::istringstream lines(csv);
  for (std::string line; std::getline(lines, line);) {
    rows += !line.starts_with("meta,") && !line.starts_with("options,") &&
            !line.starts_with("section,");
  }
  EXPECT_EQ(rows, figures);
  EXPECT_NE(csv.find("summary,,jackpots,20000\n"), std::string::npos);
}

TEST(run_chart, draws_its_curves_and_labels) {
  if (!has_gnuplot()) GTEST_SKIP() << "gnuplot is not installed";
  temp_dir folder;
  testing::run_result result =
      run_zelka_stats({"run", "-s1", "-w5000", "--plot", "chart.svg"}, folder.path());
  ASSERT_EQ(result.status, 0) << result.err;
  std::string svg = testing::read_file(folder.path() + "/chart.svg");
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_GT(svg.find("</svg>"), svg.size() - 20);
  for (const char* label : {"hamari in normal mode", "hamari in low mode", "hamari in high mode",
                            "exact law", "this run", "P(hamari >= N)"}) {
    EXPECT_NE(svg.find(label), std::string::npos) << label;
  }
  std::size_t paths = 0;
  for (std::size_t at = svg.find("<path"); at != std::string::npos;
       at = svg.find("<path", at + 1)) {
    ++paths;
  }
  EXPECT_GT(paths, 20u);
}

// Ten known jackpots: the figures a report makes of them, each counted by hand.
TEST(run_report, counts_ten_known_jackpots_as_by_hand) {
  struct known {
    std::uint64_t hamari;
    mode_name won_in;
  };
  // Streaks: [n h h] [l] [n h] [n] [n h] [l]: the last a lone low jackpot.
  const known jackpots[] = {{120, mode_name::normal}, {30, mode_name::high},
                            {250, mode_name::high},   {900, mode_name::low},
                            {249, mode_name::normal}, {12, mode_name::high},
                            {500, mode_name::normal}, {251, mode_name::normal},
                            {7, mode_name::high},     {2000, mode_name::low}};
  run_statistics figures;
  std::uint64_t spins = 0, number = 0, largest = 0;
  for (const known& k : jackpots) {
    spins += k.hamari;
    largest = std::max(largest, k.hamari);
    figures.add({++number, k.hamari, spins, k.won_in});
  }
  figures.finish();
  // -n0: 2^32 spins
  const stats_meta meta{.command = stats_command::run, .machine = {.spin_limit = 0}, .seed = 1};
  const nlohmann::ordered_json report =
      stats_json(run_report(meta, {spins, number, 0, largest}, figures, {250, 500, 2000}));
  EXPECT_EQ(report["meta"]["options"]["spins"], std::uint64_t{1} << 32);
  // Sorted: 7 12 30 120 249 250 251 500 900 2000. Nearest rank: p50 is the
  // 5th, p90 the 9th, p99 and p99.9 the 10th.
  const nlohmann::ordered_json& all = report["percentiles"][6];
  ASSERT_EQ(all["mode"], "all");
  ASSERT_EQ(all["source"], "run");
  EXPECT_EQ(all["p50"], 249);
  EXPECT_EQ(all["p90"], 900);
  EXPECT_EQ(all["p99"], 2000);
  EXPECT_EQ(all["max"], 2000);
  // A hamari of exactly N counts at N.
  EXPECT_EQ(report["survival"][0]["jackpots"], 5);  // 250 251 500 900 2000
  EXPECT_EQ(report["survival"][1]["jackpots"], 3);
  EXPECT_EQ(report["survival"][2]["jackpots"], 1);
  EXPECT_EQ(report["streaks"]["count"], 6);
  EXPECT_EQ(report["streak_lengths"][0]["streaks"], 3);  // the last lone low one too
  EXPECT_EQ(report["streak_lengths"][1]["streaks"], 2);
  EXPECT_EQ(report["streak_lengths"][2]["streaks"], 1);
  // The median of ten lies between the 2nd and the 9th (1 - 22/1024 of the
  // time); the 90th percentile above the 7th, with no upper bound from ten.
  const nlohmann::ordered_json& median = report["percentile_intervals"][12];
  ASSERT_EQ(median["mode"], "all");
  ASSERT_EQ(median["percentile"], "p50");
  EXPECT_EQ(median["run"], 249);
  EXPECT_EQ(median["low_rank"], 2);
  EXPECT_EQ(median["lower"], 12);
  EXPECT_EQ(median["high_rank"], 9);
  EXPECT_EQ(median["upper"], 900);
  // That coverage is for independent draws of one law: all jackpots' hamari
  // follow the mode chain, and their rows claim none.
  EXPECT_TRUE(median["coverage"].is_null());
  EXPECT_FALSE(report["percentile_intervals"][0]["coverage"].is_null());
  const nlohmann::ordered_json& ninetieth = report["percentile_intervals"][13];
  EXPECT_EQ(ninetieth["low_rank"], 7);
  EXPECT_EQ(ninetieth["lower"], 251);
  EXPECT_TRUE(ninetieth["upper"].is_null());
  // Normal mode: 120 249 500 251, mean 280, sd sqrt(246 * 247) over sqrt(4).
  const nlohmann::ordered_json& normal = report["mean_intervals"][0];
  ASSERT_EQ(normal["mode"], "normal");
  const double half = 1.959963984540054 * std::sqrt(246.0 * 247.0) / 2;
  EXPECT_DOUBLE_EQ(normal["mean_hamari"].get<double>(), 280.0);
  EXPECT_NEAR(normal["mean_low_95"].get<double>(), 280 - half, 1e-9);
  EXPECT_NEAR(normal["mean_high_95"].get<double>(), 280 + half, 1e-9);
  const nlohmann::ordered_json& pooled = report["mean_intervals"][3];
  ASSERT_EQ(pooled["mode"], "all");
  EXPECT_EQ(pooled["jackpots"], 10);
  EXPECT_DOUBLE_EQ(pooled["mean_hamari"].get<double>(), 431.9);
  // Four jackpots of ten, 1120 spins of 4319, in normal mode.
  const nlohmann::ordered_json& shares = report["share_intervals"][0];
  ASSERT_EQ(shares["mode"], "normal");
  EXPECT_DOUBLE_EQ(shares["jackpot_share"].get<double>(), 0.4);
  EXPECT_LT(shares["share_low_95"].get<double>(), 0.4);
  EXPECT_GT(shares["share_high_95"].get<double>(), 0.4);
  EXPECT_DOUBLE_EQ(shares["spin_share"].get<double>(), 1120.0 / 4319);
  EXPECT_LT(shares["spin_share_low_95"].get<double>(), 1120.0 / 4319);
  EXPECT_GT(shares["spin_share_high_95"].get<double>(), 1120.0 / 4319);
}

TEST(run_command, a_run_that_laps_the_loop_is_reported_on_its_distinct_jackpots) {
  temp_dir folder;
  const std::optional<machine_loop> loop = find_loop(9500, 0, 4);
  ASSERT_TRUE(loop);
  const std::optional<std::uint64_t> joined = jackpots_before_loop(*loop, 1, 9500);
  ASSERT_TRUE(joined);
  testing::run_result result =
      run_zelka_stats({"run", "-s1", "-n0", "--format", "json"}, folder.path());
  ASSERT_EQ(result.status, 0) << result.err;
  const nlohmann::json report = nlohmann::json::parse(result.out);
  const std::uint64_t distinct = *joined + loop->plays.size();
  EXPECT_EQ(report["laps"]["distinct_jackpots"], distinct);
  EXPECT_EQ(report["laps"]["loop_jackpots"], loop->plays.size());
  const std::uint64_t jackpots = report["summary"]["jackpots"];
  EXPECT_EQ(report["laps"]["repeated_jackpots"], jackpots - distinct);
  EXPECT_GT(report["laps"]["laps"].get<double>(), 2.0);
  std::uint64_t by_mode = 0;
  for (const auto& row : report["modes"]) by_mode += row["jackpots"].get<std::uint64_t>();
  EXPECT_EQ(by_mode, distinct);
  EXPECT_EQ(report["largest"]["jackpots"], distinct);
  EXPECT_EQ(report["mean_intervals"][3]["jackpots"], distinct);
  EXPECT_EQ(report["percentile_intervals"][12]["jackpots"], distinct);
  // A run shorter than the loop is reported whole.
  testing::run_result short_run =
      run_zelka_stats({"run", "-s1", "-n100000", "--format", "json"}, folder.path());
  ASSERT_EQ(short_run.status, 0) << short_run.err;
  EXPECT_FALSE(nlohmann::json::parse(short_run.out).contains("laps"));
}

TEST(run_report, a_mode_without_jackpots_has_no_figures_and_a_vanishing_chance_reads_so) {
  run_statistics figures;
  figures.add({1, 146, 146, mode_name::normal});
  figures.finish();
  const stats_meta meta{.command = stats_command::run, .seed = 1};
  stats_document document = run_report(meta, {146, 1, 0, 146}, figures, {250});
  const nlohmann::ordered_json report = stats_json(document);
  for (const char* key : {"p50", "p90", "p99", "p99_9", "max"}) {
    EXPECT_TRUE(report["percentiles"][2][key].is_null()) << key;  // low, run
    EXPECT_EQ(report["percentiles"][0][key], 146) << key;         // normal, run
  }
  EXPECT_NE(render(document, stats_format::csv).find("percentiles,low run,p50,\n"),
            std::string::npos);
  // Nor any interval of one: a share of 0 of one jackpot has its interval.
  for (const char* key : {"mean_hamari", "mean_low_95", "mean_high_95"}) {
    EXPECT_TRUE(report["mean_intervals"][1][key].is_null()) << key;
  }
  // One hamari of 146 in normal mode: its mean, and no interval from one draw.
  EXPECT_EQ(report["mean_intervals"][0]["mean_hamari"], 146.0);
  EXPECT_TRUE(report["mean_intervals"][0]["mean_low_95"].is_null());
  EXPECT_TRUE(report["mean_intervals"][0]["mean_high_95"].is_null());
  const nlohmann::ordered_json& low = report["share_intervals"][1];
  EXPECT_EQ(low["jackpot_share"], 0.0);
  EXPECT_GT(low["share_high_95"].get<double>(), 0.9);
  EXPECT_EQ(low["spin_share_low_95"], 0.0);
  for (const char* key : {"run", "lower", "upper", "low_rank", "high_rank", "coverage"}) {
    EXPECT_TRUE(report["percentile_intervals"][4][key].is_null()) << key;  // low p50
  }
  const std::string csv = render(document, stats_format::csv);
  EXPECT_NE(csv.find("mean_intervals,low,mean_low_95,\n"), std::string::npos);
  EXPECT_NE(csv.find("percentile_intervals,low p50,lower,\n"), std::string::npos);
  // A chance below the smallest double was computed as 0: no format says 0.
  document.find("fit")->at(0, "p_value") = 0.0;
  document.find("largest")->at(0, "p_at_least_observed") = 1e-310;
  const std::string text = render(document, stats_format::text);
  EXPECT_NE(text.find("  normal     1      0.0000    0  < 1e-300\n"), std::string::npos) << text;
  EXPECT_NE(text.find("P(largest >= observed)  < 1e-300\n"), std::string::npos) << text;
  const std::string vanishing = render(document, stats_format::csv);
  EXPECT_NE(vanishing.find("\nfit,normal,p_value,< 1e-300\n"), std::string::npos) << vanishing;
  EXPECT_NE(vanishing.find("\nlargest,,p_at_least_observed,< 1e-300\n"), std::string::npos)
      << vanishing;
  const nlohmann::json json = nlohmann::json::parse(render(document, stats_format::json));
  EXPECT_EQ(json["fit"][0]["p_value"], "< 1e-300");
  EXPECT_EQ(json["largest"]["p_at_least_observed"], "< 1e-300");
  // A chance that is small but a double stays a number; 0 elsewhere stays 0.
  EXPECT_EQ(json["fit"][1]["p_value"], report["fit"][1]["p_value"]);
  EXPECT_EQ(json["fit"][0]["chi_square"], 0.0);
  // The low mode's p50 row of the intervals: its count, then - for every figure.
  const std::size_t row = text.find("\n  low     p50  ");
  ASSERT_NE(row, std::string::npos) << text;
  std::istringstream cells(text.substr(row + 1, text.find('\n', row + 1) - row - 1));
  std::vector<std::string> words{std::istream_iterator<std::string>(cells), {}};
  const std::vector<std::string> expected{"low", "p50", "0", "-", "-", "-", "-", "-", "-"};
  EXPECT_EQ(words, expected);
}

// Which figures a run has changes no section's columns: a run without a
// jackpot lists the columns of any other, in the same order.
TEST(run_report, every_run_has_the_same_sections_and_columns) {
  run_statistics none, one;
  none.finish();
  one.add({1, 146, 146, mode_name::normal});
  one.finish();
  const stats_meta meta{.command = stats_command::run, .seed = 1};
  const stats_document without = run_report(meta, {100, 0, 0, 0}, none, {250});
  const stats_document with = run_report(meta, {146, 1, 0, 146}, one, {250});
  ASSERT_EQ(without.sections.size(), with.sections.size());
  for (std::size_t i = 0; i < with.sections.size(); ++i) {
    const stats_section& a = without.sections[i];
    const stats_section& b = with.sections[i];
    EXPECT_EQ(a.key(), b.key());
    ASSERT_EQ(a.columns().size(), b.columns().size()) << b.key();
    for (std::size_t c = 0; c < a.columns().size(); ++c) {
      EXPECT_EQ(a.columns()[c].key, b.columns()[c].key) << b.key();
    }
  }
  const nlohmann::ordered_json survival = stats_json(without)["survival"][0];
  std::vector<std::string> keys;
  for (const auto& [key, value] : survival.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"at_least", "jackpots", "share", "low_95", "high_95",
                                            "exact"}));
}

}  // namespace
}  // namespace zelka

namespace zelka {
namespace {

// Figures that do not exist are none ("-", empty, null), never 0 or 1; a
// figure is written at double precision.
TEST(run_report, says_none_where_a_figure_does_not_exist) {
  // No jackpot in 100 spins: no mode has a share of none.
  const nlohmann::json empty = stats_json({"run", "-s1", "-n100", "--format", "json"});
  for (const auto& row : empty["modes"]) {
    EXPECT_TRUE(row["jackpot_share"].is_null()) << row.dump();
    EXPECT_TRUE(row["spin_share"].is_null()) << row.dump();
  }
  // Ten jackpots leave every mode too few for two bins: no degree of
  // freedom, no p-value.
  const nlohmann::json few = stats_json({"run", "-s1", "-w10", "--format", "json"});
  for (const auto& row : few["fit"]) {
    EXPECT_EQ(row["degrees_of_freedom"], 0) << row.dump();
    EXPECT_TRUE(row["p_value"].is_null()) << row.dump();
  }
  // zelka's average of a long run, in full: the spins over the jackpots.
  const nlohmann::json run = stats_json({"run", "-s1", "-n2000000", "--format", "json"});
  const nlohmann::json& summary = run["summary"];
  EXPECT_EQ(summary["spins_per_jackpot"].get<double>(),
            summary["spins"].get<double>() / summary["jackpots"].get<double>());
  // At shift rate 0 no normal-mode jackpot draws the lottery: no share.
  const nlohmann::json audit = stats_json({"audit", "-c0", "--lags", "2", "--format", "json"});
  const nlohmann::json& normal = audit["lottery"][0];
  ASSERT_EQ(normal["mode"], "normal");
  EXPECT_TRUE(normal["r0"].is_null()) << normal.dump();
  EXPECT_TRUE(normal["p_value"].is_null()) << normal.dump();
}

}  // namespace
}  // namespace zelka
