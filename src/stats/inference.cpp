#include "stats/inference.h"

#include <algorithm>
#include <boost/math/policies/policy.hpp>
#include <boost/math/special_functions/beta.hpp>
#include <boost/math/special_functions/erf.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <cmath>
#include <limits>
#include <numbers>

namespace zelka {

namespace {

namespace policies = boost::math::policies;

// Boost throws on arguments outside a function's domain; the contracts exclude
// those, and should one slip through it gives NaN rather than an exception.
using quiet_policy = policies::policy<policies::domain_error<policies::errno_on_error>,
                                      policies::pole_error<policies::errno_on_error>,
                                      policies::overflow_error<policies::errno_on_error>,
                                      policies::evaluation_error<policies::errno_on_error>,
                                      policies::rounding_error<policies::errno_on_error>>;

// Clopper-Pearson's bounds for x successes in n trials, x and n real: the beta
// quantiles where the binomial tails equal half_alpha; the upper one from the
// complement, which keeps its digits near 1.
confidence_interval beta_bounds(double x, double n, bool none, bool all, double confidence) {
  const double half_alpha = (1.0 - confidence) / 2;
  const double lower =
      none ? 0.0 : boost::math::ibeta_inv(x, n - x + 1, half_alpha, quiet_policy());
  const double upper =
      all ? 1.0 : boost::math::ibetac_inv(x + 1, n - x, half_alpha, quiet_policy());
  return {lower, upper};
}

}  // namespace

confidence_interval clopper_pearson(std::uint64_t successes, std::uint64_t trials,
                                    double confidence) {
  return beta_bounds(static_cast<double>(successes), static_cast<double>(trials), successes == 0,
                     successes == trials, confidence);
}

double long_run_variance(const mode_matrix& transition, const mode_vector& f) {
  const mode_vector pi = stationary_distribution(transition);
  double mean = 0;
  for (int m = 0; m < mode_count; ++m) mean += pi[m] * f[m];
  mode_vector centred;
  for (int m = 0; m < mode_count; ++m) centred[m] = f[m] - mean;
  // g solves (I - P + 1 pi) g = centred (the fundamental matrix's Poisson
  // equation); then the variance is 2 <centred, g> - <centred, centred>, both
  // weighted by pi. Cramer's rule on the 3 x 3 system.
  mode_matrix a;
  for (int i = 0; i < mode_count; ++i) {
    for (int j = 0; j < mode_count; ++j) {
      a[i][j] = (i == j ? 1.0 : 0.0) - transition[i][j] + pi[j];
    }
  }
  const auto det = [](const mode_matrix& m) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  };
  const double whole = det(a);
  double variance = 0;
  for (int j = 0; j < mode_count; ++j) {
    mode_matrix replaced = a;
    for (int i = 0; i < mode_count; ++i) replaced[i][j] = centred[i];
    const double g = det(replaced) / whole;
    variance += pi[j] * centred[j] * (2 * g - centred[j]);
  }
  return std::max(variance, 0.0);
}

double share_variance_ratio(const mode_matrix& transition, int mode) {
  const double share = stationary_distribution(transition)[mode];
  const double binomial = share * (1 - share);
  if (!(binomial > 1e-12)) return 1.0;
  mode_vector indicator{};
  indicator[mode] = 1.0;
  const double ratio = long_run_variance(transition, indicator) / binomial;
  return ratio > 0 ? ratio : 1.0;
}

confidence_interval mode_share_interval(const mode_matrix& transition, int mode,
                                        std::uint64_t count, std::uint64_t jackpots,
                                        double confidence) {
  const double r = share_variance_ratio(transition, mode);
  return beta_bounds(static_cast<double>(count) / r, static_cast<double>(jackpots) / r, count == 0,
                     count == jackpots, confidence);
}

double geometric_sd(double p) {
  return std::sqrt(1 - p) / p;
}

double pooled_hamari_sd(const mode_matrix& transition, const spin_chances& chances) {
  const mode_vector pi = stationary_distribution(transition);
  mode_vector means;
  double within = 0;
  for (int m = 0; m < mode_count; ++m) {
    means[m] = geometric_mean(chances[m]);
    within += pi[m] * (1 - chances[m]) / (chances[m] * chances[m]);
  }
  return std::sqrt(within + long_run_variance(transition, means));
}

