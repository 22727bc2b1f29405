#include "machine_law.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace zelka {
namespace {

// Every figure a test holds the unit against is worked out here, from the
// definitions: by iterating the chain, enumerating mode paths, summing pmfs
// term by term, or from textbook closed forms.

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

}  // namespace
}  // namespace zelka
