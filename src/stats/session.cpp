#include "stats/session.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

#include "fast_engine.h"
#include "random_source.h"
#include "scan/dispatch.h"
#include "stats/seed_sweep.h"
#include "stats/work_sharing.h"

namespace zelka {

namespace {

constexpr double unit_roundoff = 0x1p-53;
// Edge coefficients of the counts' laws below this are left out.
constexpr double negligible = 1e-40;

// ---------------------------------------------------------------------------
// The counts' laws as powers of a matrix of polynomials: z^k marks k counted
// jackpots.

// Coefficients of z^lo, z^(lo+1), ...
struct polynomial {
  std::size_t lo = 0;
  std::vector<double> c;

  bool empty() const { return c.empty(); }
  double at_one() const {
    double sum = 0;
    for (double v : c) sum += v;
    return sum;
  }
};

// Drops the negligible coefficients at either end; returns their sum.
double trim(polynomial& p) {
  double dropped = 0;
  std::size_t first = 0;
  while (first < p.c.size() && p.c[first] < negligible) dropped += p.c[first++];
  std::size_t last = p.c.size();
  while (last > first && p.c[last - 1] < negligible) dropped += p.c[--last];
  if (first == last) {
    p = {};
    return dropped;
  }
  p.c.erase(p.c.begin() + static_cast<std::ptrdiff_t>(last), p.c.end());
  p.c.erase(p.c.begin(), p.c.begin() + static_cast<std::ptrdiff_t>(first));
  p.lo += first;
  return dropped;
}

// sum += a * b.
void multiply_add(const polynomial& a, const polynomial& b, polynomial& sum) {
  if (a.empty() || b.empty()) return;
  const std::size_t lo = a.lo + b.lo;
  const std::size_t hi = lo + a.c.size() + b.c.size() - 1;  // one past the last
  if (sum.empty()) {
    sum.lo = lo;
    sum.c.assign(hi - lo, 0.0);
  } else {
    const std::size_t new_lo = std::min(sum.lo, lo);
    const std::size_t new_hi = std::max(sum.lo + sum.c.size(), hi);
    if (new_lo < sum.lo) sum.c.insert(sum.c.begin(), sum.lo - new_lo, 0.0);
    sum.lo = new_lo;
    sum.c.resize(new_hi - new_lo, 0.0);
  }
  double* out = sum.c.data() + (lo - sum.lo);
  for (std::size_t i = 0; i < a.c.size(); ++i) {
    const double ai = a.c[i];
    double* row = out + i;
    for (std::size_t j = 0; j < b.c.size(); ++j) row[j] += ai * b.c[j];
  }
}

using poly_matrix = std::array<std::array<polynomial, mode_count>, mode_count>;

// The chain of a session's steps in block form, modes before its first
// jackpot and modes after: [[diag(before), first], [0, after]]. A step from
// mode m before the first jackpot stays there with before[m], or goes with
// `first` to the modes after it; after it, `after` moves among them. `error`
// bounds the mass the left-out coefficients take from any row.
struct step_power {
  mode_vector before{};
  poly_matrix first;
  poly_matrix after;
  double error = 0;
};

double trim_all(poly_matrix& m) {
  double dropped = 0;
  for (auto& row : m)
    for (polynomial& p : row) dropped += trim(p);
  return dropped;
}

step_power multiply(const step_power& a, const step_power& b) {
  step_power r;
  for (int i = 0; i < mode_count; ++i) {
    r.before[i] = a.before[i] * b.before[i];
    for (int j = 0; j < mode_count; ++j) {
      polynomial sum = b.first[i][j];
      for (double& v : sum.c) v *= a.before[i];
      for (int k = 0; k < mode_count; ++k) {
        multiply_add(a.first[i][k], b.after[k][j], sum);
        multiply_add(a.after[i][k], b.after[k][j], r.after[i][j]);
      }
      r.first[i][j] = std::move(sum);
    }
  }
  // The blocks' rows sum to 1 at most, so errors add (and their product).
  const double dropped = trim_all(r.first) + trim_all(r.after);
  r.error = a.error + b.error + a.error * b.error + dropped;
  return r;
}

step_power power(const step_power& base, std::uint64_t n) {
  std::optional<step_power> result;
  step_power square = base;
  while (true) {
    if ((n & 1) != 0) result = result ? multiply(*result, square) : square;
    n >>= 1;
    if (n == 0) break;
    square = multiply(square, square);
  }
  return *result;
}

polynomial monomial(double v, std::size_t degree) {
  if (v == 0) return {};
  return {degree, {v}};
}

// Which jackpots a count counts: those won in a mode `counted` marks, and the
// session's first whatever its mode when first_counts.
struct count_rule {
  std::array<bool, mode_count> counted;
  bool first_counts;
};

// One step of a session: a spin (stay[m] no jackpot, win[m] a jackpot) or a
// jackpot (stay 0, win 1).
step_power one_step(const mode_matrix& transition, const mode_vector& stay, const mode_vector& win,
                    const count_rule& rule) {
  step_power s;
  for (int i = 0; i < mode_count; ++i) {
    s.before[i] = stay[i];
    for (int j = 0; j < mode_count; ++j) {
      const double move = win[i] * transition[i][j];
      s.first[i][j] = monomial(move, rule.first_counts || rule.counted[i] ? 1 : 0);
      polynomial after;
      if (i == j && stay[i] != 0) multiply_add(monomial(stay[i], 0), monomial(1.0, 0), after);
      multiply_add(monomial(move, 0), monomial(1.0, rule.counted[i] ? 1 : 0), after);
      s.after[i][j] = std::move(after);
    }
  }
  return s;
}

struct count_law {
  std::vector<double> law;
  mode_vector ends_in{};
  double error = 0;
};

count_law counts_after(const step_power& steps, const mode_vector& start) {
  count_law out;
  polynomial sum;
  for (int i = 0; i < mode_count; ++i) {
    if (start[i] == 0) continue;
    const double still = start[i] * steps.before[i];
    out.ends_in[i] += still;
    multiply_add(monomial(still, 0), monomial(1.0, 0), sum);
    for (int j = 0; j < mode_count; ++j) {
      const polynomial& p = steps.first[i][j];
      if (p.empty()) continue;
      out.ends_in[j] += start[i] * p.at_one();
      multiply_add(monomial(start[i], 0), p, sum);
    }
  }
  out.law.assign(sum.lo + sum.c.size(), 0.0);
  std::copy(sum.c.begin(), sum.c.end(), out.law.begin() + static_cast<std::ptrdiff_t>(sum.lo));
  out.error = steps.error;
  return out;
}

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
    return counts_after(power(one_step(transition_, stay, win, rule), steps), start);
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
  const double below = which == session_stretch::hamari ? s.hamari_below : s.dry_below;
  const double at_least = which == session_stretch::hamari ? s.hamari_at_least : s.dry_at_least;
  return q < 0.5 ? below >= q : at_least <= 1.0 - q;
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

// ---------------------------------------------------------------------------
// Tallies.

namespace {

void bump(std::vector<std::uint64_t>& counts, std::uint64_t at, std::uint64_t weight) {
  if (at >= counts.size()) counts.resize(at + 1, 0);
  counts[at] += weight;
}

void add_into(std::vector<std::uint64_t>& to, const std::vector<std::uint64_t>& from) {
  if (from.size() > to.size()) to.resize(from.size(), 0);
  for (std::size_t i = 0; i < from.size(); ++i) to[i] += from[i];
}

std::vector<double> shares_of(const std::vector<std::uint64_t>& counts, std::uint64_t total) {
  std::vector<double> out(counts.size());
  for (std::size_t i = 0; i < counts.size(); ++i) {
    out[i] = static_cast<double>(counts[i]) / static_cast<double>(total);
  }
  return out;
}

}  // namespace

void session_tally::add_counts(const session_figures& f, std::uint64_t weight) {
  starts += weight;
  bump(jackpots, f.jackpots, weight);
  for (int m = 0; m < mode_count; ++m) bump(by_mode[m], f.by_mode[m], weight);
  bump(streaks, f.streaks, weight);
  ends_in[static_cast<int>(f.ends_in)] += weight;
  spins += f.spins * weight;
}

void session_tally::add_session(const session_figures& f, std::uint64_t weight) {
  add_counts(f, weight);
  bump(longest_hamari, f.longest_hamari, weight);
  bump(longest_dry, f.longest_dry, weight);
}

void session_tally::add(const session_tally& other) {
  starts += other.starts;
  add_into(jackpots, other.jackpots);
  for (int m = 0; m < mode_count; ++m) add_into(by_mode[m], other.by_mode[m]);
  add_into(streaks, other.streaks);
  for (int m = 0; m < mode_count; ++m) ends_in[m] += other.ends_in[m];
  add_into(longest_hamari, other.longest_hamari);
  add_into(longest_dry, other.longest_dry);
  spins += other.spins;
}

session_counts session_tally::shares() const {
  session_counts out;
  out.jackpots = shares_of(jackpots, starts);
  for (int m = 0; m < mode_count; ++m) out.by_mode[m] = shares_of(by_mode[m], starts);
  out.streaks = shares_of(streaks, starts);
  for (int m = 0; m < mode_count; ++m) {
    out.ends_in[m] = static_cast<double>(ends_in[m]) / static_cast<double>(starts);
  }
  out.mean_spins = static_cast<double>(spins) / static_cast<double>(starts);
  return out;
}

double session_tally::stretch_at_least(session_stretch which, std::uint64_t x) const {
  const std::vector<std::uint64_t>& counts =
      which == session_stretch::hamari ? longest_hamari : longest_dry;
  std::uint64_t sum = 0;
  for (std::size_t i = x; i < counts.size(); ++i) sum += counts[i];
  return static_cast<double>(sum) / static_cast<double>(starts);
}

std::uint64_t session_tally::stretch_percentile(session_stretch which, double q) const {
  const std::vector<std::uint64_t>& counts =
      which == session_stretch::hamari ? longest_hamari : longest_dry;
  // The nearest rank: the ceil(q starts)-th smallest, the first at least 1.
  const double rank = std::max(1.0, std::ceil(q * static_cast<double>(starts)));
  std::uint64_t seen = 0;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    seen += counts[i];
    if (static_cast<double>(seen) >= rank) return i;
  }
  return counts.empty() ? 0 : counts.size() - 1;
}

// ---------------------------------------------------------------------------
// A session played play by play.

session_walk::session_walk(const session_length& length, mode_name start) : length_(length) {
  figures_.ends_in = start;
}

bool session_walk::play(std::uint64_t hamari, mode_name won_in, mode_name next) {
  session_figures& f = figures_;
  if (!length_.by_jackpots() && f.spins + hamari > length_.spins) {
    // The session ends on this play's dry spins.
    f.longest_dry = std::max(f.longest_dry, length_.spins - f.spins);
    f.spins = length_.spins;
    return false;
  }
  f.spins += hamari;
  if (f.jackpots == 0 || won_in != mode_name::high) ++f.streaks;
  ++f.jackpots;
  ++f.by_mode[static_cast<int>(won_in)];
  f.longest_hamari = std::max(f.longest_hamari, hamari);
  f.longest_dry = std::max(f.longest_dry, hamari);
  f.ends_in = next;
  return length_.by_jackpots() ? f.jackpots < length_.jackpots : f.spins < length_.spins;
}

// ---------------------------------------------------------------------------
// Every start of the loop.

namespace {

// The loop's plays with their jackpots' spins, round and round.
class loop_track {
 public:
  explicit loop_track(const machine_loop& loop) : loop_(loop), ends_(loop.plays.size() + 1) {
    ends_[0] = 0;
    for (std::size_t i = 0; i < loop.plays.size(); ++i) {
      ends_[i + 1] = ends_[i] + loop.plays[i].hamari;
    }
  }

