// Figures layer: the machine's sessions beside the ideal law's, every figure
// computed once: from every start of the loop against a machine met at a
// random spin, from every seed against one just switched on.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "stats/loop.h"
#include "stats/session.h"
#include "stats/session_law.h"

namespace zelka {

// The percentiles of the longest stretches the report shows.
inline constexpr double session_percentile_points[] = {0.5, 0.9, 0.99};
inline constexpr std::size_t session_percentile_count = std::size(session_percentile_points);

// One kind of start: the ideal law's sessions from it, and the machine's.
struct session_side {
  mode_vector start{};   // the ideal machine's mode at the start
  session_counts ideal;  // its law
  session_tally machine;
  session_counts machine_shares;
  // At each x of session_study::at: the ideal law's chances.
  std::vector<stretch_chances> ideal_at;
  // [stretch][point]: the percentiles, ideal and the machine's.
  std::array<std::array<std::uint64_t, session_percentile_count>, 2> ideal_percentiles{};
  std::array<std::array<std::uint64_t, session_percentile_count>, 2> machine_percentiles{};
};

struct session_study {
  session_length length;
  // The loop's starts against a machine met at a random spin; the seeds'
  // against one just switched on.
  session_side loop, seeds;
  // The stretches' x, ascending: those asked for, and the chart's.
  std::vector<std::uint64_t> at;
  std::vector<bool> asked;  // whether at[i] was asked for
  double relative_error = 0;
  double left_out = 0;
};

// REQUIRES: loop is find_loop's for `shift_rate`; length as for
// sweep_loop_sessions; `asked` ascending, each >= 1; threads >= 1.
session_study study_sessions(const machine_loop& loop, const session_length& length,
                             std::int16_t shift_rate, const std::vector<std::uint64_t>& asked,
                             int threads);

// Where two laws over the same values differ most: the value and the
// difference, a - b, there (missing entries are 0).
struct largest_gap {
  std::uint64_t at = 0;
  double difference = 0;

  // Keeps the difference d at x if it is larger in size than the one kept.
  void consider(std::uint64_t x, double d) {
    if (std::abs(d) > std::abs(difference)) *this = {x, d};
  }
};
largest_gap largest_difference(const std::vector<double>& a, const std::vector<double>& b);

}  // namespace zelka
