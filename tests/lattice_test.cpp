// The lattice's measures: the lag count against a slow count, on a planted
// resonance and on ideal data; the spectral test against a brute-force search
// and a textbook multiplier.
#include "stats/lattice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "generator_constants.h"
#include "random_source.h"
#include "slow_walks.h"
#include "test_support.h"

namespace zelka {
namespace {

__extension__ typedef __int128 wide_int;

// Cyclic pairs of winning values of `m` by lag, counted pair by pair.
std::vector<std::uint64_t> slow_pairs(const std::vector<std::uint32_t>& values, const mode& m,
                                      int max_lag) {
  std::vector<std::uint64_t> pairs(static_cast<std::size_t>(max_lag) + 1, 0);
  auto wins = [&](std::uint32_t v) { return v < m.bound && v % m.divisor == 0; };
  const std::size_t n = values.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (!wins(values[i])) continue;
    for (int k = 1; k <= max_lag; ++k) pairs[k] += wins(values[(i + k) % n]);
  }
  return pairs;
}

std::array<lag_tally, mode_count> tally_of(const std::vector<std::uint32_t>& values, int max_lag) {
  std::size_t at = 0;
  return tally_lags(values.size(), max_lag, [&] { return values[at++]; });
}

TEST(lag_test, counts_every_pair_round_the_end_as_a_slow_count_does) {
  std::mt19937 ideal(7);
  std::vector<std::uint32_t> values(20000);
  for (std::uint32_t& v : values) v = ideal() & 0x7FFF;
  // Wins close to both ends, so that pairs round the end count.
  values[0] = values[19999] = values[3] = 0;
  const auto tally = tally_of(values, 300);
  for (int m = 0; m < mode_count; ++m) {
    EXPECT_EQ(tally[m].pairs, slow_pairs(values, mode_table[m], 300)) << m;
    EXPECT_EQ(tally[m].values, values.size());
  }
}

// The expected count is the mean over every placement of the wins: on a
// stream of 10 places with 4 wins, all 210 placements counted one by one.
TEST(lag_test, expects_the_mean_count_of_every_placement_of_the_wins) {
  constexpr int places = 10, wins = 4, max_lag = 4;
  std::vector<double> mean(max_lag + 1, 0.0);
  int placements = 0;
  for (unsigned set = 0; set < (1u << places); ++set) {
    if (std::popcount(set) != wins) continue;
    ++placements;
    for (int k = 1; k <= max_lag; ++k) {
      for (int i = 0; i < places; ++i) {
        mean[k] += (set >> i & 1) && (set >> ((i + k) % places) & 1);
      }
    }
  }
  ASSERT_EQ(placements, 210);
  lag_tally tally{places, wins, {0, 3, 1, 0, 2}};
  const lag_test test = test_lags(tally);
  ASSERT_EQ(test.lags.size(), std::size_t{max_lag});
  const double p = 0.4;
  const double sd = std::sqrt(10.0) * p * (1 - p);
  for (const lag_figure& f : test.lags) {
    EXPECT_DOUBLE_EQ(f.expected, mean[f.lag] / placements) << f.lag;
    EXPECT_DOUBLE_EQ(f.expected, 12.0 / 9) << f.lag;
    EXPECT_EQ(f.pairs, tally.pairs[f.lag]);
    EXPECT_NEAR(f.z, (static_cast<double>(f.pairs) - 12.0 / 9) / sd, 1e-12) << f.lag;
  }
}

TEST(lag_test, the_period_walk_in_stretches_is_the_periods_stream_counted_whole) {
  // Two walks of 2^31 values outlast the test's time limit in an unoptimised
  // sanitizer build, which sees the lag tally on the short streams of the
  // other tests; the period's walk in stretches is checked in every other build.
  if (testing::sanitized) GTEST_SKIP() << "two walks of the whole period";
  random_source rng;
  rng.set_state(0);
  const auto whole = tally_lags(value_period, 40, [&] { return rng.rand15(); });
  const auto shared = tally_period_lags(40, 4);
  for (int m = 0; m < mode_count; ++m) {
    EXPECT_EQ(shared[m].pairs, whole[m].pairs) << m;
    EXPECT_EQ(shared[m].values, value_period);
    EXPECT_EQ(shared[m].wins, std::uint64_t{mode_table[m].bound / mode_table[m].divisor} << 16);
  }
}

TEST(lag_test, finds_a_planted_resonance_and_none_in_ideal_data) {
  const int max_lag = 500;
  const int planted = 237;
  std::vector<double> p_values;
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    std::mt19937 ideal(seed);
    std::vector<std::uint32_t> values(1 << 20);
    for (std::uint32_t& v : values) v = ideal() & 0x7FFF;
    const lag_test clean = test_lags(tally_of(values, max_lag)[2]);
    p_values.push_back(clean.p_largest);
    // Ideal z: mean 0, variance 1 across the lags.
    double sum = 0, squares = 0;
    for (const lag_figure& f : clean.lags) {
      sum += f.z;
      squares += f.z * f.z;
    }
    EXPECT_NEAR(sum / max_lag, 0.0, 0.2) << seed;
    EXPECT_NEAR(squares / max_lag, 1.0, 0.2) << seed;
    if (seed == 1) {
      // A win copied `planted` steps on, one time in five.
      std::uniform_int_distribution<int> fifth(0, 4);
      for (std::size_t i = 0; i + planted < values.size(); ++i) {
        if (values[i] < high_mode.bound && values[i] % high_mode.divisor == 0 &&
            fifth(ideal) == 0) {
          values[i + planted] = 37;
        }
      }
      const lag_test found = test_lags(tally_of(values, max_lag)[2]);
      EXPECT_EQ(found.at_lag, planted);
      EXPECT_GT(found.largest_z, 10);
      EXPECT_LT(found.p_largest, 1e-20);
    }
  }
  // The p-values of ideal data spread over (0, 1): none tiny, not all large.
  std::sort(p_values.begin(), p_values.end());
  EXPECT_GT(p_values.front(), 1e-3);
  EXPECT_LT(p_values[p_values.size() / 2], 0.9);
  EXPECT_GT(p_values[p_values.size() / 2], 0.1);
}

