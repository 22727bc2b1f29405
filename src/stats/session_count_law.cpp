#include "stats/session_count_law.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace zelka {

namespace {

// Edge coefficients of the counts' laws below this are left out.
constexpr double negligible = 1e-40;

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

}  // namespace

count_law session_count_law(const mode_matrix& transition, const mode_vector& stay,
                            const mode_vector& win, const count_rule& rule, std::uint64_t steps,
                            const mode_vector& start) {
  return counts_after(power(one_step(transition, stay, win, rule), steps), start);
}

}  // namespace zelka
