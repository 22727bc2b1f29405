/*
 * Fills a session_study: it tallies the machine's sessions from the loop and from the seeds, and
 * works out the ideal law for the start that belongs to each side. The order matters: the tallies
 * set the range of the points, the points set where the ideal chances are taken, and those chances
 * bracket the ideal percentiles. Shared work is split so that each item writes only its own slots.
 */
#include "stats/session_study.h"

#include <algorithm>

#include "stats/loop_sessions.h"
#include "stats/seed_sessions.h"
#include "stats/work_sharing.h"

namespace zelka {

namespace {

// The chart's x: about 60 from 1 up to past the ideal law's 99.9th
// percentile of the dry stretch, and what was asked for, within the session.
std::vector<std::uint64_t> stretch_points(std::uint64_t top, std::uint64_t most,
                                          const std::vector<std::uint64_t>& asked) {
  std::vector<std::uint64_t> at(asked.begin(), asked.end());
  // With top 4000 and a longer session, the end is 5000 and the step 83: 1, 84 and so on to 4981,
  // 61 points. Below an end of 120 the step is 1, which gives up to 119 points.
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
  const std::uint64_t most = longest_loop_stretch(length);
  const std::uint64_t top =
      std::max(study.loop.machine.stretch_percentile(session_stretch::dry, 0.999),
               study.seeds.machine.stretch_percentile(session_stretch::dry, 0.999));
  study.at = stretch_points(top, most, asked);
  for (std::uint64_t x : study.at) {
    study.asked.push_back(std::binary_search(asked.begin(), asked.end(), x));
  }
  // Sized first, so the threads write to elements that stay in place. Item 7 is side 7 % 2, the
  // seeds, at point 7 / 2 = 3.
  for (session_side* side : sides) side->ideal_at.resize(study.at.size());
  share_work(2 * study.at.size(), threads, [&](std::uint64_t i) {
    session_side& side = *sides[i % 2];
    side.ideal_at[i / 2] = law.stretches(side.start, study.at[i / 2]);
  });
  // Each percentile, sought between the points that bracket it.
  constexpr std::uint64_t items = 2 * session_percentile_count;
  // Item 10 of the 12 is side 10 / 6 = 1, the seeds; the remainder 4 gives w = 1, dry, and q = 1,
  // the point 0.9.
  share_work(2 * items, threads, [&](std::uint64_t i) {
    session_side& side = *sides[i / items];
    const std::size_t w = (i % items) / session_percentile_count;
    const std::size_t q = (i % items) % session_percentile_count;
    const auto which = static_cast<session_stretch>(w);
    const double point = session_percentile_points[q];
    // At x: P(longest < x) >= q means the percentile is below x.
    std::uint64_t lo = 0, hi = UINT64_MAX;
    // Not reached at 100 but reached at 184 leaves 100..183 to search. If no point reaches it, hi
    // stays at its maximum. Points are at least 1, so x - 1 cannot wrap.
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

// {0.5, 0.3, 0.2} against {0.4, 0.45, 0.15} gives -0.15 at 1: size decides and the sign is kept.
// On a tie the lower index stays.
largest_gap largest_difference(const std::vector<double>& a, const std::vector<double>& b) {
  largest_gap gap;
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    gap.consider(i, (i < a.size() ? a[i] : 0.0) - (i < b.size() ? b[i] : 0.0));
  }
  return gap;
}

}  // namespace zelka