  std::uint64_t plays() const { return loop_.plays.size(); }
  std::uint64_t spins() const { return ends_.back(); }
  // Play i (any i, round the loop a few times at most) begins at spin
  // begin(i), its jackpot at spin jackpot(i), spins numbered from the loop's
  // first play's first. Without a division: the sweep asks several times a
  // jackpot.
  std::uint64_t begin(std::uint64_t i) const {
    std::uint64_t laps_in = 0;
    for (; i >= plays(); i -= plays()) laps_in += spins();
    return ends_[i] + laps_in;
  }
  std::uint64_t jackpot(std::uint64_t i) const { return begin(i + 1) - 1; }
  std::uint64_t hamari(std::uint64_t i) const { return play(i).hamari; }
  mode_name mode(std::uint64_t i) const { return play(i).won_in; }
  // The last play whose jackpot comes at or before spin s.
  // REQUIRES: jackpot(0) <= s.
  std::uint64_t last_jackpot_by(std::uint64_t s) const {
    const std::uint64_t laps = s / spins();
    const std::uint64_t within = s % spins();
    // ends_[k] - 1 is play k-1's jackpot; the plays with ends_[k] <= within + 1.
    const auto at = std::upper_bound(ends_.begin(), ends_.end(), within + 1);
    const std::uint64_t k =
        static_cast<std::uint64_t>(at - ends_.begin()) - 1;  // ends_[k] <= within + 1
    // k plays of this lap have their jackpots at or before s.
    return laps * plays() + k - 1;
  }

