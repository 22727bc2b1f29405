#include "stats/law.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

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
  const bool exact_base = 1 - base == p;
  const real beyond = exact_base ? std::pow(base, count) : std::exp(count * log_base);
  // With beyond <= 1/2 the difference is at least 1/2 and loses nothing; with
  // an exact base it carries only beyond's rounding, so that P(H <= 1) is p
  // itself and ties hold; otherwise expm1 avoids the cancellation.
  const real at_most =
      exact_base || beyond <= real(0.5) ? 1 - beyond : -std::expm1(count * log_base);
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

// Powers of a stochastic matrix by squaring lose about one rounding per step
// they stand for: an error that moves the eigenvalue 1 to 1 + e grows to n e
// in the n-th power, and rows of doubles such as 1/3 and 1/6 already sum to 1
// only within 1e-16. Powers are therefore carried in long double (64-bit
// significand on x86-64) from rows scaled to sum to 1, which keeps about 1e-10
// of relative accuracy at 2^32 jackpots.
using wide_matrix = std::array<std::array<long double, mode_count>, mode_count>;

wide_matrix widened(const mode_matrix& transition) {
  wide_matrix t;
  for (int a = 0; a < mode_count; ++a) {
    long double total = 0.0L;
    for (int b = 0; b < mode_count; ++b) total += transition[a][b];
    for (int b = 0; b < mode_count; ++b) t[a][b] = transition[a][b] / total;
  }
  return t;
}

wide_matrix identity_matrix() {
  wide_matrix i{};
  for (int m = 0; m < mode_count; ++m) i[m][m] = 1.0L;
  return i;
}

wide_matrix multiply(const wide_matrix& a, const wide_matrix& b) {
  wide_matrix c{};
  for (int i = 0; i < mode_count; ++i) {
    for (int k = 0; k < mode_count; ++k) {
      for (int j = 0; j < mode_count; ++j) c[i][j] += a[i][k] * b[k][j];
    }
  }
  return c;
}

wide_matrix add(const wide_matrix& a, const wide_matrix& b) {
  wide_matrix c;
  for (int i = 0; i < mode_count; ++i) {
    for (int j = 0; j < mode_count; ++j) c[i][j] = a[i][j] + b[i][j];
  }
  return c;
}

struct power_and_sum {
  wide_matrix power;  // m^n
  wide_matrix sum;    // m + m^2 + ... + m^n
};

// By the bits of n from the top: n -> 2n takes sum + power * sum, n -> n + 1
// adds the next power. O(log n) products, every one of non-negative terms when
// m is non-negative, so no entry suffers cancellation.
power_and_sum powers_of(const wide_matrix& m, std::uint64_t n) {
  power_and_sum r{identity_matrix(), {}};
  for (int bit = std::bit_width(n) - 1; bit >= 0; --bit) {
    r.sum = add(r.sum, multiply(r.power, r.sum));
    r.power = multiply(r.power, r.power);
    if ((n >> bit) & 1) {
      r.power = multiply(r.power, m);
      r.sum = add(r.sum, r.power);
    }
  }
  return r;
}

// P(largest < n) and P(largest >= n) over the first `jackpots` jackpots.
// With f[m] = P(a hamari in mode m is < n), s[m] = 1 - f[m] and the step
// M[a][b] = f[a] t[a][b] (this jackpot below n, then the next won in b):
//   P(largest < n)  = e_normal M^(J-1) f,
//   P(largest >= n) = sum over i < J of e_normal M^i s (the first i below n,
//                     jackpot i + 1 not),
// so neither is formed as 1 minus the other.
split largest_split(const mode_matrix& transition, const spin_chances& chances,
                    std::uint64_t jackpots, std::uint64_t n) {
  if (jackpots == 0) return {1.0, 0.0};
  // In long double too: over 10^8 jackpots a rounding of f by 1e-16 would
  // show at 1e-8.
  std::array<long double, mode_count> below{}, beyond{};
  for (int m = 0; m < mode_count; ++m) {
    const split_of<long double> s =
        geometric_split_in<long double>(chances[m], std::max<std::uint64_t>(n, 1) - 1);
    below[m] = s.at_most;
    beyond[m] = s.beyond;
  }
  wide_matrix step = widened(transition);
  for (int a = 0; a < mode_count; ++a) {
    for (int b = 0; b < mode_count; ++b) step[a][b] *= below[a];
  }
  const power_and_sum r = powers_of(step, jackpots - 1);
  long double all_below = 0.0L;
  long double some_beyond = beyond[normal_index];
  for (int m = 0; m < mode_count; ++m) {
    all_below += r.power[normal_index][m] * below[m];
    some_beyond += r.sum[normal_index][m] * beyond[m];
  }
  return {static_cast<double>(all_below), static_cast<double>(some_beyond)};
}

