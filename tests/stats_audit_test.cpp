// zelka-stats audit: the walk of the generator's cycle against a slow walk,
// its stretches joined, the whole cycle's exact counts, the chain it implies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "random_source.h"
#include "scan/dispatch.h"
#include "simulation.h"
#include "slow_walks.h"
#include "stats/audit.h"
#include "stats/audit_fit.h"
#include "stats/audit_report.h"
#include "stats/charts.h"
#include "stats/inference.h"
#include "stats/lattice.h"
#include "stats/law.h"
#include "stats/plot.h"
#include "stats/render.h"
#include "test_support.h"

namespace zelka {
namespace {

void expect_same(const mode_tally& got, const mode_tally& expected, const std::string& what) {
  EXPECT_EQ(got.spins, expected.spins) << what;
  EXPECT_EQ(got.wins, expected.wins) << what;
  EXPECT_EQ(got.lead, expected.lead) << what;
  EXPECT_EQ(got.tail, expected.tail) << what;
  EXPECT_EQ(got.gap_counts, expected.gap_counts) << what;
  EXPECT_EQ(got.u_below, expected.u_below) << what;
  EXPECT_EQ(got.lottery, expected.lottery) << what;
}

struct range_case {
  std::uint32_t state;
  std::uint64_t steps;
  std::int16_t shift_rate;
};
// Long stretches, and short ones where a mode has one win or none.
const range_case ranges[] = {{0, 3'000'000, 9500}, {0xDEADBEEF, 2'000'000, 4000},
                             {12345, 700, 0},      {0xFFFFFFFF, 40, 10000},
                             {777, 1, 9500},       {0x80000000, 0, 9500}};
const mode* const modes[] = {&normal_mode, &low_mode, &high_mode};

// Every scan variant this CPU runs, not only the one dispatch picks.
std::vector<const scan::scan_variant*> variants_here() {
  std::vector<const scan::scan_variant*> here;
  for (const scan::scan_variant* variant : scan_variants()) {
    if (runs_here(*variant)) here.push_back(variant);
  }
  return here;
}

TEST(cycle_audit, every_scan_variant_walks_a_stretch_as_the_walk_value_by_value_does) {
  // The stretches of the table, and some after a lead that is no whole
  // number of blocks, or ending inside a block or just after a chunk's.
  std::vector<std::pair<range_case, std::uint64_t>> cases;
  for (const range_case& r : ranges) cases.push_back({r, 0});
  cases.push_back({{0xBADC0DE, 1'000'001, 9500}, 3000});
  cases.push_back({{42, 4096 * 3 + 5, 2500}, 63});
  cases.push_back({{0x7FFFFFFF, 4096, 9500}, 4096 * 2 - 1});
  for (const auto& [r, lead] : cases) {
    const cycle_tally expected = tally_range(jump_of(lead).apply(r.state), r.steps, r.shift_rate);
    for (const scan::scan_variant* variant : variants_here()) {
      const std::string what = std::string(variant->name) + " " + std::to_string(r.state) + "+" +
                               std::to_string(lead) + "+" + std::to_string(r.steps);
      const stretch_audit walked = audit_stretch(*variant, r.state, lead, r.steps, r.shift_rate, 0);
      for (int m = 0; m < 3; ++m) {
        expect_same(walked.tally[m], expected[m], what + " mode " + std::to_string(m));
      }
    }
  }
}

TEST(cycle_audit, every_scan_variant_counts_the_win_pairs_by_lag_as_a_slow_count_does) {
  struct lag_case {
    std::uint32_t state;
    std::uint64_t lead;
    std::uint64_t steps;
    int max_lag;
  };
  // No lead; a lead as long as the lags, none a whole number of blocks; a
  // lead shorter than the lags, whose pairs reach back to its start only.
  const lag_case cases[] = {{1, 0, 150'000, 40},
                            {0xFEEDFACE, 700, 200'000, 700},
                            {31337, 50, 20'000, 300},
                            {9, 1, 10'000, 1}};
  for (const lag_case& c : cases) {
    // The places of each mode's winning values, then every pair within the
    // lags whose later value is past the lead.
    std::array<std::vector<std::uint64_t>, 3> wins_at;
    random_source rng;
    rng.set_state(c.state);
    for (std::uint64_t i = 0; i < c.lead + c.steps; ++i) {
      const std::uint32_t value = rng.rand15();
      for (int m = 0; m < 3; ++m) {
        if (value < modes[m]->bound && value % modes[m]->divisor == 0) wins_at[m].push_back(i);
      }
    }
    for (const scan::scan_variant* variant : variants_here()) {
      const stretch_audit walked =
          audit_stretch(*variant, c.state, c.lead, c.steps, 9500, c.max_lag);
      for (int m = 0; m < 3; ++m) {
        std::vector<std::uint64_t> pairs(static_cast<std::size_t>(c.max_lag) + 1, 0);
        std::uint64_t wins = 0;
        for (std::size_t j = 0; j < wins_at[m].size(); ++j) {
          if (wins_at[m][j] < c.lead) continue;
          ++wins;
          for (std::size_t i = 0; i < j; ++i) {
            const std::uint64_t lag = wins_at[m][j] - wins_at[m][i];
            if (lag <= static_cast<std::uint64_t>(c.max_lag)) ++pairs[lag];
          }
        }
        const std::string what = std::string(variant->name) + " " + std::to_string(c.state) +
                                 " mode " + std::to_string(m);
        EXPECT_EQ(walked.lags[m].values, c.steps) << what;
        EXPECT_EQ(walked.lags[m].wins, wins) << what;
        EXPECT_EQ(walked.lags[m].pairs, pairs) << what;
      }
    }
  }
}

TEST(cycle_audit, stretches_joined_are_the_stretch_they_make) {
  const std::uint32_t state = 99991;
  const std::uint64_t total = 400'000;
  // Cuts inside, at the very ends, and one leaving a piece too short to win in.
  for (std::uint64_t cut :
       {std::uint64_t{0}, std::uint64_t{5}, std::uint64_t{123'457}, total - 3, total}) {
    cycle_tally joined = tally_range(state, cut, 9500);
    append_tally(joined, tally_range(jump_of(cut).apply(state), total - cut, 9500));
    cycle_tally whole = tally_range(state, total, 9500);
    for (int m = 0; m < 3; ++m) expect_same(joined[m], whole[m], "cut " + std::to_string(cut));
  }
}

TEST(cycle_audit, the_values_start_over_after_2_to_31_steps) {
  // After 2^31 steps the state differs in bit 31 alone, which no value reads:
  // the second half of the state's cycle holds the first half's values again.
  for (std::uint32_t state : {0u, 1u, 0xCAFEF00Du, 0x7FFFFFFFu}) {
    EXPECT_EQ(jump_of(value_period).apply(state), state ^ 0x80000000u) << state;
    EXPECT_NE(jump_of(value_period / 2).apply(state) & period_mask, state & period_mask) << state;
  }
  // So a walk of the whole 2^32 counts each tally of the period twice over.
  const std::uint64_t steps = 1'500'000;
  cycle_tally first = tally_range(0x1234567, steps, 9500);
  cycle_tally second = tally_range(0x1234567 ^ 0x80000000u, steps, 9500);
  for (int m = 0; m < 3; ++m) expect_same(second[m], first[m], "mode " + std::to_string(m));
}

TEST(audit_command, counts_every_value_of_the_period_once) {
  testing::temp_dir folder;
  testing::run_result result =
      testing::run_zelka_stats({"audit", "-c40", "--format", "json"}, folder.path());
  ASSERT_EQ(result.status, 0) << result.err;
  nlohmann::json report = nlohmann::json::parse(result.out);
  EXPECT_EQ(report["meta"]["options"]["shift_rate"], 40);
  for (int m = 0; m < 3; ++m) {
    // Each 15-bit value comes 2^16 times in the value period; around it,
    // every win ends exactly one gap, and the gaps add up to every spin.
    const std::uint64_t wins = modes[m]->bound / modes[m]->divisor * 65536;
    const nlohmann::json& gaps = report["gaps"][m];
    EXPECT_EQ(gaps["gaps"], wins) << m;
    EXPECT_EQ(gaps["mean"].get<double>(), static_cast<double>(modes[m]->divisor)) << m;
    EXPECT_EQ(report["first_draw"][m]["wins"], wins) << m;
    const double share = report["first_draw"][m]["share"].get<double>();
    EXPECT_NEAR(share, 0.40, 0.01) << m;
  }
  // The shares the chain ends up with under this generator are probabilities.
  double sum = 0;
  for (const auto& row : report["stationary"]) sum += row["jackpot_share"].get<double>();
  EXPECT_NEAR(sum, 1.0, 1e-12);
  // The lag test over the period, each lag against the period's own wins; the
  // spectral test of the multiplier modulo 2^31.
  const auto lags = tally_period_lags(3000, 4);
  // The audit's one walk of the period counts them as the walk of its own
  // does, value by value (a third walk, left out where sanitizers slow it).
  if (!testing::sanitized) {
    const stretch_audit walked = audit_period(4000, 3000, 4);
    for (int m = 0; m < 3; ++m) {
      EXPECT_EQ(walked.lags[m].values, lags[m].values) << m;
      EXPECT_EQ(walked.lags[m].wins, lags[m].wins) << m;
      EXPECT_EQ(walked.lags[m].pairs, lags[m].pairs) << m;
      EXPECT_EQ(walked.tally[m].wins, modes[m]->bound / modes[m]->divisor * 65536) << m;
    }
  }
  for (int m = 0; m < 3; ++m) {
    const lag_test test = test_lags(lags[m]);
    EXPECT_EQ(report["lag_test"][m]["lags"], 3000);
    EXPECT_EQ(report["lag_test"][m]["at_lag"], test.at_lag) << m;
    EXPECT_DOUBLE_EQ(report["lag_test"][m]["largest_z"].get<double>(), test.largest_z) << m;
    // The lattice keeps most lags' counts closer to the ideal than a random
    // stream's: the sum of z^2 is in its lower tail.
    EXPECT_LT(test.chi_square, 3000.0 * 0.7) << m;
    EXPECT_LT(test.p_chi_square_at_most, 1e-20) << m;
    const nlohmann::json& sum = report["lag_sum"][m];
    EXPECT_DOUBLE_EQ(sum["chi_square"].get<double>(), test.chi_square) << m;
    if (test.p_chi_square_at_most < 1e-300) {
      EXPECT_EQ(sum["p_at_most"], "< 1e-300") << m;
    } else {
      EXPECT_DOUBLE_EQ(sum["p_at_most"].get<double>(), test.p_chi_square_at_most) << m;
    }
    EXPECT_DOUBLE_EQ(sum["log10_p_at_most"].get<double>(), test.log10_p_chi_square_at_most) << m;
    EXPECT_LT(test.log10_p_chi_square_at_most, -20) << m;
  }
  for (int t = 2; t <= 6; ++t) {
    EXPECT_EQ(report["spectral"][t - 2]["nu_squared"],
              spectral_test(214013, std::uint64_t{1} << 31, t).nu_squared);
  }
}

// A cycle whose draws are ideal for shift rate 90 %, or whose normal-mode u is
// always below it.
cycle_tally drawn_cycle(bool always_lottery) {
  cycle_tally cycle;
  const std::uint64_t wins[] = {20000, 600, 1200};
  for (int m = 0; m < 3; ++m) {
    mode_tally& t = cycle[m];
    t.wins = wins[m];
    t.spins = wins[m] * modes[m]->divisor;
    t.gap_counts = {0, 3, 2};
    t.u_below = m == 0 && !always_lottery ? wins[m] * 9 / 10 : wins[m];
    t.lottery.fill((m == 0 ? t.u_below : wins[m]) / 6);
  }
  return cycle;
}

TEST(audit_report, gives_the_chain_the_draws_make) {
  struct chain_case {
    bool always_lottery;
    double as_shift_rate;  // the ideal machine the draws amount to
  };
  for (chain_case c : {chain_case{false, 0.9}, chain_case{true, 1.0}}) {
    const stats_meta meta{.command = stats_command::audit, .machine = {.shift_rate = 9000}};
    const cycle_tally cycle = drawn_cycle(c.always_lottery);
    const nlohmann::ordered_json report =
        stats_json(audit_report(meta, cycle, fit_gaps(cycle), lattice_figures{}));
    const mode_vector share = stationary_distribution(transition_matrix(c.as_shift_rate));
    for (int m = 0; m < 3; ++m) {
      EXPECT_NEAR(report["stationary"][m]["jackpot_share"].get<double>(), share[m], 1e-12);
      EXPECT_NEAR(report["lottery"][m]["chi_square"].get<double>(), 0.0, 1e-12);
    }
    EXPECT_NEAR(report["mean_hamari"]["this_generator"].get<double>(), pooled_mean_hamari(share),
                1e-9);
    EXPECT_NEAR(report["first_draw"][0]["share"].get<double>(), c.as_shift_rate, 1e-12);
  }
}

TEST(audit_report, every_chain_row_is_a_law_and_no_figure_is_nan) {
  // At 100 % every normal-mode u is below: the u test has nothing to test.
  for (int shift_rate : {9000, 10000}) {
    const stats_meta meta{.command = stats_command::audit,
                          .machine = {.shift_rate = static_cast<std::int16_t>(shift_rate)}};
    const cycle_tally cycle = drawn_cycle(shift_rate == 10000);
    const stats_document report = audit_report(meta, cycle, fit_gaps(cycle), lattice_figures{});
    const nlohmann::ordered_json json = stats_json(report);
    for (const auto& row : json["transition"]) {
      EXPECT_NEAR(
          row["normal"].get<double>() + row["low"].get<double>() + row["high"].get<double>(), 1.0,
          1e-15)
          << row["from"];
    }
    for (stats_format format : {stats_format::text, stats_format::csv, stats_format::json}) {
      const std::string text = render(report, format);
      EXPECT_EQ(text.find("nan"), std::string::npos) << shift_rate << "\n" << text;
      EXPECT_EQ(text.find("inf"), std::string::npos) << shift_rate;
    }
  }
}

// `gaps` geometric gaps of chance p, as a histogram.
std::vector<std::uint64_t> geometric_gaps(double p, std::uint64_t gaps, std::uint32_t seed) {
  std::mt19937_64 random(seed);
  std::geometric_distribution<std::uint64_t> failures(p);
  std::vector<std::uint64_t> counts(2, 0);
  for (std::uint64_t i = 0; i < gaps; ++i) {
    const std::uint64_t gap = failures(random) + 1;
    if (gap >= counts.size()) counts.resize(gap + 1, 0);
    ++counts[gap];
  }
  return counts;
}

// The tail worked by hand: a bin of 10 draws expecting 5 (q = 1/2) strays
// by d or more where X <= 5 (1 - d) or X >= 5 (1 + d); two such bins stray
// where either does.
TEST(largest_deviation, its_tail_is_the_binomials_worked_by_hand) {
  const hamari_bin bin{1, 1, 0, 5};
  struct tail_case {
    double d;
    double one_bin;  // P(X <= 5 (1 - d)) + P(X >= 5 (1 + d)), X binomial(10, 1/2)
  };
  const tail_case cases[] = {
      {0.4, 2 * (1 + 10 + 45 + 120) / 1024.0},  // X <= 3 or X >= 7
      {0.5, 2 * (1 + 10 + 45) / 1024.0},        // X <= 2 or X >= 8: 2.5 and 7.5 between
      {1.0, 2 / 1024.0},                        // X = 0 or X = 10
      {1.2, 0.0},                               // neither end can be reached
  };
  for (const tail_case& c : cases) {
    const hamari_bin one[] = {bin};
    EXPECT_NEAR(largest_deviation_at_least(one, 10, c.d), c.one_bin, 1e-14) << c.d;
    const hamari_bin two[] = {bin, bin};
    EXPECT_NEAR(largest_deviation_at_least(two, 10, c.d), 1 - (1 - c.one_bin) * (1 - c.one_bin),
                1e-14)
        << c.d;
  }
  const hamari_bin one[] = {bin};
  // The median: P(>= 0.4) is below a half, P(>= 0.2) (X <= 4 or X >= 6) above.
  const double median = largest_deviation_median(one, 10);
  EXPECT_GT(median, 0.2);
  EXPECT_LE(median, 0.4 + 1e-4);
}

TEST(audit_report, the_largest_deviation_of_ideal_gaps_is_as_its_law_says) {
  // Ideal gaps: the chance of their largest deviation is uniform, and half of
  // them lie below the median.
  const double p = 1.0 / 37;
  std::vector<double> chances;
  int below_median = 0;
  for (std::uint32_t seed = 1; seed <= 30; ++seed) {
    const std::vector<std::uint64_t> counts = geometric_gaps(p, 200000, seed);
    std::vector<hamari_bin> bins;
    double largest = 0;
    for (const hamari_bin& bin : geometric_goodness_of_fit(p, counts).bins) {
      if (bin.expected < deviation_bin_gaps) continue;
      bins.push_back(bin);
      largest = std::max(largest, std::fabs(bin.observed - bin.expected) / bin.expected);
    }
    ASSERT_GT(bins.size(), 50u);
    chances.push_back(largest_deviation_at_least(bins, 200000, largest));
    below_median += largest < largest_deviation_median(bins, 200000);
  }
  std::sort(chances.begin(), chances.end());
  double distance = 0;  // Kolmogorov-Smirnov against the uniform
  for (std::size_t i = 0; i < chances.size(); ++i) {
    distance = std::max({distance, chances[i] - i / 30.0, (i + 1) / 30.0 - chances[i]});
  }
  EXPECT_LT(distance, 0.297);  // 1 % for 30
  EXPECT_GE(below_median, 8);
  EXPECT_LE(below_median, 22);
  // A deviation far beyond the ideal's is unlikely; none at all is certain.
  const std::vector<std::uint64_t> counts = geometric_gaps(p, 200000, 99);
  std::vector<hamari_bin> bins;
  for (const hamari_bin& bin : geometric_goodness_of_fit(p, counts).bins) {
    if (bin.expected >= deviation_bin_gaps) bins.push_back(bin);
  }
  EXPECT_LT(largest_deviation_at_least(bins, 200000, 0.3), 1e-12);
  EXPECT_EQ(largest_deviation_at_least(bins, 200000, 0), 1.0);
}

TEST(audit_report, its_chart_shows_the_deviations_of_the_tables_bins) {
  cycle_tally cycle;
  const std::uint64_t gaps[] = {1000000, 2000000, 200000};
  const spin_chances chances;
  for (int m = 0; m < 3; ++m) {
    mode_tally& t = cycle[m];
    t.gap_counts = geometric_gaps(chances[m], gaps[m], 7 + m);
    t.wins = gaps[m] + 1;
    for (std::size_t k = 0; k < t.gap_counts.size(); ++k) t.spins += k * t.gap_counts[k];
    t.u_below = t.wins * 95 / 100;
    t.lottery.fill(t.wins / 6);
  }
  const stats_meta meta{.command = stats_command::audit, .machine = {.shift_rate = 9500}};
  const std::array<gap_fit, mode_count> fits = fit_gaps(cycle);
  const nlohmann::ordered_json report =
      stats_json(audit_report(meta, cycle, fits, lattice_figures{}));
  const chart drawn = audit_chart(meta, cycle, fits);
  ASSERT_EQ(drawn.panels.size(), 6u);
  for (int m = 0; m < 3; ++m) {
    // Beside each mode's gaps, its deviations.
    const chart_panel& deviations = drawn.panels[static_cast<std::size_t>(2 * m + 1)];
    ASSERT_EQ(deviations.series.size(), 1u);
    const chart_series& points = deviations.series[0];
    EXPECT_EQ(points.style, m);
    const nlohmann::ordered_json& row = report["gap_fit"][m];
    // The point that strays most is the table's, at the table's gap.
    std::pair<double, double> most{0, 0};
    for (auto point : points.points) {
      if (std::fabs(point.second) > std::fabs(most.second)) most = point;
    }
    EXPECT_EQ(most.second, row["largest_deviation"].get<double>()) << m;
    EXPECT_DOUBLE_EQ(most.first, row["at_gap"].get<double>()) << m;
    // Beside it, the ideal law's over the same bins.
    std::vector<hamari_bin> bins;
    for (const hamari_bin& bin : geometric_goodness_of_fit(chances[m], cycle[m].gap_counts).bins) {
      if (bin.expected >= deviation_bin_gaps) bins.push_back(bin);
    }
    EXPECT_EQ(points.points.size(), bins.size()) << m;
    EXPECT_DOUBLE_EQ(row["ideal_largest_deviation"].get<double>(),
                     largest_deviation_median(bins, static_cast<double>(gaps[m])))
        << m;
    EXPECT_GT(row["p_deviation"].get<double>(), 1e-4) << m;
  }
}

}  // namespace
}  // namespace zelka