 private:
  const loop_play& play(std::uint64_t i) const {
    while (i >= plays()) i -= plays();
    return loop_.plays[i];
  }

  const machine_loop& loop_;
  std::vector<std::uint64_t> ends_;
};

// Counts, for every value v taken once by a run of starts, the start under
// max(v, floor): a histogram by differences.
class stretch_histogram {
 public:
  explicit stretch_histogram(std::uint64_t largest) : at_(largest + 2, 0), steps_(largest + 2, 0) {}

  void add(std::uint64_t value, std::uint64_t weight) { at_[value] += weight; }
  // The values first..last, each for one start, raised to floor when below it.
  void add_run(std::uint64_t first, std::uint64_t last, std::uint64_t floor) {
    if (first > last) return;
    if (last <= floor) {
      at_[floor] += last - first + 1;
      return;
    }
    if (first <= floor) {
      at_[floor] += floor - first + 1;
      first = floor + 1;
    }
    ++steps_[first];
    --steps_[last + 1];
  }
  std::vector<std::uint64_t> counts() const {
    std::vector<std::uint64_t> out(at_.size() - 1);
    std::uint64_t run = 0;
    for (std::size_t v = 0; v < out.size(); ++v) {
      run += steps_[v];
      out[v] = at_[v] + run;
    }
    while (!out.empty() && out.back() == 0) out.pop_back();
    return out;
  }