double spin_share_sd(const mode_matrix& transition, int mode, const spin_chances& chances) {
  const mode_vector pi = stationary_distribution(transition);
  const double mean = pooled_mean_hamari(pi, chances);
  const double share = pi[mode] * geometric_mean(chances[mode]) / mean;
  // share = S_mode / S near the law: its error is the sum of H (1[mode] - share)
  // over the jackpots, divided by the spins.
  mode_vector deviation;
  double within = 0;
  for (int m = 0; m < mode_count; ++m) {
    const double weight = (m == mode ? 1.0 : 0.0) - share;
    deviation[m] = geometric_mean(chances[m]) * weight;
    within += pi[m] * (1 - chances[m]) / (chances[m] * chances[m]) * weight * weight;
  }
  return std::sqrt(within + long_run_variance(transition, deviation)) / mean;
}

confidence_interval mean_interval(double mean, double sd, std::uint64_t n, double confidence) {
  const double z = std::sqrt(2.0) * boost::math::erf_inv(confidence, quiet_policy());
  const double half = z * sd / std::sqrt(static_cast<double>(n));
  return {mean - half, mean + half};
}

rank_interval percentile_ranks(std::uint64_t n, double q, double confidence) {
  const double half_alpha = (1.0 - confidence) / 2;
  const double trials = static_cast<double>(n);
  // P(B <= k) and P(B > k) for k < n, each from its own incomplete beta.
  const auto at_most = [&](std::uint64_t k) {
    const double x = static_cast<double>(k);
    return boost::math::ibetac(x + 1, trials - x, q, quiet_policy());
  };
  const auto beyond = [&](std::uint64_t k) {
    const double x = static_cast<double>(k);
    return boost::math::ibeta(x + 1, trials - x, q, quiet_policy());
  };
  // lower - 1 is the largest k < n with P(B <= k) <= half_alpha, if any.
  rank_interval ranks{0, n + 1, 1.0};
  if (at_most(0) <= half_alpha) {
    std::uint64_t good = 0, bad = n;  // at_most(good) <= half_alpha; at_most(n) is 1
    while (bad - good > 1) {
      const std::uint64_t mid = good + (bad - good) / 2;
      (at_most(mid) <= half_alpha ? good : bad) = mid;
    }
    ranks.lower = good + 1;
    ranks.coverage -= at_most(good);
  }
  // upper - 1 is the smallest k < n with P(B > k) <= half_alpha, if any.
  if (beyond(n - 1) <= half_alpha) {
    std::uint64_t good = n - 1;  // beyond(good) <= half_alpha
    std::uint64_t bad = 0;
    if (beyond(0) <= half_alpha) {
      good = 0;
    } else {
      while (good - bad > 1) {
        const std::uint64_t mid = bad + (good - bad) / 2;
        (beyond(mid) <= half_alpha ? good : bad) = mid;
      }
    }
    ranks.upper = good + 1;
    ranks.coverage -= beyond(good);
  }
  return ranks;
}

double chi_square_p_value(double statistic, double degrees_of_freedom) {
  return boost::math::gamma_q(degrees_of_freedom / 2, statistic / 2, quiet_policy());
}

double chi_square_lower_p_value(double statistic, double degrees_of_freedom) {
  return boost::math::gamma_p(degrees_of_freedom / 2, statistic / 2, quiet_policy());
}

double chi_square_lower_log10(double statistic, double degrees_of_freedom) {
  const double a = degrees_of_freedom / 2, x = statistic / 2;
  if (x <= 0) return -std::numeric_limits<double>::infinity();
  // Where the tail is not small it is a double: its log as it is.
  if (x >= a) return std::log10(chi_square_lower_p_value(statistic, degrees_of_freedom));
  // P(a, x) = x^a e^-x / Gamma(a + 1) * sum x^k / ((a + 1) ... (a + k)), whose
  // terms fall at least as fast as x / (a + 1) < 1.
  double sum = 1, term = 1;
  for (int k = 1; term > 1e-17 * sum; ++k) {
    term *= x / (a + k);
    sum += term;
  }
  return (a * std::log(x) - x - std::lgamma(a + 1) + std::log(sum)) / std::numbers::ln10;
}