// The largest distance between the empirical law of `p_values` and the uniform.
double uniform_distance(std::vector<double> p_values) {
  std::sort(p_values.begin(), p_values.end());
  const double n = static_cast<double>(p_values.size());
  double most = 0;
  for (std::size_t i = 0; i < p_values.size(); ++i) {
    most = std::max({most, p_values[i] - static_cast<double>(i) / n,
                     static_cast<double>(i + 1) / n - p_values[i]});
  }
  return most;
}

TEST(lag_test, the_sum_of_z_squared_has_two_tails_uniform_on_ideal_data) {
  const int max_lag = 200;
  std::vector<double> above, below;
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    std::mt19937 ideal(seed);
    std::vector<std::uint32_t> values(1 << 18);
    for (std::uint32_t& v : values) v = ideal() & 0x7FFF;
    const lag_test test = test_lags(tally_of(values, max_lag)[2]);
    above.push_back(test.p_chi_square);
    below.push_back(test.p_chi_square_at_most);
    EXPECT_NEAR(test.p_chi_square + test.p_chi_square_at_most, 1.0, 1e-9) << seed;
  }
  // Kolmogorov-Smirnov at 1 % for 40 p-values: 1.63 / sqrt(40).
  EXPECT_LT(uniform_distance(above), 0.258);
  EXPECT_LT(uniform_distance(below), 0.258);
}

TEST(lag_test, sees_counts_too_close_to_the_ideal) {
  // Every lag's count the ideal one to the nearest pair: a fit no random
  // stream makes.
  lag_tally even;
  even.values = 1 << 20;
  even.wins = even.values / 37;
  const double n = static_cast<double>(even.values), w = static_cast<double>(even.wins);
  even.pairs.assign(501, static_cast<std::uint64_t>(std::llround(w * (w - 1) / (n - 1))));
  even.pairs[0] = 0;
  const lag_test flat = test_lags(even);
  EXPECT_LT(flat.chi_square, 1.0);
  EXPECT_LT(flat.p_chi_square_at_most, 1e-100);
  EXPECT_DOUBLE_EQ(flat.p_chi_square, 1.0);
  // A power-of-two generator over its whole period, as zelka's is: a small
  // one of 2^22 states whose values are the state's top 15 bits, each 2^7 times.
  std::uint32_t state = 0;
  const lag_test lattice = test_lags(tally_lags(1 << 22, 200, [&] {
    state = (state * lcg_multiplier + lcg_increment) & ((1u << 22) - 1);
    return state >> 7;
  })[2]);
  EXPECT_LT(lattice.p_chi_square_at_most, 1e-6) << lattice.chi_square;
}

