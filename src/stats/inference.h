// Figures layer: the tests and intervals that hold a measured run against the
// machine's law: Clopper-Pearson, the intervals of a run's shares, means and
// percentiles, chi-square and the fit of a hamari histogram.
//
// Pure arithmetic, as the law: nothing here throws, allocates outside the
// returned vectors, or depends on the rest of the program.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "stats/law.h"

namespace zelka {

// Tests of a measured run.

struct confidence_interval {
  double lower;
  double upper;
};

// The Clopper-Pearson (exact binomial) interval for the chance of success after
// `successes` in `trials`: lower is 0 when successes = 0, upper 1 when
// successes = trials.
// REQUIRES: 1 <= trials, successes <= trials, 0 < confidence < 1.
confidence_interval clopper_pearson(std::uint64_t successes, std::uint64_t trials,
                                    double confidence = 0.95);

// ---------------------------------------------------------------------------
// Intervals for a run's figures. Each assumes the run's jackpots are draws of
// the ideal machine: independent hamari, each geometric in its mode, and modes
// that follow the chain `transition`.

// lim Var(f(X_1) + ... + f(X_n)) / n for the modes X_i of the chain: the
// variance of f under the stationary law plus twice the covariances of f at
// every lag.
double long_run_variance(const mode_matrix& transition, const mode_vector& f);

// The long-run variance of a mode's count over the binomial variance
// share (1 - share) that independent jackpots would give; 1 where the mode's
// share is 0 or 1.
double share_variance_ratio(const mode_matrix& transition, int mode);

// The interval for the long-run share of jackpots won in `mode` after `count`
// of `jackpots`: Clopper-Pearson on count / r successes in jackpots / r trials,
// r = share_variance_ratio (the jackpots' modes are a chain, not independent
// draws; with r = 1 this is clopper_pearson). Lower 0 when count is 0, upper 1
// when count is jackpots.
// REQUIRES: 1 <= jackpots, count <= jackpots, 0 < confidence < 1.
confidence_interval mode_share_interval(const mode_matrix& transition, int mode,
                                        std::uint64_t count, std::uint64_t jackpots,
                                        double confidence = 0.95);

// The standard deviation of one hamari of chance p: sqrt(1 - p) / p.
double geometric_sd(double p);

// The long-run standard deviation a jackpot adds to a run's sum of hamari:
// sqrt(lim Var(H_1 + ... + H_n) / n), the modes' hamari variances and the
// chain's spread of their means together.
double pooled_hamari_sd(const mode_matrix& transition, const spin_chances& chances = {});

// The long-run standard deviation of the share of a run's spins played in
// `mode`, times sqrt(jackpots): the delta method's, the share's numerator and
// denominator both sums of hamari over the chain's modes.
double spin_share_sd(const mode_matrix& transition, int mode, const spin_chances& chances = {});

// mean -+ z sd / sqrt(n), z the normal quantile of (1 + confidence) / 2: the
// normal approximation to the law of a mean of n draws of deviation sd.
// REQUIRES: n >= 1, sd >= 0, 0 < confidence < 1.
confidence_interval mean_interval(double mean, double sd, std::uint64_t n,
                                  double confidence = 0.95);

// The ranks of an interval for the percentile q of a law from n independent
// draws of it, sorted (distribution-free): the law's percentile (the smallest
// x with P(X <= x) >= q) lies from the draw of rank `lower` to that of rank
// `upper` with a chance of at least `coverage` >= confidence, whatever the
// law. Each end leaves at most (1 - confidence) / 2 out: lower is the largest
// rank with P(B < lower) <= that, upper the smallest with P(B >= upper) <=
// that, B binomial (n, q). lower = 0 where no draw bounds the percentile from
// below, upper = n + 1 where none does from above.
// REQUIRES: n >= 1, 0 < q < 1, 0 < confidence < 1.
struct rank_interval {
  std::uint64_t lower;
  std::uint64_t upper;
  double coverage;  // P(lower <= B < upper)
};
rank_interval percentile_ranks(std::uint64_t n, double q, double confidence = 0.95);

struct chi_square_result {
  double statistic;
  int degrees_of_freedom;
  double p_value;  // P(chi-square >= statistic); 1 when degrees_of_freedom is 0
};

// P(X >= statistic) for X chi-square with `degrees_of_freedom`.
// REQUIRES: statistic >= 0, degrees_of_freedom > 0.
double chi_square_p_value(double statistic, double degrees_of_freedom);

// P(X <= statistic), the lower tail, computed as itself (not 1 minus the upper
// tail), so that a small one keeps its digits.
// REQUIRES: statistic >= 0, degrees_of_freedom > 0.
double chi_square_lower_p_value(double statistic, double degrees_of_freedom);

// log10 of that lower tail, which keeps its digits where the tail itself is
// below the smallest double; minus infinity at 0.
// REQUIRES: statistic >= 0, degrees_of_freedom > 0.
double chi_square_lower_log10(double statistic, double degrees_of_freedom);

// Pearson's test of counts against expected counts that were fixed in advance,
// with size - 1 degrees of freedom.
// REQUIRES: observed.size() == expected.size() >= 1; every expected > 0.
chi_square_result chi_square_test(std::span<const double> observed,
                                  std::span<const double> expected);

// One bin of a hamari histogram: hamari first..last, or first and above when open.
struct hamari_bin {
  std::uint64_t first;
  std::uint64_t last;  // UINT64_MAX for an open bin
  double observed;
  double expected;
};

struct hamari_fit {
  chi_square_result test;
  std::vector<hamari_bin> bins;  // in order, covering 1 and above
};

// Tests a histogram of the hamari of one mode against the geometric law of
// chance p. counts[k] is the number of hamari of k spins, none longer than
// counts.size() - 1. Consecutive values share a bin until its expected count is
// at least 5; the tail whose expected count is below 5 joins the last bin,
// which is open. The law is given, not fitted: bins - 1 degrees of freedom.
// Fewer than two bins (as with under 10 hamari) leave nothing to test: 0
// degrees of freedom, p-value 1. Takes about log(hamari / 5) / p steps.
// REQUIRES: 0 < p <= 1; counts.empty() or counts[0] == 0.
hamari_fit geometric_goodness_of_fit(double p, std::span<const std::uint64_t> counts);

// The largest relative deviation |observed - expected| / expected over `bins`
// when their counts come from the law that gave them their expected counts,
// among `total`: each bin's count binomial (total, expected / total), the bins
// taken as independent (a multinomial's are nearly so when each holds a small
// share). P(it >= d), and its median.
// REQUIRES: every bin's expected count > 0 and below `total`, a whole number.
double largest_deviation_at_least(std::span<const hamari_bin> bins, double total, double d);
double largest_deviation_median(std::span<const hamari_bin> bins, double total);

}  // namespace zelka
