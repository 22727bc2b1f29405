#include "stats/session_law.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "stats/session_count_law.h"

namespace zelka {

namespace {

constexpr double unit_roundoff = 0x1p-53;

// ---------------------------------------------------------------------------
// The longest stretch of a session of spins.

// The last `width` values pushed, each weighed by q^(its age), summed without
// a subtraction: a queue of two stacks, the newer values summed as they come,
// the older ones with their sums from each to the newest of them.
class geometric_window {
 public:
  // REQUIRES: width >= 1; powers[a] = q^a for a <= width.
  geometric_window(std::size_t width, const double* powers)
      : width_(width), powers_(powers), front_(width + 1), sums_(width + 1) {
    back_.reserve(width + 1);
  }

  // Ages every value by one spin and adds `value` at age 0. Returns the value
  // that leaves, aged `width`, unweighted, or 0 when none does.
  double push(double value) {
    back_sum_ = back_sum_ * powers_[1] + value;
    back_.push_back(value);
    if (back_.size() + (front_end_ - front_begin_) <= width_) return 0;
    if (front_begin_ == front_end_) rebuild();
    return front_[front_begin_++];
  }

  // The values in the window, each times q^(its age).
  double sum() const {
    if (front_begin_ == front_end_) return back_sum_;
    return sums_[front_begin_] * powers_[back_.size()] + back_sum_;
  }

 private:
  void rebuild() {
    const std::size_t n = back_.size();
    std::copy(back_.begin(), back_.end(), front_.begin());
    // sums_[i]: values i..n-1, weighed by their ages from the newest of them.
    double sum = 0;
    for (std::size_t age = 0; age < n; ++age) {
      sum += front_[n - 1 - age] * powers_[age];
      sums_[n - 1 - age] = sum;
    }
    front_begin_ = 0;
    front_end_ = n;
    back_.clear();
    back_sum_ = 0;
  }

