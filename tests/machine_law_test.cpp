#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "stats/inference.h"
#include "stats/law.h"

namespace zelka {
namespace {

// Every figure a test holds the unit against is worked out here, from the
// definitions: by iterating the chain, enumerating mode paths, summing pmfs
// term by term, or from textbook closed forms.

constexpr double pi = 3.14159265358979323846;

// A chain other than the machine's, with a zero entry, as a measured run might give.
const mode_matrix measured = {{{0.6, 0.0, 0.4}, {0.25, 0.35, 0.4}, {0.1, 0.3, 0.6}}};

std::vector<mode_matrix> chains() {
  return {transition_matrix(0.95), transition_matrix(0.5), transition_matrix(1.0), measured};
}

mode_vector step(const mode_vector& v, const mode_matrix& t) {
  mode_vector next{};
  for (int a = 0; a < 3; ++a) {
    for (int b = 0; b < 3; ++b) next[b] += v[a] * t[a][b];
  }
  return next;
}

// The chain's law after many steps from every mode at once.
mode_vector iterated_law(const mode_matrix& t) {
  mode_vector v = {1.0 / 3, 1.0 / 3, 1.0 / 3};
  for (int i = 0; i < 10000; ++i) v = step(v, t);
  return v;
}

// The machine's shares from solving the balance equations by hand: normal
// 1/(1+2c), low a sixth of every lottery, high three times low.
mode_vector machine_shares(double c) {
  const double normal = 1.0 / (1.0 + 2.0 * c);
  const double low = (1.0 - normal * (1.0 - c)) / 6.0;
  return {normal, low, 3.0 * low};
}

// P(H = k) for k = 0..last, each the product p (1-p)...(1-p) carried in
// extended precision, where 1 - p is exact.
std::vector<long double> pmf_table(double p, std::uint64_t last) {
  std::vector<long double> pmf = {0.0L};
  long double term = p;
  for (std::uint64_t k = 1; k <= last; ++k) {
    pmf.push_back(term);
    term *= 1.0L - static_cast<long double>(p);
  }
  return pmf;
}

// Calls visit(path) for every sequence of `length` modes.
template <typename visitor>
void for_each_path(int length, visitor visit) {
  std::vector<int> path(length, 0);
  while (true) {
    visit(path);
    int i = 0;
    while (i < length && ++path[i] == 3) path[i++] = 0;
    if (i == length) return;
  }
}

double path_chance(const mode_matrix& t, const std::vector<int>& path) {
  double chance = 1.0;
  for (std::size_t i = 1; i < path.size(); ++i) chance *= t[path[i - 1]][path[i]];
  return chance;
}

TEST(machine_law, the_machine_chain_follows_the_lottery) {
  for (double c : {0.0, 0.3, 0.95, 1.0}) {
    const mode_matrix t = transition_matrix(c);
    // From normal: no lottery with 1 - c; the lottery's normal is 2/6.
    EXPECT_NEAR(t[normal_index][normal_index], 1.0 - c + c / 3, 1e-15) << c;
    EXPECT_NEAR(t[normal_index][low_index], c / 6, 1e-15) << c;
    EXPECT_NEAR(t[normal_index][high_index], c / 2, 1e-15) << c;
    for (int from : {low_index, high_index}) {
      EXPECT_NEAR(t[from][normal_index], 2.0 / 6, 1e-15);
      EXPECT_NEAR(t[from][low_index], 1.0 / 6, 1e-15);
      EXPECT_NEAR(t[from][high_index], 3.0 / 6, 1e-15);
    }
  }
}

TEST(machine_law, stationary_shares_match_the_balance_equations_and_the_iterated_chain) {
  for (double c : {0.0, 0.25, 0.5, 0.95, 1.0}) {
    const mode_vector share = stationary_distribution(transition_matrix(c));
    const mode_vector by_hand = machine_shares(c);
    const mode_vector iterated = iterated_law(transition_matrix(c));
    for (int m = 0; m < 3; ++m) {
      EXPECT_NEAR(share[m], by_hand[m], 1e-15) << "c " << c << " mode " << m;
      EXPECT_NEAR(share[m], iterated[m], 1e-14) << "c " << c << " mode " << m;
    }
  }
  const mode_vector share = stationary_distribution(transition_matrix(0.95));
  EXPECT_NEAR(share[normal_index], 0.3448, 5e-5);
  EXPECT_NEAR(share[low_index], 0.1638, 5e-5);
  EXPECT_NEAR(share[high_index], 0.4914, 5e-5);

  const mode_vector general = stationary_distribution(measured);
  const mode_vector iterated = iterated_law(measured);
  for (int m = 0; m < 3; ++m) EXPECT_NEAR(general[m], iterated[m], 1e-14) << m;
}

TEST(machine_law, spin_shares_are_those_of_the_chain_of_single_spins) {
  const spin_chances chances;
  for (const mode_matrix& t : chains()) {
    // One spin in mode a stays unless it wins, and a win moves by t.
    mode_matrix spin{};
    for (int a = 0; a < 3; ++a) {
      for (int b = 0; b < 3; ++b) spin[a][b] = chances[a] * t[a][b] + (a == b ? 1 - chances[a] : 0);
    }
    mode_vector law = {1.0, 0.0, 0.0};
    for (int i = 0; i < 300000; ++i) law = step(law, spin);
    const mode_vector occupancy = spin_occupancy(stationary_distribution(t), chances);
    for (int m = 0; m < 3; ++m) EXPECT_NEAR(occupancy[m], law[m], 1e-11) << m;
  }
}

TEST(machine_law, pooled_mean_hamari) {
  const mode_vector share = stationary_distribution(transition_matrix(0.95));
  EXPECT_NEAR(pooled_mean_hamari(share), 265.2, 0.05);
  for (double c : {0.0, 0.5, 0.95, 1.0}) {
    const mode_vector s = machine_shares(c);
    EXPECT_NEAR(pooled_mean_hamari(stationary_distribution(transition_matrix(c))),
                247 * s[0] + 988 * s[1] + 37 * s[2], 1e-10)
        << c;
  }
}

const double test_chances[] = {1.0 / 247, 1.0 / 988, 1.0 / 37, 0.5, 0.3, 1.0};
const double test_levels[] = {0.0, 0.1, 0.5, 0.9, 0.99, 0.999};

TEST(machine_law, geometric_law_against_sums_of_its_terms) {
  for (double p : test_chances) {
    const std::vector<long double> pmf = pmf_table(p, 200000);
    long double below = 0.0;  // P(H < k)
    for (std::uint64_t k = 1; k <= 5000; ++k) {
      const double term = static_cast<double>(pmf[k]);
      ASSERT_NEAR(geometric_pmf(p, k), term, 1e-12 * term + 1e-300) << p << " " << k;
      ASSERT_NEAR(geometric_survival(p, k), static_cast<double>(1.0L - below), 1e-13)
          << p << " " << k;
      below += pmf[k];
    }
    long double mean = 0.0;
    for (std::uint64_t k = 1; k < pmf.size(); ++k) mean += k * pmf[k];
    EXPECT_NEAR(geometric_mean(p), static_cast<double>(mean), 1e-12 * mean) << p;
    EXPECT_EQ(geometric_pmf(p, 0), 0.0);
    EXPECT_EQ(geometric_survival(p, 0), 1.0);
  }
}

TEST(machine_law, geometric_far_tail_keeps_its_digits) {
  // (1-p)^(n-1) in extended precision, where 1 - p is exact.
  for (double p : {1.0 / 247, 1.0 / 988, 1.0 / 37}) {
    for (std::uint64_t n : {1000u, 30000u, 100000u}) {
      const long double tail = std::pow(1.0L - static_cast<long double>(p), n - 1.0L);
      EXPECT_NEAR(geometric_survival(p, n), static_cast<double>(tail), 1e-11 * tail)
          << p << " " << n;
    }
  }
}

TEST(machine_law, geometric_percentile_is_where_the_summed_pmf_reaches_q) {
  for (double p : test_chances) {
    const std::vector<long double> pmf = pmf_table(p, 20000);
    for (double q : test_levels) {
      std::uint64_t k = 1;
      long double cdf = pmf[1];
      while (cdf < q) cdf += pmf[++k];
      EXPECT_EQ(geometric_percentile(p, q), k) << "p " << p << " q " << q;
    }
  }
  // Ties: with p = 1/2 the cdf at k is exactly 1 - 2^-k, with p = 3/4 1 - 4^-k.
  for (int k = 1; k <= 50; ++k) {
    EXPECT_EQ(geometric_percentile(0.5, 1 - std::ldexp(1.0, -k)), static_cast<std::uint64_t>(k));
    EXPECT_EQ(geometric_percentile(0.5, 1 - std::ldexp(1.1, -k)), static_cast<std::uint64_t>(k));
    EXPECT_EQ(geometric_percentile(0.5, 1 - std::ldexp(0.9, -k)),
              static_cast<std::uint64_t>(k + 1));
  }
  for (int k = 1; k <= 25; ++k) {
    EXPECT_EQ(geometric_percentile(0.75, 1 - std::ldexp(1.0, -2 * k)),
              static_cast<std::uint64_t>(k));
  }
}

TEST(machine_law, pooled_law_is_the_mixture_of_the_modes) {
  const spin_chances chances;
  for (double c : {0.5, 0.95}) {
    const mode_vector share = machine_shares(c);
    std::vector<long double> pmf(20001, 0.0L);
    for (int m = 0; m < 3; ++m) {
      const std::vector<long double> mode_pmf = pmf_table(chances[m], 20000);
      for (std::size_t k = 0; k < pmf.size(); ++k) pmf[k] += share[m] * mode_pmf[k];
    }
    long double below = 0.0;
    std::vector<long double> cdf = {0.0};
    for (std::uint64_t k = 1; k <= 20000; ++k) {
      const double term = static_cast<double>(pmf[k]);
      ASSERT_NEAR(pooled_pmf(share, chances, k), term, 1e-12 * term + 1e-300) << k;
      ASSERT_NEAR(pooled_survival(share, chances, k), static_cast<double>(1.0L - below), 1e-13)
          << k;
      below += pmf[k];
      cdf.push_back(below);
    }
    // Weights need not be normalised.
    const mode_vector doubled = {2 * share[0], 2 * share[1], 2 * share[2]};
    EXPECT_NEAR(pooled_survival(doubled, chances, 500), pooled_survival(share, chances, 500),
                1e-15);
    for (double q : test_levels) {
      std::uint64_t k = 1;
      while (cdf[k] < q) ++k;
      EXPECT_EQ(pooled_percentile(share, chances, q), k) << "c " << c << " q " << q;
    }
  }
}

// Streak lengths by enumeration: over every run of modes after a streak's start
// (stationary, not high), the length is found by walking the run.
double enumerated_streak_pmf(const mode_matrix& t, int length) {
  const mode_vector share = iterated_law(t);
  const double starts = share[normal_index] + share[low_index];
  double chance = 0.0;
  for_each_path(length + 1, [&](const std::vector<int>& path) {
    if (path[0] == high_index) return;
    int streak = 1;
    while (streak <= length && path[streak] == high_index) ++streak;
    if (streak == length) chance += share[path[0]] * path_chance(t, path);
  });
  return chance / starts;
}

TEST(machine_law, streak_law_against_enumerated_mode_paths) {
  for (const mode_matrix& t : chains()) {
    double total = 0.0;
    for (int length = 1; length <= 8; ++length) {
      const double pmf = enumerated_streak_pmf(t, length);
      EXPECT_NEAR(streak_length_pmf(t, length), pmf, 1e-13) << length;
      EXPECT_NEAR(streak_length_survival(t, length), 1.0 - total, 1e-13) << length;
      total += pmf;
    }
    EXPECT_EQ(streak_length_pmf(t, 0), 0.0);
    // Streaks partition the jackpots and each starts at a non-high one, so the
    // mean length is jackpots per non-high jackpot.
    const mode_vector share = iterated_law(t);
    EXPECT_NEAR(mean_streak_length(t), 1.0 / (share[normal_index] + share[low_index]), 1e-12);
  }
}

TEST(machine_law, a_chain_that_never_shifts_has_streaks_of_one) {
  const mode_matrix t = transition_matrix(0.0);
  EXPECT_EQ(streak_length_pmf(t, 1), 1.0);
  EXPECT_EQ(streak_length_survival(t, 2), 0.0);
  EXPECT_EQ(mean_streak_length(t), 1.0);
  EXPECT_EQ(expected_streaks(t, 12345), 12345.0);
}

// Counts the streaks of every path of `jackpots` modes that starts in normal mode.
double enumerated_streaks(const mode_matrix& t, int jackpots) {
  double expected = 0.0;
  for_each_path(jackpots, [&](const std::vector<int>& path) {
    if (path[0] != normal_index) return;
    int streaks = 0;
    for (int i = 0; i < jackpots; ++i) streaks += i == 0 || path[i] != high_index;
    expected += streaks * path_chance(t, path);
  });
  return expected;
}

TEST(machine_law, expected_streaks_against_enumeration_and_the_stepped_chain) {
  for (const mode_matrix& t : chains()) {
    EXPECT_EQ(expected_streaks(t, 0), 0.0);
    for (int j = 1; j <= 8; ++j) {
      EXPECT_NEAR(expected_streaks(t, j), enumerated_streaks(t, j), 1e-12) << j;
    }
    // The chain stepped one jackpot at a time.
    mode_vector law = {1.0, 0.0, 0.0};
    double streaks = 1.0;
    for (int j = 2; j <= 5000; ++j) {
      law = step(law, t);
      streaks += law[normal_index] + law[low_index];
      if (j == 1000 || j == 4097 || j == 5000) {
        EXPECT_NEAR(expected_streaks(t, j), streaks, 1e-12 * j) << j;
      }
    }
    // Far on, each jackpot adds the stationary share of non-high ones, plus
    // what the start from normal mode added while the chain settled.
    const mode_vector share = iterated_law(t);
    law = {1.0, 0.0, 0.0};
    double settling = 0.0;
    for (int j = 2; j <= 300; ++j) {
      law = step(law, t);
      settling += share[high_index] - law[high_index];
    }
    const double jackpots = 1e9;
    const double far_on = 1.0 + (jackpots - 1) * (1.0 - share[high_index]) + settling;
    EXPECT_NEAR(expected_streaks(t, 1000000000), far_on, 1e-10 * far_on);
  }
}

// P(every hamari < n) by enumerating the mode paths from normal, each hamari's
// chance of staying below n summed from its pmf.
double enumerated_all_below(const mode_matrix& t, const spin_chances& chances, int jackpots,
                            std::uint64_t n) {
  mode_vector below{};
  for (int m = 0; m < 3; ++m) {
    const std::vector<long double> pmf = pmf_table(chances[m], n);
    for (std::uint64_t k = 1; k < n; ++k) below[m] += pmf[k];
  }
  double chance = 0.0;
  for_each_path(jackpots, [&](const std::vector<int>& path) {
    if (path[0] != normal_index) return;
    double c = path_chance(t, path);
    for (int m : path) c *= below[m];
    chance += c;
  });
  return chance;
}

TEST(machine_law, largest_hamari_against_enumerated_mode_paths) {
  const spin_chances quick = {{1.0 / 3, 1.0 / 7, 1.0 / 2}};
  for (const mode_matrix& t : chains()) {
    for (int j = 1; j <= 6; ++j) {
      for (std::uint64_t n = 0; n <= 14; ++n) {
        const double below = enumerated_all_below(t, quick, j, n);
        EXPECT_NEAR(largest_hamari_below(t, quick, j, n), below, 1e-14) << j << " " << n;
        EXPECT_NEAR(largest_hamari_at_least(t, quick, j, n), 1.0 - below, 1e-14) << j << " " << n;
      }
      for (double q : {0.1, 0.5, 0.9, 0.99}) {
        std::uint64_t n = 1;
        while (enumerated_all_below(t, quick, j, n + 1) < q) ++n;
        EXPECT_EQ(largest_hamari_percentile(t, quick, j, q), n) << j << " " << q;
      }
    }
  }
}

TEST(machine_law, largest_hamari_against_the_stepped_chain) {
  const spin_chances chances;
  for (const mode_matrix& t : chains()) {
    for (std::uint64_t n : {1u, 2u, 150u, 1000u, 3000u, 8000u}) {
      mode_vector below{};
      for (int m = 0; m < 3; ++m) {
        below[m] = 1.0 - std::pow(1.0L - static_cast<long double>(chances[m]), n - 1.0L);
      }
      // law[m]: every hamari so far below n and the next jackpot won in m.
      mode_vector law = {1.0, 0.0, 0.0};
      for (int j = 1; j <= 600; ++j) {
        for (int m = 0; m < 3; ++m) law[m] *= below[m];
        const double all_below = law[0] + law[1] + law[2];
        if (j == 1 || j == 77 || j == 600) {
          EXPECT_NEAR(largest_hamari_below(t, chances, j, n), all_below, 1e-12 * all_below + 1e-300)
              << j << " " << n;
          EXPECT_NEAR(largest_hamari_at_least(t, chances, j, n), 1.0 - all_below, 1e-12)
              << j << " " << n;
        }
        law = step(law, t);
      }
    }
  }
}

TEST(machine_law, a_tiny_chance_of_a_long_hamari_is_not_lost_to_rounding) {
  // With every hamari's chance of reaching n near 1e-27, P(largest >= n) is
  // the expected number that do, to far more digits than a double holds.
  const spin_chances chances;
  const std::uint64_t n = 60000;
  mode_vector reach{};
  for (int m = 0; m < 3; ++m) {
    reach[m] = static_cast<double>(std::pow(1.0L - static_cast<long double>(chances[m]), n - 1.0L));
  }
  for (const mode_matrix& t : chains()) {
    mode_vector law = {1.0, 0.0, 0.0};
    double expected = 0.0;
    for (int j = 1; j <= 1000; ++j) {
      for (int m = 0; m < 3; ++m) expected += law[m] * reach[m];
      law = step(law, t);
    }
    ASSERT_GT(expected, 0.0);
    ASSERT_LT(expected, 1e-20);
    EXPECT_NEAR(largest_hamari_at_least(t, chances, 1000, n), expected, 1e-12 * expected);
    EXPECT_NEAR(largest_hamari_below(t, chances, 1000, n), 1.0, 1e-13);
  }
}

TEST(machine_law, largest_hamari_of_a_whole_run_is_nearly_poisson) {
  // Over 2^32 / 37 jackpots the hamari reaching n are rare and nearly
  // independent, so their number is nearly Poisson: P(largest >= n) =
  // 1 - exp(-mean), the mean being the stationary share's plus what the start
  // from normal mode adds while the chain settles. The approximation is good to
  // about jackpots * reach^2, far below 1e-12 once n passes 23000.
  const spin_chances chances;
  const std::uint64_t jackpots = (std::uint64_t{1} << 32) / 37;
  const mode_matrix t = transition_matrix(0.95);
  const mode_vector share = machine_shares(0.95);
  const auto poisson_mean = [&](std::uint64_t n) {
    mode_vector reach;
    for (int m = 0; m < 3; ++m) {
      reach[m] =
          static_cast<double>(std::pow(1.0L - static_cast<long double>(chances[m]), n - 1.0L));
    }
    long double mean = 0.0;
    for (int m = 0; m < 3; ++m) mean += static_cast<long double>(jackpots) * share[m] * reach[m];
    mode_vector law = {1.0, 0.0, 0.0};
    for (int j = 1; j <= 300; ++j) {
      for (int m = 0; m < 3; ++m) mean += (law[m] - share[m]) * reach[m];
      law = step(law, t);
    }
    return static_cast<double>(mean);
  };
  struct point {
    std::uint64_t n;
    double tolerance;  // relative
  };
  for (const point p : {point{15000, 1e-6}, point{18500, 1e-8}, point{23000, 1e-10},
                        point{30000, 1e-10}, point{40000, 1e-10}, point{60000, 1e-10}}) {
    const double mean = poisson_mean(p.n);
    const double at_least = -std::expm1(-mean);
    EXPECT_NEAR(largest_hamari_at_least(t, chances, jackpots, p.n), at_least,
                p.tolerance * at_least)
        << p.n;
    EXPECT_NEAR(largest_hamari_below(t, chances, jackpots, p.n), std::exp(-mean),
                p.tolerance * std::exp(-mean) * 10)
        << p.n;
  }
  for (double q : {0.5, 0.9, 0.99}) {
    // The smallest n with exp(-mean(n + 1)) >= q, by bisection.
    std::uint64_t n = 1, past = 1000000;
    while (n < past) {
      const std::uint64_t mid = (n + past) / 2;
      if (std::exp(-poisson_mean(mid + 1)) >= q) {
        past = mid;
      } else {
        n = mid + 1;
      }
    }
    const std::uint64_t percentile = largest_hamari_percentile(t, chances, jackpots, q);
    EXPECT_LE(percentile, n + 1) << q;
    EXPECT_GE(percentile + 1, n) << q;
  }
}

TEST(machine_law, clopper_pearson_textbook_values) {
  const confidence_interval none = clopper_pearson(0, 10);
  EXPECT_EQ(none.lower, 0.0);
  EXPECT_NEAR(none.upper, 1.0 - std::pow(0.025, 0.1), 1e-12);
  EXPECT_NEAR(none.upper, 0.3085, 5e-5);
  const confidence_interval all = clopper_pearson(10, 10);
  EXPECT_NEAR(all.lower, std::pow(0.025, 0.1), 1e-12);
  EXPECT_EQ(all.upper, 1.0);
  const confidence_interval half = clopper_pearson(5, 10);
  EXPECT_NEAR(half.lower, 0.1871, 5e-5);
  EXPECT_NEAR(half.upper, 0.8129, 5e-5);
  const confidence_interval ninety = clopper_pearson(0, 10, 0.9);
  EXPECT_NEAR(ninety.upper, 1.0 - std::pow(0.05, 0.1), 1e-12);
}

// P(X >= x) for X binomial(n, p), summed term by term.
long double binomial_at_least(std::uint64_t x, std::uint64_t n, long double p) {
  long double sum = 0.0;
  for (std::uint64_t k = x; k <= n; ++k) {
    sum += std::exp(std::lgamma(n + 1.0L) - std::lgamma(k + 1.0L) - std::lgamma(n - k + 1.0L) +
                    k * std::log(p) + (n - k) * std::log1p(-p));
  }
  return sum;
}

TEST(machine_law, clopper_pearson_bounds_put_half_alpha_in_each_tail) {
  struct count {
    std::uint64_t successes, trials;
  };
  for (const count c : {count{1, 10}, count{3, 20}, count{7, 50}, count{50, 100}, count{99, 100},
                        count{1, 400}, count{123, 400}}) {
    for (double confidence : {0.95, 0.99}) {
      const double half_alpha = (1 - confidence) / 2;
      const confidence_interval ci = clopper_pearson(c.successes, c.trials, confidence);
      EXPECT_NEAR(binomial_at_least(c.successes, c.trials, ci.lower), half_alpha, 1e-9 * half_alpha)
          << c.successes << "/" << c.trials;
      EXPECT_NEAR(1 - binomial_at_least(c.successes + 1, c.trials, ci.upper), half_alpha,
                  1e-9 * half_alpha)
          << c.successes << "/" << c.trials;
    }
  }
}

// Upper tails of chi-square laws of small degrees in closed form.
double closed_form_upper_tail(int degrees, double x) {
  const double h = x / 2;
  switch (degrees) {
    case 1:
      return std::erfc(std::sqrt(h));
    case 2:
      return std::exp(-h);
    case 3:
      return std::erfc(std::sqrt(h)) + std::sqrt(2 * x / pi) * std::exp(-h);
    case 4:
      return std::exp(-h) * (1 + h);
    case 5:
      return std::erfc(std::sqrt(h)) + std::sqrt(2 * x / pi) * std::exp(-h) * (1 + x / 3);
  }
  return NAN;
}

TEST(machine_law, chi_square_p_values_against_closed_forms) {
  EXPECT_NEAR(chi_square_p_value(3.841458820694124, 1), 0.05, 1e-12);
  EXPECT_NEAR(chi_square_p_value(3.84, 1), 0.05, 1e-4);
  for (int degrees = 1; degrees <= 5; ++degrees) {
    for (double x : {0.0, 0.3, 1.0, 3.84, 11.07, 40.0, 200.0}) {
      const double tail = closed_form_upper_tail(degrees, x);
      EXPECT_NEAR(chi_square_p_value(x, degrees), tail, 1e-12 * tail) << degrees << " " << x;
    }
  }
}

TEST(machine_law, chi_square_lower_tail_keeps_its_digits_below_doubles) {
  // log10 P(chi-square <= x), by mpmath's regularized lower gamma at 40 digits.
  struct lower_case {
    double statistic, degrees, log10_tail;
  };
  const lower_case cases[] = {
      {8, 5, -0.07377881645955513},    {6, 20, -2.957626077645247},
      {2, 200, -158.3999771884490},    {2000, 3000, -48.50140285996065},
      {320, 3000, -877.9405207408627}, {3000, 3000, -0.2980578357862597},
  };
  for (const lower_case& c : cases) {
    EXPECT_NEAR(chi_square_lower_log10(c.statistic, c.degrees), c.log10_tail,
                1e-10 * std::fabs(c.log10_tail))
        << c.statistic << " " << c.degrees;
    const double tail = chi_square_lower_p_value(c.statistic, c.degrees);
    if (tail > 0) {
      EXPECT_NEAR(std::log10(tail), c.log10_tail, 1e-10 * std::fabs(c.log10_tail));
      EXPECT_NEAR(tail + chi_square_p_value(c.statistic, c.degrees), 1.0, 1e-12);
    } else {
      EXPECT_LT(c.log10_tail, -307);  // only where doubles end
    }
  }
  EXPECT_EQ(chi_square_lower_log10(0, 10), -std::numeric_limits<double>::infinity());
}

TEST(machine_law, chi_square_test_of_six_outcomes) {
  const double observed[] = {18, 22, 20, 20, 20, 20};
  const double expected[] = {20, 20, 20, 20, 20, 20};
  const chi_square_result r = chi_square_test(observed, expected);
  EXPECT_NEAR(r.statistic, 0.4, 1e-15);  // (4 + 4) / 20
  EXPECT_EQ(r.degrees_of_freedom, 5);
  EXPECT_NEAR(r.p_value, closed_form_upper_tail(5, 0.4), 1e-12);

  const double one[] = {7};
  EXPECT_EQ(chi_square_test(one, one).degrees_of_freedom, 0);
  EXPECT_EQ(chi_square_test(one, one).p_value, 1.0);
}

TEST(machine_law, goodness_of_fit_of_a_small_histogram_worked_by_hand) {
  // 41 hamari against p = 1/2: expected 20.5, 10.25, 5.125, then 5.125 for
  // 4 and above, whose own first value (2.5625) is short of 5.
  const std::uint64_t counts[] = {0, 18, 12, 6, 3, 1, 0, 1};
  const hamari_fit fit = geometric_goodness_of_fit(0.5, counts);
  struct bin {
    std::uint64_t first, last;
    double observed, expected;
  };
  const bin by_hand[] = {
      {1, 1, 18, 20.5}, {2, 2, 12, 10.25}, {3, 3, 6, 5.125}, {4, UINT64_MAX, 5, 5.125}};
  ASSERT_EQ(fit.bins.size(), 4u);
  double statistic = 0.0;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(fit.bins[i].first, by_hand[i].first) << i;
    EXPECT_EQ(fit.bins[i].last, by_hand[i].last) << i;
    EXPECT_EQ(fit.bins[i].observed, by_hand[i].observed) << i;
    EXPECT_NEAR(fit.bins[i].expected, by_hand[i].expected, 1e-12) << i;
    const double d = by_hand[i].observed - by_hand[i].expected;
    statistic += d * d / by_hand[i].expected;
  }
  EXPECT_NEAR(fit.test.statistic, statistic, 1e-12);
  EXPECT_NEAR(fit.test.statistic, 0.7561, 1e-4);
  EXPECT_EQ(fit.test.degrees_of_freedom, 3);
  EXPECT_NEAR(fit.test.p_value, closed_form_upper_tail(3, statistic), 1e-12);
}

// A histogram of n hamari as close to the law of chance p as whole numbers
// allow: its cumulative counts are n P(H <= k) rounded.
std::vector<std::uint64_t> law_shaped_histogram(double p, std::int64_t n) {
  std::vector<std::uint64_t> counts = {0};
  long double cdf = 0.0, term = p;
  std::int64_t counted = 0;
  while (counted < n) {
    cdf += term;
    term *= 1.0L - static_cast<long double>(p);
    const std::int64_t upto = std::llround(n * cdf);
    counts.push_back(upto - counted);
    counted = upto;
  }
  return counts;
}

TEST(machine_law, goodness_of_fit_bins_cover_every_hamari_with_five_expected) {
  for (double p : {1.0 / 247, 1.0 / 988, 1.0 / 37}) {
    const std::vector<std::uint64_t> counts = law_shaped_histogram(p, 200000);
    double total = 0.0;
    for (std::uint64_t c : counts) total += static_cast<double>(c);
    const hamari_fit fit = geometric_goodness_of_fit(p, counts);
    ASSERT_GE(fit.bins.size(), 2u);
    EXPECT_EQ(fit.test.degrees_of_freedom, static_cast<int>(fit.bins.size()) - 1);
    std::uint64_t next = 1;
    double observed = 0.0, expected = 0.0;
    for (const hamari_bin& bin : fit.bins) {
      EXPECT_EQ(bin.first, next);
      EXPECT_GE(bin.expected, 5.0);
      if (bin.last != UINT64_MAX) {
        // A bin closes at the first value that brings it to 5.
        const double without_last =
            total * (geometric_survival(p, bin.first) - geometric_survival(p, bin.last));
        EXPECT_LT(without_last, 5.0) << bin.first << ".." << bin.last;
        next = bin.last + 1;
      }
      observed += bin.observed;
      expected += bin.expected;
    }
    EXPECT_EQ(fit.bins.back().last, UINT64_MAX);
    EXPECT_NEAR(fit.bins.back().expected, total * geometric_survival(p, fit.bins.back().first),
                1e-6);
    EXPECT_EQ(observed, total);
    EXPECT_NEAR(expected, total, 1e-8 * total);
    // A histogram shaped like the law passes, and the same one held against a
    // chance a quarter off fails.
    EXPECT_GT(fit.test.p_value, 0.99) << p;
    EXPECT_LT(geometric_goodness_of_fit(p * 1.25, counts).test.p_value, 1e-6) << p;
  }
}

TEST(machine_law, goodness_of_fit_with_too_few_hamari_tests_nothing) {
  const std::uint64_t counts[] = {0, 3, 2, 1, 0, 1};
  const hamari_fit fit = geometric_goodness_of_fit(1.0 / 37, counts);
  EXPECT_EQ(fit.test.degrees_of_freedom, 0);
  EXPECT_EQ(fit.test.p_value, 1.0);
  EXPECT_TRUE(geometric_goodness_of_fit(0.5, {}).bins.empty());
}

TEST(geometric_law, a_percentile_that_the_law_meets_exactly_is_that_k) {
  struct tie_case {
    double p;
    double q;
    std::uint64_t k;
  };
  // P(H <= k) = 1 - (1-p)^k, exact in binary for these.
  const tie_case ties[] = {
      {0.25, 0.25, 1}, {0.25, 0.4375, 2}, {0.5, 0.75, 2}, {0.5, 0.5, 1}, {0.5, 0.875, 3}};
  for (const tie_case& t : ties) {
    EXPECT_EQ(geometric_percentile(t.p, t.q), t.k) << t.p << " " << t.q;
    // Just above the tie the next k.
    EXPECT_EQ(geometric_percentile(t.p, std::nextafter(t.q, 1.0)), t.k + 1) << t.p << " " << t.q;
  }
}

// The chain's stationary law, by stepping it from equal shares.
mode_vector stationary(const mode_matrix& t) {
  mode_vector v = {1.0 / 3, 1.0 / 3, 1.0 / 3};
  for (int i = 0; i < 5000; ++i) v = step(v, t);
  return v;
}

// lim Var(f(X_1) + ... + f(X_n)) / n summed lag by lag: Var f plus twice the
// covariance of f(X_0) and f(X_k), k = 1..400, from powers of the chain.
double summed_covariances(const mode_matrix& t, const mode_vector& f) {
  const mode_vector pi = stationary(t);
  double mean = 0;
  for (int m = 0; m < 3; ++m) mean += pi[m] * f[m];
  mode_vector centred, ahead;  // ahead = P^k centred
  for (int m = 0; m < 3; ++m) ahead[m] = centred[m] = f[m] - mean;
  double variance = 0;
  for (int m = 0; m < 3; ++m) variance += pi[m] * centred[m] * centred[m];
  for (int k = 1; k <= 400; ++k) {
    mode_vector next{};
    for (int a = 0; a < 3; ++a) {
      for (int b = 0; b < 3; ++b) next[a] += t[a][b] * ahead[b];
    }
    ahead = next;
    for (int m = 0; m < 3; ++m) variance += 2 * pi[m] * centred[m] * ahead[m];
  }
  return variance;
}

TEST(interval_law, long_run_variance_sums_the_chains_covariances) {
  const spin_chances chances;
  const mode_vector means = {geometric_mean(chances[0]), geometric_mean(chances[1]),
                             geometric_mean(chances[2])};
  for (const mode_matrix& t : chains()) {
    for (const mode_vector& f : {mode_vector{1, 0, 0}, mode_vector{0, 0, 1}, means}) {
      const double expected = summed_covariances(t, f);
      EXPECT_NEAR(long_run_variance(t, f), expected, 1e-9 * expected + 1e-15);
    }
    const mode_vector pi = stationary(t);
    double total = 0;
    for (int m = 0; m < 3; ++m) {
      total += pi[m] * (1 - chances[m]) / (chances[m] * chances[m]);
    }
    const double sd = std::sqrt(total + summed_covariances(t, means));
    EXPECT_NEAR(pooled_hamari_sd(t, chances), sd, 1e-9 * sd);
  }
  // Independent modes (shift rate 100 %): the spins' share of a mode is a ratio
  // of sums of independent pairs (H, mode); by the delta method its sd times
  // sqrt(n) is sqrt(E[H^2 (1[mode] - s)^2]) / E[H], s the share.
  const mode_vector pi = stationary(transition_matrix(1.0));
  const double mean = pi[0] * means[0] + pi[1] * means[1] + pi[2] * means[2];
  for (int mode = 0; mode < 3; ++mode) {
    const double s = pi[mode] * means[mode] / mean;
    double square = 0;
    for (int m = 0; m < 3; ++m) {
      const double second = (2 - chances[m]) / (chances[m] * chances[m]);  // E[H^2]
      const double a = (m == mode ? 1 : 0) - s;
      square += pi[m] * second * a * a;
    }
    EXPECT_NEAR(spin_share_sd(transition_matrix(1.0), mode, chances), std::sqrt(square) / mean,
                1e-9);
  }
}

TEST(interval_law, share_interval_is_clopper_pearson_on_the_chains_effective_count) {
  // Normal mode or not is a two-state chain (low and high mode go on alike):
  // leaving normal 2c/3, returning 1/3, so its count's variance is the
  // binomial one times (1 + l) / (1 - l), l = 1 - 2c/3 - 1/3.
  for (double c : {1.0, 0.95, 0.5, 0.1}) {
    const double l = 1 - 2 * c / 3 - 1.0 / 3;
    const double r = (1 + l) / (1 - l);
    const mode_matrix t = transition_matrix(c);
    EXPECT_NEAR(share_variance_ratio(t, normal_index), r, 1e-12) << c;
    // No jackpot or every one in normal mode: the closed forms of n / r trials.
    EXPECT_NEAR(mode_share_interval(t, normal_index, 0, 40).upper, 1 - std::pow(0.025, r / 40),
                1e-12);
    EXPECT_EQ(mode_share_interval(t, normal_index, 0, 40).lower, 0.0);
    EXPECT_NEAR(mode_share_interval(t, normal_index, 40, 40).lower, std::pow(0.025, r / 40), 1e-12);
    EXPECT_EQ(mode_share_interval(t, normal_index, 40, 40).upper, 1.0);
  }
  // Independent modes: Clopper-Pearson itself.
  const confidence_interval plain = clopper_pearson(123, 400);
  const confidence_interval chained =
      mode_share_interval(transition_matrix(1.0), high_index, 123, 400);
  EXPECT_NEAR(chained.lower, plain.lower, 1e-14);
  EXPECT_NEAR(chained.upper, plain.upper, 1e-14);
  // Shift rate 0: every jackpot is in normal mode and nothing varies.
  EXPECT_EQ(share_variance_ratio(transition_matrix(0.0), normal_index), 1.0);
}

TEST(interval_law, mean_interval_of_a_known_sd) {
  EXPECT_NEAR(geometric_sd(0.25), std::sqrt(0.75) * 4, 1e-15);
  const double sd = geometric_sd(1.0 / 247);  // sqrt(246 * 247)
  EXPECT_NEAR(sd, std::sqrt(246.0 * 247.0), 1e-10);
  const confidence_interval ci = mean_interval(250, sd, 100);
  EXPECT_NEAR(ci.lower, 250 - 1.959963984540054 * sd / 10, 1e-9);
  EXPECT_NEAR(ci.upper, 250 + 1.959963984540054 * sd / 10, 1e-9);
  const confidence_interval wider = mean_interval(250, sd, 100, 0.99);
  EXPECT_NEAR(wider.upper, 250 + 2.5758293035489004 * sd / 10, 1e-9);
}

TEST(interval_law, percentile_ranks_from_binomial_tails) {
  // Textbook: the median of 10 lies between the 2nd and 9th of them with chance
  // 1 - 2 * 11/1024; the 90th percentile of 10 has no upper bound.
  struct known {
    std::uint64_t n;
    double q;
    std::uint64_t lower, upper;
    double coverage;
  };
  const double ninety_below_7 = 1 - static_cast<double>(binomial_at_least(7, 10, 0.9L));
  for (const known& k :
       {known{10, 0.5, 2, 9, 1 - 22.0 / 1024}, known{10, 0.9, 7, 11, 1 - ninety_below_7},
        known{3, 0.5, 0, 4, 1.0}, known{1, 0.99, 1, 2, 0.99}}) {
    const rank_interval ranks = percentile_ranks(k.n, k.q);
    EXPECT_EQ(ranks.lower, k.lower) << k.n << " " << k.q;
    EXPECT_EQ(ranks.upper, k.upper) << k.n << " " << k.q;
    EXPECT_NEAR(ranks.coverage, k.coverage, 1e-12) << k.n << " " << k.q;
  }
  // Each end is the last rank that leaves at most 2.5 % out.
  for (std::uint64_t n : {5u, 20u, 37u, 100u, 400u}) {
    for (double q : {0.1, 0.5, 0.9, 0.99}) {
      const rank_interval r = percentile_ranks(n, q);
      const auto below = [&](std::uint64_t rank) {  // P(B < rank)
        return 1 - static_cast<double>(binomial_at_least(rank, n, q));
      };
      const auto at_least = [&](std::uint64_t rank) {
        return static_cast<double>(binomial_at_least(rank, n, q));
      };
      if (r.lower > 0) {
        EXPECT_LE(below(r.lower), 0.025 + 1e-12) << n << " " << q;
      }
      EXPECT_GT(below(r.lower + 1), 0.025) << n << " " << q;
      if (r.upper <= n) {
        EXPECT_LE(at_least(r.upper), 0.025 + 1e-12) << n << " " << q;
      }
      EXPECT_GT(at_least(r.upper - 1), 0.025) << n << " " << q;
      EXPECT_GE(r.coverage, 0.95);
      EXPECT_LE(r.lower, static_cast<std::uint64_t>(std::ceil(q * n)));
      EXPECT_GE(r.upper, static_cast<std::uint64_t>(std::ceil(q * n)));
    }
  }
}

// Ideal data: the intervals cover the law's figure in about 95 % of samples
// (the percentiles' at least their stated coverage), within a binomial
// tolerance of 4.5 standard deviations over the trials.
TEST(interval_law, intervals_cover_the_ideal_figures_as_stated) {
  constexpr int trials = 2000;
  const double tolerance = 4.5 * std::sqrt(0.95 * 0.05 / trials);
  const spin_chances chances;
  std::mt19937_64 numbers(20261220);
  {
    // One mode's hamari: mean and percentiles.
    const double p = chances[high_index];
    constexpr std::uint64_t n = 300;
    std::geometric_distribution<std::uint64_t> failures(p);
    int mean_covered = 0;
    int percentile_covered[2] = {0, 0};
    double least_coverage[2] = {1, 1};
    const double qs[2] = {0.5, 0.9};
    for (int trial = 0; trial < trials; ++trial) {
      std::vector<std::uint64_t> hamari(n);
      double sum = 0;
      for (std::uint64_t& h : hamari) {
        h = failures(numbers) + 1;
        sum += static_cast<double>(h);
      }
      const confidence_interval mean = mean_interval(sum / n, geometric_sd(p), n);
      mean_covered += mean.lower <= geometric_mean(p) && geometric_mean(p) <= mean.upper;
      std::sort(hamari.begin(), hamari.end());
      for (int i = 0; i < 2; ++i) {
        const rank_interval r = percentile_ranks(n, qs[i]);
        const std::uint64_t truth = geometric_percentile(p, qs[i]);
        least_coverage[i] = r.coverage;
        percentile_covered[i] += hamari[r.lower - 1] <= truth && truth <= hamari[r.upper - 1];
      }
    }
    EXPECT_NEAR(mean_covered / double{trials}, 0.95, tolerance);
    for (int i = 0; i < 2; ++i) {
      EXPECT_GE(percentile_covered[i] / double{trials}, least_coverage[i] - tolerance) << qs[i];
    }
  }
  for (double c : {0.95, 0.1}) {
    // Jackpots along the mode chain: each mode's share, and the mean hamari of all.
    const mode_matrix t = transition_matrix(c);
    const mode_vector pi = stationary(t);
    const double pooled_mean = pooled_mean_hamari(pi, chances);
    mode_vector occupancy;  // the long-run share of spins in each mode
    for (int m = 0; m < 3; ++m) occupancy[m] = pi[m] / chances[m] / pooled_mean;
    constexpr std::uint64_t n = 500;
    std::uniform_real_distribution<double> uniform(0, 1);
    int share_covered[3] = {0, 0, 0};
    int spin_share_covered[3] = {0, 0, 0};
    int mean_covered = 0;
    for (int trial = 0; trial < trials; ++trial) {
      int mode = uniform(numbers) < pi[0] ? 0 : uniform(numbers) * (pi[1] + pi[2]) < pi[1] ? 1 : 2;
      std::uint64_t counts[3] = {0, 0, 0};
      double spins = 0;
      double mode_spins[3] = {0, 0, 0};
      for (std::uint64_t j = 0; j < n; ++j) {
        ++counts[mode];
        const auto hamari = static_cast<double>(
            std::geometric_distribution<std::uint64_t>(chances[mode])(numbers) + 1);
        spins += hamari;
        mode_spins[mode] += hamari;
        const double u = uniform(numbers);
        mode = u < t[mode][0] ? 0 : u < t[mode][0] + t[mode][1] ? 1 : 2;
      }
      for (int m = 0; m < 3; ++m) {
        const confidence_interval share = mode_share_interval(t, m, counts[m], n);
        share_covered[m] += share.lower <= pi[m] && pi[m] <= share.upper;
        const double truth = occupancy[m];
        const confidence_interval spin_share =
            mean_interval(mode_spins[m] / spins, spin_share_sd(t, m, chances), n);
        spin_share_covered[m] += spin_share.lower <= truth && truth <= spin_share.upper;
      }
      const confidence_interval mean = mean_interval(spins / n, pooled_hamari_sd(t, chances), n);
      mean_covered += mean.lower <= pooled_mean && pooled_mean <= mean.upper;
    }
    for (int m = 0; m < 3; ++m) {
      EXPECT_NEAR(share_covered[m] / double{trials}, 0.95, tolerance) << c << " " << m;
      EXPECT_NEAR(spin_share_covered[m] / double{trials}, 0.95, tolerance) << c << " " << m;
    }
    EXPECT_NEAR(mean_covered / double{trials}, 0.95, tolerance) << c;
  }
}

}  // namespace
}  // namespace zelka