 private:
  std::vector<std::uint64_t> at_;
  std::vector<std::uint64_t> steps_;
};

// Adds to `tally` the starts in plays [first, last) of the loop.
void sweep_plays(const loop_track& track, const session_length& length, std::uint64_t first,
                 std::uint64_t last, session_tally& tally) {
  const bool by_jackpots = length.by_jackpots();
  const std::uint64_t spins = length.spins;
  const std::uint64_t largest =
      by_jackpots ? std::numeric_limits<std::uint16_t>::max() : length.spins;
  stretch_histogram hamari_counts(largest), dry_counts(largest);
  // Plays are numbered a lap on, so that the one before the first is there.
  first += track.plays();
  last += track.plays();
  // The session's jackpots are plays a..b (none when b = a - 1); `interior`
  // holds plays of a+1..b by falling hamari, its front their largest.
  std::uint64_t a = first;
  std::uint64_t b =
      by_jackpots ? a + length.jackpots - 1 : track.last_jackpot_by(track.begin(a) + spins - 1);
  session_figures f;
  std::deque<std::uint64_t> interior;
  auto enter = [&](std::uint64_t i) {
    ++f.by_mode[static_cast<int>(track.mode(i))];
    f.streaks += track.mode(i) != mode_name::high;
    if (i == a) return;
    while (!interior.empty() && track.hamari(interior.back()) <= track.hamari(i)) {
      interior.pop_back();
    }
    interior.push_back(i);
  };
  for (std::uint64_t i = a; i <= b; ++i) enter(i);
  for (; a < last; ++a) {
    const std::uint64_t play_jackpot = track.jackpot(a);
    while (!interior.empty() && interior.front() <= a) interior.pop_front();
    // The streaks held: every jackpot not won in high mode, and the first.
    session_figures held = f;
    held.streaks += b >= a && track.mode(a) == mode_name::high;
    held.jackpots = b + 1 - a;
    held.ends_in = track.mode(b + 1);
    if (by_jackpots) {
      const std::uint64_t floor = interior.empty() ? 0 : track.hamari(interior.front());
      // Starts s = begin(a)..jackpot(a): the first hamari runs from hamari(a)
      // down to 1, the session's spins from jackpot(b) - s + 1.
      const std::uint64_t h = track.hamari(a);
      held.spins = 0;
      tally.add_counts(held, h);
      tally.spins += h * (track.jackpot(b) - play_jackpot) + h * (h + 1) / 2;
      hamari_counts.add_run(1, h, floor);
      dry_counts.add_run(1, h, floor);
      // Play a leaves, play b + 1 comes.
      --f.by_mode[static_cast<int>(track.mode(a))];
      f.streaks -= track.mode(a) != mode_name::high;
      enter(++b);
      continue;
    }
    held.spins = spins;
    for (std::uint64_t s = track.begin(a); s <= play_jackpot;) {
      const std::uint64_t end = s + spins - 1;
      if (track.jackpot(b + 1) <= end) {
        // A jackpot more: the counts change, so a new run of starts.
        enter(++b);
        held = f;
        held.streaks += track.mode(a) == mode_name::high;
        held.jackpots = b + 1 - a;
        held.ends_in = track.mode(b + 1);
        held.spins = spins;
        continue;
      }
      // The starts up to the one whose end reaches the next jackpot.
      const std::uint64_t stop = std::min(play_jackpot + 1, track.jackpot(b + 1) - spins + 1);
      const std::uint64_t weight = stop - s;
      tally.add_counts(held, weight);
      const std::uint64_t inner = interior.empty() ? 0 : track.hamari(interior.front());
      if (b + 1 == a) {
        hamari_counts.add(0, weight);
        dry_counts.add(spins, weight);
      } else {
        // The first hamari, jackpot(a) - s + 1, falls as s rises; the dry
        // spins at the end, s + spins - 1 - jackpot(b), rise. Starts up to
        // `turn` have the first hamari the longer.
        const std::uint64_t first_high = play_jackpot - s + 1;
        const std::uint64_t first_low = play_jackpot - (stop - 1) + 1;
        hamari_counts.add_run(first_low, first_high, inner);
        const std::uint64_t last_jackpot = track.jackpot(b);
        const std::uint64_t turn = (play_jackpot + last_jackpot + 2 - spins) / 2;
        std::uint64_t dry_from = s;
        if (turn >= s) {
          const std::uint64_t first_end = std::min(turn, stop - 1);
          dry_counts.add_run(play_jackpot - first_end + 1, first_high, inner);
          dry_from = first_end + 1;
        }
        if (dry_from < stop) {
          dry_counts.add_run(dry_from + spins - 1 - last_jackpot,
                             stop - 1 + spins - 1 - last_jackpot, inner);
        }
      }
      s = stop;
    }
    // Play a leaves the session; with no jackpot held the next start's
    // session begins empty.
    if (b >= a) {
      --f.by_mode[static_cast<int>(track.mode(a))];
      f.streaks -= track.mode(a) != mode_name::high;
    } else {
      b = a;
    }
  }
  add_into(tally.longest_hamari, hamari_counts.counts());
  add_into(tally.longest_dry, dry_counts.counts());
}

}  // namespace

session_tally sweep_loop_sessions(const machine_loop& loop, const session_length& length,
                                  int threads, std::uint64_t first_play, std::uint64_t end_play) {
  const loop_track track(loop);
  const std::uint64_t end = std::min<std::uint64_t>(end_play, track.plays());
  const std::uint64_t plays = end - std::min(first_play, end);
  const std::uint64_t chunk =
      std::max<std::uint64_t>(1, std::min<std::uint64_t>(plays / 64 + 1, std::uint64_t{1} << 18));
  const std::uint64_t chunks = (plays + chunk - 1) / chunk;
  session_tally all;
  std::mutex adding;
  share_work(chunks, threads, [&](std::uint64_t c) {
    session_tally part;
    const std::uint64_t from = first_play + c * chunk;
    sweep_plays(track, length, from, std::min(end, from + chunk), part);
    const std::lock_guard<std::mutex> lock(adding);
    all.add(part);
  });
  return all;
}

namespace {

// Hands a seed's jackpots to its session until the session ends or the run
// begins a play on the loop.
class session_watch final : public jackpot_handler {
 public:
  session_watch(const fast_engine& engine, const machine_loop& loop, session_walk& walk)
      : engine_(engine), loop_(loop), walk_(walk) {}