// The shortest dual vector by brute force: every s_2..s_t in a box, s_1 the
// residue nearest 0.
std::uint64_t brute_nu_squared(std::uint64_t a, std::uint64_t m, int t, std::int64_t box) {
  std::uint64_t best = ~std::uint64_t{0};
  std::vector<std::int64_t> s(static_cast<std::size_t>(t), -box);
  std::vector<std::uint64_t> powers(static_cast<std::size_t>(t), 1);
  for (int j = 1; j < t; ++j) powers[j] = powers[j - 1] * a % m;
  for (;;) {
    bool zero = true;
    wide_int sum = 0;
    std::uint64_t rest = 0;
    for (int j = 1; j < t; ++j) {
      zero = zero && s[j] == 0;
      sum += static_cast<wide_int>(s[j]) * static_cast<wide_int>(powers[j]);
      rest += static_cast<std::uint64_t>(s[j] * s[j]);
    }
    const auto md = static_cast<wide_int>(m);
    wide_int first = -(sum % md);
    if (first > md / 2) first -= md;
    if (first < -md / 2) first += md;
    const auto f = static_cast<std::uint64_t>(first < 0 ? -first : first);
    const std::uint64_t norm = rest + f * f;
    if (!(zero && f == 0)) best = std::min(best, norm);
    int j = 1;
    while (j < t && s[j] == box) s[j++] = -box;
    if (j == t) break;
    ++s[j];
  }
  return best;
}

TEST(spectral_test, is_the_shortest_vector_a_brute_force_search_finds) {
  const std::uint64_t m = std::uint64_t{1} << 31;
  struct box_case {
    int t;
    std::int64_t box;
  };
  for (box_case c : {box_case{2, 60000}, box_case{3, 1700}, box_case{4, 260}}) {
    const spectral_figure f = spectral_test(lcg_multiplier, m, c.t);
    EXPECT_EQ(f.nu_squared, brute_nu_squared(lcg_multiplier, m, c.t, c.box)) << c.t;
    EXPECT_EQ(f.dimension, c.t);
  }
}

// Hermite's constants, gamma_t^t = 4/3, 2, 4, 8, 64/3 for t = 2..6 (from the
// densest lattice packings), taken from their decimals: the normalised figure
// nu / (sqrt(gamma_t) m^(1/t)). No lattice beats the densest, so the figure is
// at most 1 for every multiplier.
TEST(spectral_test, normalises_by_hermites_constant_in_every_dimension) {
  const double gamma[] = {0,
                          0,
                          1.1547005383792515,
                          1.2599210498948732,
                          1.4142135623730951,
                          1.5157165665103980,
                          1.6653663553112068};
  const std::uint64_t m = std::uint64_t{1} << 31;
  for (int t = 2; t <= 6; ++t) {
    const spectral_figure f = spectral_test(lcg_multiplier, m, t);
    EXPECT_NEAR(f.normalised, f.nu / (std::sqrt(gamma[t]) * std::pow(double(m), 1.0 / t)), 1e-12)
        << t;
    std::mt19937_64 draws(t);
    for (int i = 0; i < 40; ++i) {
      const std::uint64_t a = (draws() % (1u << 16)) * 8 + 5;
      const spectral_figure any = spectral_test(a, 1u << 20, t);
      EXPECT_LE(any.normalised, 1 + 1e-12) << "dimension " << t << ", multiplier " << a;
    }
  }
}

TEST(spectral_test, finds_randus_planes) {
  // RANDU, 65539 modulo 2^31: 9 x - 6 x' + x'' = 0 mod 2^31, the textbook
  // failure in three dimensions: nu_3^2 = 81 + 36 + 1 = 118.
  const spectral_figure f = spectral_test(65539, std::uint64_t{1} << 31, 3);
  EXPECT_EQ(f.nu_squared, 118u);
  EXPECT_NEAR(f.nu, std::sqrt(118.0), 1e-12);
  // mu_3 = (4/3) pi nu^3 / m.
  EXPECT_NEAR(f.mu, 4.0 / 3 * std::numbers::pi * std::pow(118.0, 1.5) / 2147483648.0, 1e-15);
}

}  // namespace
}  // namespace zelka
