/*
 * Turns win-pair counts into test figures and rates a multiplier by the shortest vector of its
 * dual lattice. For the counts, each lag becomes a z-score, and the scores are then judged
 * together by their largest and by their sum of squares. For the multiplier, a basis is built,
 * reduced and then searched exhaustively; reduction changes the basis but not the lattice, so it
 * affects only the cost of the search. Floating point steers the reduction and search, while
 * vectors and their lengths stay in integers.
 */
#include "stats/lattice.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "random_source.h"
#include "stats/inference.h"

namespace zelka {

// With 100 wins in 1001 values, expected is 100 * 99 / 1000 = 9.9 and sd about 2.84, so 15 pairs
// give z of about 1.79. Wins equal to values would make sd 0, and a tally without lags would leave
// chi-square no degrees of freedom.
lag_test test_lags(const lag_tally& tally) {
  lag_test test;
  const double n = static_cast<double>(tally.values);
  const double w = static_cast<double>(tally.wins);
  const double p = w / n;
  const double expected = w * (w - 1) / (n - 1);
  const double sd = std::sqrt(n) * p * (1 - p);
  for (std::size_t k = 1; k < tally.pairs.size(); ++k) {
    const double z = (static_cast<double>(tally.pairs[k]) - expected) / sd;
    test.lags.push_back({static_cast<int>(k), tally.pairs[k], expected, z});
    test.chi_square += z * z;
    // The strict comparison leaves a tie with the smaller lag.
    if (std::fabs(z) > std::fabs(test.largest_z)) {
      test.largest_z = z;
      test.at_lag = static_cast<int>(k);
    }
  }
  const double lags = static_cast<double>(test.lags.size());
  const double one = std::erfc(std::fabs(test.largest_z) / std::numbers::sqrt2);
  // Computes 1 - (1 - one)^lags through logarithms: for one = 1e-20, 1 - one would round to 1 and
  // the result to 0, whereas this keeps about lags * 1e-20. The guard avoids the logarithm of 0
  // when every z is 0.
  test.p_largest = one >= 1 ? 1.0 : -std::expm1(lags * std::log1p(-one));
  test.p_chi_square = chi_square_p_value(test.chi_square, lags);
  test.p_chi_square_at_most = chi_square_lower_p_value(test.chi_square, lags);
  test.log10_p_chi_square_at_most = chi_square_lower_log10(test.chi_square, lags);
  return test;
}

namespace {

// Lengths and products of the lattice's vectors reach past 64 bits.
__extension__ typedef __int128 wide_int;
__extension__ typedef unsigned __int128 wide_unsigned;

constexpr int most_dimensions = 6;
using lattice_vector = std::array<std::int64_t, most_dimensions>;

wide_int dot(const lattice_vector& x, const lattice_vector& y, int t) {
  wide_int sum = 0;
  for (int i = 0; i < t; ++i) sum += static_cast<wide_int>(x[i]) * y[i];
  return sum;
}

struct gram_schmidt {
  std::array<std::array<long double, most_dimensions>, most_dimensions> mu{};
  std::array<long double, most_dimensions> norm{};  // |b*_i|^2
};

// Works from dot products alone, never forming the b* vectors. Row i needs the mu and norm of the
// rows before it, hence the order; the rows must be independent, or a norm used as divisor would
// be 0.
gram_schmidt orthogonalise(const std::array<lattice_vector, most_dimensions>& b, int t) {
  gram_schmidt g;
  for (int i = 0; i < t; ++i) {
    for (int j = 0; j < i; ++j) {
      long double s = static_cast<long double>(dot(b[i], b[j], t));
      for (int k = 0; k < j; ++k) s -= g.mu[j][k] * g.mu[i][k] * g.norm[k];
      g.mu[i][j] = s / g.norm[j];
    }
    long double s = static_cast<long double>(dot(b[i], b[i], t));
    for (int k = 0; k < i; ++k) s -= g.mu[i][k] * g.mu[i][k] * g.norm[k];
    g.norm[i] = s;
  }
  return g;
}

// Lenstra-Lenstra-Lovasz reduction: short, nearly orthogonal rows, so that
// the enumeration below has little to search.
void reduce(std::array<lattice_vector, most_dimensions>& b, int t) {
  int k = 1;
  while (k < t) {
    gram_schmidt g = orthogonalise(b, t);
    // Downwards, because subtracting row j changes mu[k][i] for i <= j only, so the coefficients
    // already rounded away stay small.
    for (int j = k - 1; j >= 0; --j) {
      const auto q = static_cast<std::int64_t>(std::llround(g.mu[k][j]));
      if (q == 0) continue;
      for (int i = 0; i < t; ++i) b[k][i] -= q * b[j][i];
      g = orthogonalise(b, t);
    }
    // The factor below 1 makes each swap shrink the basis by a definite amount, so the loop ends.
    // After a swap, k steps back because the row now at k - 1 must be checked against the one
    // before it.
    if (g.norm[k] >= (0.99L - g.mu[k][k - 1] * g.mu[k][k - 1]) * g.norm[k - 1]) {
      ++k;
    } else {
      std::swap(b[k], b[k - 1]);
      k = std::max(k - 1, 1);
    }
  }
}

// The shortest nonzero combination of the rows, by Fincke and Pohst's
// enumeration of every combination within the best length so far, each
// length computed in integers.
std::uint64_t shortest(const std::array<lattice_vector, most_dimensions>& b, int t) {
  const gram_schmidt g = orthogonalise(b, t);
  wide_int best = dot(b[0], b[0], t);
  for (int i = 1; i < t; ++i) best = std::min(best, dot(b[i], b[i], t));
  std::array<std::int64_t, most_dimensions> x{};
  // Level by level from the last row down, `above` the squared length of the
  // combination's part along b*_(level+1) .. b*_(t-1).
  auto bound = [&] { return static_cast<long double>(best) * (1 + 1e-9L) + 1; };
  auto search = [&](auto& self, int level, long double above) -> void {
    // The value of x[level] that would cancel the part along b*_level, given the coefficients
    // already chosen above it; candidates spread out from here.
    long double c = 0;
    for (int j = level + 1; j < t; ++j) c -= static_cast<long double>(x[j]) * g.mu[j][level];
    // Reads the bound afresh, so a shorter vector found earlier narrows later ranges. Its slight
    // slack keeps rounding from cutting off a valid candidate.
    const long double room = (bound() - above) / g.norm[level];
    if (room < 0) return;
    const long double reach = std::sqrt(room);
    const auto lo = static_cast<std::int64_t>(std::ceil(c - reach));
    const auto hi = static_cast<std::int64_t>(std::floor(c + reach));
    for (std::int64_t v = lo; v <= hi; ++v) {
      x[level] = v;
      const long double d = static_cast<long double>(v) - c;
      const long double here = above + d * d * g.norm[level];
      if (level > 0) {
        self(self, level - 1, here);
        continue;
      }
      // The all-zero combination always falls within the bound and would make the best length 0.
      bool zero = true;
      for (int i = 0; i < t; ++i) zero = zero && x[i] == 0;
      if (zero) continue;
      lattice_vector s{};
      for (int r = 0; r < t; ++r) {
        for (int i = 0; i < t; ++i) s[i] += x[r] * b[r][i];
      }
      best = std::min(best, dot(s, s, t));
    }
    x[level] = 0;
  };
  search(search, t - 1, 0.0L);
  // Fits 64 bits: the shortest squared length is at most gamma_t m^(2/t), about 1.155 * 2^32 at
  // its largest for m <= 2^32.
  return static_cast<std::uint64_t>(best);
}

}  // namespace

// For a = 5, m = 16, t = 2 the rows (16, 0) and (-5, 1) reduce to (1, 3) and (-5, 1). The shortest
// has nu_squared 10, giving mu = 10 pi / 16, about 1.96, and normalised about 0.74.
spectral_figure spectral_test(std::uint64_t a, std::uint64_t m, int dimension) {
  const int t = dimension;
  // The dual lattice's basis: (m, 0, ...), and for j >= 1 the row with
  // -a^j mod m first and 1 in place j.
  std::array<lattice_vector, most_dimensions> b{};
  b[0][0] = static_cast<std::int64_t>(m);
  std::uint64_t power = 1;
  for (int j = 1; j < t; ++j) {
    power = static_cast<std::uint64_t>(static_cast<wide_unsigned>(power) * a % m);
    b[j][0] = -static_cast<std::int64_t>(power);
    b[j][j] = 1;
  }
  reduce(b, t);
  spectral_figure figure;
  figure.dimension = t;
  figure.nu_squared = shortest(b, t);
  figure.nu = std::sqrt(static_cast<double>(figure.nu_squared));
  const double half = t / 2.0;
  const double md = static_cast<double>(m);
  figure.mu =
      std::pow(std::numbers::pi, half) * std::pow(figure.nu, t) / (std::tgamma(half + 1) * md);
  // Hermite's constants gamma_t^t for t = 2..6.
  static constexpr double hermite_power[] = {0, 0, 4.0 / 3, 2, 4, 8, 64.0 / 3};
  // The table holds gamma_t^t, indexed by t, so the t-th root recovers gamma_t.
  const double gamma = std::pow(hermite_power[t], 1.0 / t);
  figure.normalised = figure.nu / (std::sqrt(gamma) * std::pow(md, 1.0 / t));
  return figure;
}

lattice_figures lattice_tests(const std::array<lag_tally, mode_count>& lags) {
  lattice_figures figures;
  for (int m = 0; m < mode_count; ++m) figures.lags[m] = test_lags(lags[m]);
  for (int t = 2; t <= 6; ++t) {
    figures.spectral.push_back(spectral_test(lcg_multiplier, value_period, t));
  }
  return figures;
}

std::vector<lag_figure> straying_lags(const lag_test& test, std::size_t count) {
  std::vector<lag_figure> most = test.lags;
  const std::size_t shown = std::min(count, most.size());
  std::partial_sort(most.begin(), most.begin() + static_cast<std::ptrdiff_t>(shown), most.end(),
                    [](const lag_figure& a, const lag_figure& b) {
                      // Compares sizes, so strong deficits rank with strong excesses. The lag
                      // decides ties because partial_sort does not preserve the order of equals.
                      return std::fabs(a.z) > std::fabs(b.z) ||
                             (std::fabs(a.z) == std::fabs(b.z) && a.lag < b.lag);
                    });
  most.resize(shown);
  return most;
}

}  // namespace zelka