  std::size_t width_;
  const double* powers_;
  std::vector<double> front_, sums_, back_;
  std::size_t front_begin_ = 0, front_end_ = 0;
  double back_sum_ = 0;
};

}  // namespace

ideal_session::ideal_session(const mode_matrix& transition, const spin_chances& chances,
                             const session_length& length)
    : transition_(transition), chances_(chances), length_(length) {
  if (length.by_jackpots()) return;
  for (int m = 0; m < mode_count; ++m) {
    const double log_q = std::log1p(-chances[m]);
    stay_for_[m].resize(length.spins + 1);
    win_within_[m].resize(length.spins + 1);
    for (std::uint64_t j = 0; j <= length.spins; ++j) {
      stay_for_[m][j] = std::exp(static_cast<double>(j) * log_q);
      win_within_[m][j] = -std::expm1(static_cast<double>(j) * log_q);
    }
  }
}

double ideal_session::relative_error() const {
  const double steps =
      static_cast<double>(length_.by_jackpots() ? length_.jackpots : length_.spins);
  return 16 * (steps + 64) * unit_roundoff;
}

session_counts ideal_session::counts(const mode_vector& start) const {
  mode_vector stay{}, win{};
  std::uint64_t steps = length_.jackpots;
  for (int m = 0; m < mode_count; ++m) {
    stay[m] = length_.by_jackpots() ? 0.0 : 1.0 - chances_[m];
    win[m] = length_.by_jackpots() ? 1.0 : chances_[m];
  }
  if (!length_.by_jackpots()) steps = length_.spins;
  auto law_of = [&](const count_rule& rule) {
    return session_count_law(transition_, stay, win, rule, steps, start);
  };
  session_counts out;
  count_law total = law_of({{true, true, true}, false});
  out.jackpots = std::move(total.law);
  out.ends_in = total.ends_in;
  out.left_out = total.error;
  for (int m = 0; m < mode_count; ++m) {
    count_rule rule{{false, false, false}, false};
    rule.counted[m] = true;
    count_law one = law_of(rule);
    out.by_mode[m] = std::move(one.law);
    out.left_out = std::max(out.left_out, one.error);
  }
  count_rule streak_rule{{true, true, true}, true};
  streak_rule.counted[high_index] = false;
  count_law streaks = law_of(streak_rule);
  out.streaks = std::move(streaks.law);
  out.left_out = std::max(out.left_out, streaks.error);
  if (!length_.by_jackpots()) {
    out.mean_spins = static_cast<double>(length_.spins);
  } else {
    // Each jackpot's mean hamari, in the mode the chain has it won in.
    mode_vector at = start;
    for (std::uint64_t j = 0; j < length_.jackpots; ++j) {
      mode_vector next{};
      for (int m = 0; m < mode_count; ++m) {
        out.mean_spins += at[m] / chances_[m];
        for (int n = 0; n < mode_count; ++n) next[n] += at[m] * transition_[m][n];
      }
      at = next;
    }
  }
  return out;
}

stretch_chances ideal_session::stretches(const mode_vector& start, std::uint64_t x) const {
  return length_.by_jackpots() ? jackpot_stretches(start, x) : spin_stretches(start, x);
}

stretch_chances ideal_session::jackpot_stretches(const mode_vector& start, std::uint64_t x) const {
  if (x <= 1) return {0, 1, 0, 1};
  // Each mode's P(H >= x) and P(H < x).
  mode_vector longer{}, shorter{};
  for (int m = 0; m < mode_count; ++m) {
    const double log_q = std::log1p(-chances_[m]);
    longer[m] = std::exp(static_cast<double>(x - 1) * log_q);
    shorter[m] = -std::expm1(static_cast<double>(x - 1) * log_q);
  }
  // alive[m]: every hamari so far shorter, the next one won in m.
  mode_vector alive = start;
  double at_least = 0, below = 0;
  for (std::uint64_t j = 1; j <= length_.jackpots; ++j) {
    mode_vector next{};
    for (int m = 0; m < mode_count; ++m) {
      at_least += alive[m] * longer[m];
      if (j == length_.jackpots) below += alive[m] * shorter[m];
      for (int n = 0; n < mode_count; ++n) next[n] += alive[m] * shorter[m] * transition_[m][n];
    }
    alive = next;
  }
  // A session that ends at a jackpot has no unfinished stretch.
  return {below, at_least, below, at_least};
}

stretch_chances ideal_session::spin_stretches(const mode_vector& start, std::uint64_t x) const {
  const std::uint64_t n = length_.spins;
  if (x > n) return {1, 0, 1, 0};
  if (x <= 1) {
    // Only a session without a jackpot has no completed hamari of 1 or more.
    double none = 0, some = 0;
    for (int m = 0; m < mode_count; ++m) {
      none += start[m] * stay_for_[m][n];
      some += start[m] * win_within_[m][n];
    }
    if (x == 0) return {0, 1, 0, 1};
    return {none, some, 0, 1};
  }
  // renewal[m] at spin t: the chance that the session's start (t = 0) or a
  // jackpot at spin t leaves the machine in mode m with every completed hamari
  // so far shorter than x. The window holds the renewals of the last x - 1
  // spins, each times q^(spins since): the machine then still on no jackpot
  // after them, able to win with a hamari shorter than x.
  const std::uint64_t width = x - 1;
  std::array<std::optional<geometric_window>, mode_count> window;
  for (int m = 0; m < mode_count; ++m) {
    window[m].emplace(width, stay_for_[m].data());
    window[m]->push(start[m]);
  }
  mode_matrix move{};
  for (int m = 0; m < mode_count; ++m)
    for (int j = 0; j < mode_count; ++j) move[m][j] = chances_[m] * transition_[m][j];
  double dry_at_least = 0, hamari_at_least = 0, tail = 0, last_leaving = 0;
  for (std::uint64_t t = 1; t <= n; ++t) {
    mode_vector renewal{};
    for (int m = 0; m < mode_count; ++m) {
      const double able = window[m]->sum();
      for (int j = 0; j < mode_count; ++j) renewal[j] += able * move[m][j];
    }
    const std::uint64_t from = t - std::min(t, width);  // the renewal that leaves
    const std::uint64_t rest = n - from - width;        // its spins after it has waited x - 1
    for (int m = 0; m < mode_count; ++m) {
      // The renewal of spin t - x + 1 leaves: x - 1 spins on without a
      // jackpot, the machine's next spin makes a stretch of x.
      const double left = window[m]->push(renewal[m]);
      if (left == 0) continue;
      const double reached = left * stay_for_[m][width];
      tail += left * stay_for_[m][n - from];
      if (rest == 0) {
        last_leaving += reached;
        continue;
      }
      dry_at_least += reached;
      hamari_at_least += reached * win_within_[m][rest];
    }
  }
  double able = 0;
  for (int m = 0; m < mode_count; ++m) able += window[m]->sum();
  return {able + tail, hamari_at_least, able + last_leaving, dry_at_least};
}

bool ideal_session::reaches(const stretch_chances& s, session_stretch which, double q) {
  return q < 0.5 ? s.below(which) >= q : s.at_least(which) <= 1.0 - q;
}

std::uint64_t ideal_session::stretch_percentile(const mode_vector& start, session_stretch which,
                                                double q, std::uint64_t lo,
                                                std::uint64_t bound) const {
  std::uint64_t hi = length_.spins;
  if (length_.by_jackpots()) {
    // P(longest > k) <= jackpots (1 - p_min)^k.
    double p_min = 1;
    for (int m = 0; m < mode_count; ++m) p_min = std::min(p_min, chances_[m]);
    hi = static_cast<std::uint64_t>(std::ceil(
             std::log((1.0 - q) / static_cast<double>(length_.jackpots)) / std::log1p(-p_min))) +
         1;
  }
  hi = std::min(hi, bound);
  while (lo < hi) {
    const std::uint64_t mid = lo + (hi - lo) / 2;
    // P(longest <= mid) is P(longest < mid + 1).
    if (reaches(stretches(start, mid + 1), which, q)) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

mode_vector switched_on() {
  mode_vector v{};
  v[normal_index] = 1;
  return v;
}

mode_vector met_at_random(const mode_matrix& transition, const spin_chances& chances) {
  return spin_occupancy(stationary_distribution(transition), chances);
}

}  // namespace zelka