// The stationary law's weights of normal and low mode, normalised: where a
// streak starts.
mode_vector streak_starts(const mode_matrix& transition) {
  mode_vector share = stationary_distribution(transition);
  share[high_index] = 0.0;
  return normalised(share);
}

// P(a streak goes on past its first jackpot).
double streak_continues(const mode_matrix& transition) {
  const mode_vector start = streak_starts(transition);
  return start[normal_index] * transition[normal_index][high_index] +
         start[low_index] * transition[low_index][high_index];
}

// P(a high-mode jackpot is followed by one not won in high mode), summed rather
// than 1 - t[high][high] so a chance near 1 keeps its digits.
double high_ends(const mode_matrix& transition) {
  return transition[high_index][normal_index] + transition[high_index][low_index];
}

}  // namespace

mode_matrix transition_matrix(double shift_rate) {
  mode_vector lottery{};
  for (mode_name outcome : lottery_outcomes) lottery[static_cast<int>(outcome)] += 1;
  for (double& share : lottery) share /= lottery_slots;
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

double streak_length_pmf(const mode_matrix& transition, std::uint64_t length) {
  if (length == 0) return 0.0;
  const double goes_on = streak_continues(transition);
  if (length == 1) return 1.0 - goes_on;
  return goes_on * std::pow(transition[high_index][high_index], static_cast<double>(length - 2)) *
         high_ends(transition);
}

double streak_length_survival(const mode_matrix& transition, std::uint64_t length) {
  if (length <= 1) return 1.0;
  return streak_continues(transition) *
         std::pow(transition[high_index][high_index], static_cast<double>(length - 2));
}

double mean_streak_length(const mode_matrix& transition) {
  // Past its first jackpot a streak that goes on adds a geometric number of
  // high-mode jackpots, of mean 1 / P(high ends).
  return 1.0 + streak_continues(transition) / high_ends(transition);
}

double expected_streaks(const mode_matrix& transition, std::uint64_t jackpots) {
  if (jackpots == 0) return 0.0;
  // Every jackpot starts one except those won in high mode; jackpot i + 1 is won
  // in high mode with chance (e_normal t^i)[high].
  const power_and_sum r = powers_of(widened(transition), jackpots - 1);
  return static_cast<double>(static_cast<long double>(jackpots) - r.sum[normal_index][high_index]);
}

double largest_hamari_below(const mode_matrix& transition, const spin_chances& chances,
                            std::uint64_t jackpots, std::uint64_t n) {
  return largest_split(transition, chances, jackpots, n).at_most;
}

double largest_hamari_at_least(const mode_matrix& transition, const spin_chances& chances,
                               std::uint64_t jackpots, std::uint64_t n) {
  return largest_split(transition, chances, jackpots, n).beyond;
}

std::uint64_t largest_hamari_percentile(const mode_matrix& transition, const spin_chances& chances,
                                        std::uint64_t jackpots, double q) {
  if (jackpots == 0) return 0;
  // P(largest > n) <= jackpots (1 - p_min)^n: where that is 1 - q, the
  // percentile is at most.
  double p_min = 1.0;
  for (int m = 0; m < mode_count; ++m) p_min = std::min(p_min, chances[m]);
  const double bound =
      std::ceil(std::log((1.0 - q) / static_cast<double>(jackpots)) / std::log1p(-p_min));
  const std::uint64_t hi = bound < 1.8e19 ? static_cast<std::uint64_t>(bound) + 1 : max_count;
  const auto at = [&](std::uint64_t k) {
    // P(largest <= k) is P(largest < k + 1).
    return largest_split(transition, chances, jackpots, k == max_count ? k : k + 1);
  };
  return first_reaching(at, q, reaching_bound(at, q, hi));
}

}  // namespace zelka