namespace {

chi_square_result pearson(double statistic, std::size_t cells) {
  const int degrees = static_cast<int>(cells) - 1;
  return {statistic, std::max(degrees, 0),
          degrees > 0 ? chi_square_p_value(statistic, degrees) : 1.0};
}

}  // namespace

chi_square_result chi_square_test(std::span<const double> observed,
                                  std::span<const double> expected) {
  double statistic = 0.0;
  for (std::size_t i = 0; i < observed.size(); ++i) {
    const double d = observed[i] - expected[i];
    statistic += d * d / expected[i];
  }
  return pearson(statistic, observed.size());
}

double largest_deviation_at_least(std::span<const hamari_bin> bins, double total, double d) {
  if (d <= 0) return 1.0;
  double log_none = 0;  // log P(no bin strays d or more)
  for (const hamari_bin& bin : bins) {
    const double q = bin.expected / total;
    double strays = 0;
    // P(X <= expected (1 - d)) and P(X >= expected (1 + d)), X binomial.
    const double below = std::floor(bin.expected * (1 - d));
    if (below >= 0) strays += boost::math::ibetac(below + 1, total - below, q, quiet_policy());
    const double above = std::ceil(bin.expected * (1 + d));
    if (above <= total) strays += boost::math::ibeta(above, total - above + 1, q, quiet_policy());
    if (strays >= 1) return 1.0;
    log_none += std::log1p(-strays);
  }
  return -std::expm1(log_none);
}

double largest_deviation_median(std::span<const hamari_bin> bins, double total) {
  if (bins.empty()) return 0.0;
  // Eight standard deviations of the smallest bin's share: far out already.
  double smallest = bins.front().expected;
  for (const hamari_bin& bin : bins) smallest = std::min(smallest, bin.expected);
  double low = 0, high = 8 / std::sqrt(smallest);
  while (largest_deviation_at_least(bins, total, high) > 0.5) high *= 2;
  // To five digits, finer than it is shown with.
  while (high - low > 1e-5 * high) {
    const double middle = (low + high) / 2;
    (largest_deviation_at_least(bins, total, middle) > 0.5 ? low : high) = middle;
  }
  return high;
}

hamari_fit geometric_goodness_of_fit(double p, std::span<const std::uint64_t> counts) {
  constexpr double min_expected = 5.0;
  std::uint64_t total = 0;
  for (std::uint64_t c : counts) total += c;
  hamari_fit fit{{0.0, 0, 1.0}, {}};
  if (total == 0) return fit;
  const double n = static_cast<double>(total);

  std::uint64_t first = 1;
  std::uint64_t binned = 0;  // observed in the closed bins so far
  double bin_expected = 0.0;
  std::uint64_t bin_observed = 0;
  for (std::uint64_t k = 1;; ++k) {
    bin_expected += n * geometric_pmf(p, k);
    bin_observed += k < counts.size() ? counts[k] : 0;
    if (n * geometric_survival(p, k + 1) < min_expected) {
      // What is left, from `first` on, joins one open bin; its expected count is
      // the tail that the previous bin left at min_expected or more.
      fit.bins.push_back({first, std::numeric_limits<std::uint64_t>::max(),
                          static_cast<double>(total - binned), n * geometric_survival(p, first)});
      break;
    }
    if (bin_expected >= min_expected) {
      fit.bins.push_back({first, k, static_cast<double>(bin_observed), bin_expected});
      binned += bin_observed;
      first = k + 1;
      bin_expected = 0.0;
      bin_observed = 0;
    }
  }

  double statistic = 0.0;
  for (const hamari_bin& bin : fit.bins) {
    const double d = bin.observed - bin.expected;
    statistic += d * d / bin.expected;
  }
  fit.test = pearson(statistic, fit.bins.size());
  return fit;
}

}  // namespace zelka
