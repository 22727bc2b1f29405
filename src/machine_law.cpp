#include "machine_law.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zelka {

namespace {

constexpr std::uint64_t max_count = std::numeric_limits<std::uint64_t>::max();

// A law's two sides at one point: P(X <= k) and P(X > k).
struct split {
  double at_most;
  double beyond;
};

// Whether P(X <= k) >= q. Each side is compared where it is accurate: below 1/2
// against q itself, above against 1 - q, which is exact there.
bool reaches(const split& s, double q) {
  return q < 0.5 ? s.at_most >= q : s.beyond <= 1.0 - q;
}

// Both sides of a geometric law at k, each to a few ulps of its own size.
template <typename real>
struct split_of {
  real at_most;
  real beyond;
};

template <typename real>
split_of<real> geometric_split_in(double p, std::uint64_t k) {
  if (k == 0) return {0, 1};
  const real count = static_cast<real>(k);
  const real log_base = std::log1p(-static_cast<real>(p));
  const real base = 1 - static_cast<real>(p);
  // When 1 - p is exact (always in long double for the machine's chances; in
  // double for p = 1/2 or 1), pow gives exact powers exactly, so ties with a
  // percentile's q fall the right way; otherwise log1p keeps the digits of a
  // small p that 1 - p drops.
  const real beyond = 1 - base == p ? std::pow(base, count) : std::exp(count * log_base);
  // With beyond <= 1/2 the difference is at least 1/2 and loses nothing; above,
  // expm1 avoids the cancellation.
  const real at_most = beyond <= real(0.5) ? 1 - beyond : -std::expm1(count * log_base);
  return {at_most, beyond};
}

split geometric_split(double p, std::uint64_t k) {
  const split_of<double> s = geometric_split_in<double>(p, k);
  return {s.at_most, s.beyond};
}

mode_vector normalised(const mode_vector& weights) {
  const double total = weights[0] + weights[1] + weights[2];
  return {weights[0] / total, weights[1] / total, weights[2] / total};
}

split pooled_split(const mode_vector& weights, const spin_chances& chances, std::uint64_t k) {
  split pooled{0.0, 0.0};
  for (int m = 0; m < mode_count; ++m) {
    const split s = geometric_split(chances[m], k);
    pooled.at_most += weights[m] * s.at_most;
    pooled.beyond += weights[m] * s.beyond;
  }
  return pooled;
}

// The smallest k in [1, hi] with reaches(at(k), q), given that hi reaches.
template <typename law>
std::uint64_t first_reaching(law at, double q, std::uint64_t hi) {
  std::uint64_t lo = 1;
  while (lo < hi) {
    const std::uint64_t mid = lo + (hi - lo) / 2;
    if (reaches(at(mid), q)) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

// Doubles `hi` until it reaches q; saturates at max_count.
template <typename law>
std::uint64_t reaching_bound(law at, double q, std::uint64_t hi) {
  hi = std::max<std::uint64_t>(hi, 1);
  while (!reaches(at(hi), q)) {
    if (hi > max_count / 2) return max_count;
    hi *= 2;
  }
  return hi;
}

}  // namespace

mode_matrix transition_matrix(double shift_rate) {
  const mode_vector lottery = {2.0 / 6, 1.0 / 6, 3.0 / 6};
  mode_matrix t;
  t[normal_index] = {(1.0 - shift_rate) + shift_rate * lottery[normal_index],
                     shift_rate * lottery[low_index], shift_rate * lottery[high_index]};
  t[low_index] = lottery;
  t[high_index] = lottery;
  return t;
}

mode_vector stationary_distribution(const mode_matrix& t) {
  // The Markov chain tree theorem: a mode's weight is the sum, over the spanning
  // trees directed into it, of the products of their edges. Only off-diagonal
  // entries appear and every term is non-negative, where solving (P - I) x = 0
  // would subtract numbers near 1.
  const mode_vector weights = {
      t[1][0] * t[2][0] + t[1][0] * t[2][1] + t[1][2] * t[2][0],
      t[0][1] * t[2][1] + t[0][1] * t[2][0] + t[0][2] * t[2][1],
      t[0][2] * t[1][2] + t[0][2] * t[1][0] + t[0][1] * t[1][2],
  };
  return normalised(weights);
}

mode_vector spin_occupancy(const mode_vector& jackpot_share, const spin_chances& chances) {
  mode_vector spins;
  for (int m = 0; m < mode_count; ++m) spins[m] = jackpot_share[m] / chances[m];
  return normalised(spins);
}

double pooled_mean_hamari(const mode_vector& jackpot_share, const spin_chances& chances) {
  double mean = 0.0;
  for (int m = 0; m < mode_count; ++m) mean += jackpot_share[m] / chances[m];
  return mean;
}

double geometric_pmf(double p, std::uint64_t k) {
  if (k == 0) return 0.0;
  return p * geometric_split(p, k - 1).beyond;
}

double geometric_survival(double p, std::uint64_t n) {
  if (n <= 1) return 1.0;
  return geometric_split(p, n - 1).beyond;
}

double geometric_mean(double p) {
  return 1.0 / p;
}

std::uint64_t geometric_percentile(double p, double q) {
  if (q <= 0.0) return 1;
  // (1-p)^k <= 1 - q solved for k; the steps after it settle the rounding of
  // the logarithms.
  const double guess = std::ceil(std::log1p(-q) / std::log1p(-p));
  if (!(guess < 1.8e19)) return max_count;
  std::uint64_t k = std::max<std::uint64_t>(static_cast<std::uint64_t>(guess), 1);
  while (k > 1 && reaches(geometric_split(p, k - 1), q)) --k;
  while (!reaches(geometric_split(p, k), q)) {
    if (k == max_count) return max_count;
    ++k;
  }
  return k;
}

double pooled_pmf(const mode_vector& jackpot_share, const spin_chances& chances, std::uint64_t k) {
  const mode_vector w = normalised(jackpot_share);
  double pmf = 0.0;
  for (int m = 0; m < mode_count; ++m) pmf += w[m] * geometric_pmf(chances[m], k);
  return pmf;
}

double pooled_survival(const mode_vector& jackpot_share, const spin_chances& chances,
                       std::uint64_t n) {
  if (n <= 1) return 1.0;
  return pooled_split(normalised(jackpot_share), chances, n - 1).beyond;
}

std::uint64_t pooled_percentile(const mode_vector& jackpot_share, const spin_chances& chances,
                                double q) {
  const mode_vector w = normalised(jackpot_share);
  // The mixture's percentile lies between its modes' percentiles; the largest of
  // them reaches q but for rounding, which reaching_bound absorbs.
  std::uint64_t hi = 1;
  for (int m = 0; m < mode_count; ++m) {
    if (w[m] > 0.0) hi = std::max(hi, geometric_percentile(chances[m], q));
  }
  const auto at = [&](std::uint64_t k) { return pooled_split(w, chances, k); };
  return first_reaching(at, q, reaching_bound(at, q, hi));
}

}  // namespace zelka