  bool on_jackpot(const jackpot_event& event, mode_name next) override {
    going_on_ = walk_.play(event.hamari, event.won_in, next);
    if (!going_on_) return false;
    joined_ = loop_.play_at(engine_.state(), next);
    return !joined_;
  }

  bool going_on() const { return going_on_; }
  std::optional<std::uint32_t> joined() const { return joined_; }

 private:
  const fast_engine& engine_;
  const machine_loop& loop_;
  session_walk& walk_;
  bool going_on_ = true;
  std::optional<std::uint32_t> joined_;
};

}  // namespace

session_tally seed_sessions(const machine_loop& loop, const session_length& length,
                            std::int16_t shift_rate, int threads,
                            const std::function<void(std::uint64_t)>& progress) {
  std::vector<session_figures> each(seed_count);
  share_work(
      seed_count, threads,
      [&](std::uint64_t seed) {
        session_walk walk(length, mode_name::normal);
        std::optional<std::uint32_t> at =
            loop.play_at(static_cast<std::uint32_t>(seed), mode_name::normal);
        bool going_on = true;
        if (!at) {
          random_source rng;
          rng.reseed(static_cast<std::uint16_t>(seed));
          fast_engine engine(rng, best_scan_variant());
          session_watch watch(engine, loop, walk);
          const machine_limits whole{
              .spin_limit = 0, .jackpot_limit = 0xFFFFFFFF, .shift_rate = shift_rate};
          play_machine(whole, engine, watch);
          going_on = watch.going_on() && watch.joined();
          at = watch.joined();
        }
        // On the loop: its plays in order from the one it joined at.
        const std::size_t plays = loop.plays.size();
        for (std::size_t i = at.value_or(0); going_on; i = (i + 1) % plays) {
          const loop_play& p = loop.plays[i];
          going_on = walk.play(p.hamari, p.won_in, loop.plays[(i + 1) % plays].won_in);
        }
        each[seed] = walk.figures();
      },
      progress);
  session_tally all;
  for (const session_figures& one : each) all.add_session(one);
  return all;
}

// ---------------------------------------------------------------------------
// The study.

namespace {

// The chart's x: about 60 from 1 up to past the ideal law's 99.9th
// percentile of the dry stretch, and what was asked for, within the session.
std::vector<std::uint64_t> stretch_points(std::uint64_t top, std::uint64_t most,
                                          const std::vector<std::uint64_t>& asked) {
  std::vector<std::uint64_t> at(asked.begin(), asked.end());
  const std::uint64_t end = std::min(most, top + top / 4);
  const std::uint64_t step = std::max<std::uint64_t>(1, end / 60);
  for (std::uint64_t x = 1; x <= end; x += step) at.push_back(x);
  std::sort(at.begin(), at.end());
  at.erase(std::unique(at.begin(), at.end()), at.end());
  while (!at.empty() && at.back() > most) at.pop_back();
  return at;
}

}  // namespace

session_study study_sessions(const machine_loop& loop, const session_length& length,
                             std::int16_t shift_rate, const std::vector<std::uint64_t>& asked,
                             int threads) {
  const mode_matrix transition = transition_matrix(shift_rate / 10000.0);
  const spin_chances chances;
  const ideal_session law(transition, chances, length);
  session_study study;
  study.length = length;
  study.relative_error = law.relative_error();
  study.loop.start = met_at_random(transition, chances);
  study.seeds.start = switched_on();
  study.loop.machine = sweep_loop_sessions(loop, length, threads);
  study.seeds.machine = seed_sessions(loop, length, shift_rate, threads);
  session_side* sides[] = {&study.loop, &study.seeds};
  share_work(2, threads, [&](std::uint64_t i) {
    session_side& side = *sides[i];
    side.ideal = law.counts(side.start);
    side.machine_shares = side.machine.shares();
  });
  study.left_out = std::max(study.loop.ideal.left_out, study.seeds.ideal.left_out);
  // The chart's stretches up to past the machine's 99.9th percentiles.
  const std::uint64_t most =
      length.by_jackpots() ? std::numeric_limits<std::uint16_t>::max() : length.spins;
  const std::uint64_t top =
      std::max(study.loop.machine.stretch_percentile(session_stretch::dry, 0.999),
               study.seeds.machine.stretch_percentile(session_stretch::dry, 0.999));
  study.at = stretch_points(top, most, asked);
  for (std::uint64_t x : study.at) {
    study.asked.push_back(std::binary_search(asked.begin(), asked.end(), x));
  }
  for (session_side* side : sides) side->ideal_at.resize(study.at.size());
  share_work(2 * study.at.size(), threads, [&](std::uint64_t i) {
    session_side& side = *sides[i % 2];
    side.ideal_at[i / 2] = law.stretches(side.start, study.at[i / 2]);
  });
  // Each percentile, sought between the points that bracket it.
  constexpr std::uint64_t items = 2 * session_percentile_count;
  share_work(2 * items, threads, [&](std::uint64_t i) {
    session_side& side = *sides[i / items];
    const std::size_t w = (i % items) / session_percentile_count;
    const std::size_t q = (i % items) % session_percentile_count;
    const auto which = static_cast<session_stretch>(w);
    const double point = session_percentile_points[q];
    // At x: P(longest < x) >= q means the percentile is below x.
    std::uint64_t lo = 0, hi = UINT64_MAX;
    for (std::size_t k = 0; k < study.at.size(); ++k) {
      if (ideal_session::reaches(side.ideal_at[k], which, point)) {
        hi = std::min(hi, study.at[k] - 1);
      } else {
        lo = std::max(lo, study.at[k]);
      }
    }
    side.ideal_percentiles[w][q] = law.stretch_percentile(side.start, which, point, lo, hi);
    side.machine_percentiles[w][q] = side.machine.stretch_percentile(which, point);
  });
  return study;
}

largest_gap largest_difference(const std::vector<double>& a, const std::vector<double>& b) {
  largest_gap gap;
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const double d = (i < a.size() ? a[i] : 0.0) - (i < b.size() ? b[i] : 0.0);
    if (std::abs(d) > std::abs(gap.difference)) gap = {i, d};
  }
  return gap;
}

}  // namespace zelka
