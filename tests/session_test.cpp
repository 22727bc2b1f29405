// A session's laws: the ideal recursion against every path of short sessions
// enumerated and against sessions of an ideal generator; the loop's sweep
// against every start played spin by spin on small loops and a stretch of the
// machine's own; the seeds' sessions against each seed played value by value.
#include "stats/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <numeric>
#include <optional>
#include <random>
#include <vector>

#include "slow_machine.h"
#include "stats/inference.h"
#include "stats/law.h"
#include "stats/loop.h"
#include "stats/loop_sessions.h"
#include "stats/seed_sessions.h"
#include "stats/seed_sweep.h"
#include "stats/session_law.h"
#include "stats/session_report.h"
#include "test_support.h"

namespace zelka {
namespace {

// Chances far from the machine's, so that short sessions reach every figure.
const spin_chances lively{{0.3, 0.12, 0.55}};

// The exact law of a short session, path by path, in long double.
struct enumerated {
  // Each map goes from a value of the figure to the summed chance of the paths that end with it;
  // hamari and dry are the longest stretches of a path, not every stretch in it.
  std::map<std::uint64_t, long double> jackpots, streaks, hamari, dry;
  std::array<std::map<std::uint64_t, long double>, mode_count> by_mode;
  // The braces matter: a plain array of long double would start with indeterminate values, while a
  // map's operator[] creates a missing entry at 0 by itself.
  std::array<long double, mode_count> ends_in{};
};

// What one path has gathered so far. It is passed by value down the recursion, so the losing and
// winning branches of a spin cannot disturb each other. `counter` is the number of spins since the
// last jackpot; `hamari` grows only when a jackpot closes a stretch, `dry` also while a stretch is
// still open.
struct path_state {
  int mode;
  long double chance;
  std::uint64_t spins, jackpots, streaks, counter, hamari, dry;
  std::array<std::uint64_t, mode_count> by_mode;
};

// Adds the chance of a finished path to one entry of each figure's law. Every path adds to each
// figure once, so each table sums to the total chance of the paths closed.
void close_path(const path_state& p, enumerated& law) {
  law.jackpots[p.jackpots] += p.chance;
  law.streaks[p.streaks] += p.chance;
  law.hamari[p.hamari] += p.chance;
  law.dry[std::max(p.dry, p.counter)] += p.chance;
  for (int m = 0; m < mode_count; ++m) law.by_mode[m][p.by_mode[m]] += p.chance;
  law.ends_in[p.mode] += p.chance;
}

// Every spin wins or not, every jackpot's lottery goes each way. For a
// session of jackpots, spins are cut off at `spin_cap`, whose left-out chance
// the caller bounds.
void enumerate(const mode_matrix& t, const spin_chances& c, const session_length& length,
               path_state p, enumerated& law, std::uint64_t spin_cap) {
  // The end of the session is tested before the cap, so a path that finishes exactly on spin
  // `spin_cap` still counts.
  if (length.by_jackpots() ? p.jackpots == length.jackpots : p.spins == length.spins) {
    close_path(p, law);
    return;
  }
  // The path is dropped here with its chance, so the tables then sum to less than 1. With the
  // default cap of UINT64_MAX a session of spins ends long before this.
  if (p.spins == spin_cap) return;
  path_state lose = p;
  // The chance is widened before the subtraction, so that the complement is rounded in long double
  // and the reference stays more exact than the doubles it judges.
  lose.chance *= 1 - static_cast<long double>(c[p.mode]);
  ++lose.spins;
  ++lose.counter;
  lose.dry = std::max(lose.dry, lose.counter);
  enumerate(t, c, length, lose, law, spin_cap);
  for (int next = 0; next < mode_count; ++next) {
    // A move of chance 0 would only multiply the paths and leave entries of chance 0 in the maps.
    if (t[p.mode][next] == 0) continue;
    path_state win = p;
    win.chance *= static_cast<long double>(c[p.mode]) * t[p.mode][next];
    ++win.spins;
    // The winning spin belongs to the stretch it closes: two losing spins and then a win make a
    // hamari of 3, and the same 3 counts as a dry stretch.
    const std::uint64_t h = win.counter + 1;
    win.counter = 0;
    win.hamari = std::max(win.hamari, h);
    win.dry = std::max(win.dry, h);
    // A streak begins with the session's first jackpot, whatever its mode, and with each later one
    // won outside high. `p.mode` is the mode the jackpot is won in, before the lottery moves it:
    // jackpots won in high, high, normal, high make 2 streaks.
    if (win.jackpots == 0 || p.mode != high_index) ++win.streaks;
    ++win.jackpots;
    ++win.by_mode[p.mode];
    win.mode = next;
    enumerate(t, c, length, win, law, spin_cap);
  }
}

// Runs the recursion once from each mode the start can be in, weighted by that mode's chance, so
// that the tables of a session of spins sum to 1 when `start` does.
enumerated enumerate_session(const mode_matrix& t, const spin_chances& c,
                             const session_length& length, const mode_vector& start,
                             std::uint64_t spin_cap = UINT64_MAX) {
  enumerated law;
  for (int m = 0; m < mode_count; ++m) {
    if (start[m] == 0) continue;
    // The initialiser follows the order of path_state's fields: mode, chance, then six zeros from
    // `spins` to `dry`. Reordering the fields would change what these values mean without an
    // error.
    enumerate(t, c, length, {m, start[m], 0, 0, 0, 0, 0, 0, {}}, law, spin_cap);
  }
  return law;
}

// A value that no path reached has no entry, and that means chance 0.
long double at(const std::map<std::uint64_t, long double>& law, std::uint64_t k) {
  const auto i = law.find(k);
  return i == law.end() ? 0 : i->second;
}

// The upper tail, x included. A session without a jackpot has its longest hamari at 0, so it
// counts for x = 0 and for no larger x.
long double at_least(const std::map<std::uint64_t, long double>& law, std::uint64_t x) {
  long double sum = 0;
  for (const auto& [k, p] : law) sum += k >= x ? p : 0;
  return sum;
}

// Compares a table indexed by value with a map, over the longer of the two, so that chance placed
// where the other side has none is noticed as well.
void expect_table(const std::vector<double>& computed,
                  const std::map<std::uint64_t, long double>& exact, double tolerance,
                  const char* what) {
  // The map's last key is its greatest, and one more makes it a size: a table of 4 entries against
  // keys up to 5 is compared for k from 0 to 5.
  const std::uint64_t top =
      std::max<std::uint64_t>(computed.size(), exact.empty() ? 0 : exact.rbegin()->first + 1);
  for (std::uint64_t k = 0; k < top; ++k) {
    const double got = k < computed.size() ? computed[k] : 0.0;
    const double want = static_cast<double>(at(exact, k));
    // The error allowed shrinks with the chance itself, so rare values are held as tightly as
    // common ones. Where the exact chance is 0, only the 1e-300 is left.
    EXPECT_NEAR(got, want, tolerance * want + 1e-300) << what << " at " << k;
  }
}

// The counts' tables within `tolerance` of the exact ones, relatively.
void expect_counts(const session_counts& counts, const enumerated& exact, double tolerance) {
  expect_table(counts.jackpots, exact.jackpots, tolerance, "jackpots");
  expect_table(counts.streaks, exact.streaks, tolerance, "streaks");
  for (int m = 0; m < mode_count; ++m) {
    expect_table(counts.by_mode[m], exact.by_mode[m], tolerance, "by mode");
    const double ends_in = static_cast<double>(exact.ends_in[m]);
    // The absolute 1e-16 leaves room for rounding where a mode's chance is zero or nearly so.
    EXPECT_NEAR(counts.ends_in[m], ends_in, tolerance * ends_in + 1e-16) << m;
  }
}

// Nine spins is about as far as enumeration goes cheaply: a spin has one way to lose and at most
// three to win, so up to 4^9 = 262144 paths from each starting mode.
TEST(ideal_session, every_figure_is_the_law_of_every_path_enumerated) {
  const mode_matrix chains[] = {transition_matrix(0.95), transition_matrix(0.4)};
  const spin_chances chances[] = {lively, {{0.05, 0.2, 0.4}}};
  for (const mode_matrix& t : chains) {
    for (const spin_chances& c : chances) {
      // The third start is neither of the machine's own, so a law that holds only for those two
      // would fail on it.
      const mode_vector starts[] = {switched_on(), met_at_random(t, c), {0.2, 0.5, 0.3}};
      for (std::uint64_t spins : {1, 2, 3, 6, 9}) {
        const session_length length{spins, 0};
        // One law is built for a length and asked about each start, so this also checks that
        // nothing of one start lingers in the answers for the next.
        const ideal_session law(t, c, length);
        for (const mode_vector& start : starts) {
          const enumerated exact = enumerate_session(t, c, length, start);
          const session_counts counts = law.counts(start);
          // A relative error of the stated bound, on top of the reference's.
          const double tolerance = law.relative_error() + 1e-15;
          expect_counts(counts, exact, tolerance);
          EXPECT_EQ(counts.mean_spins, static_cast<double>(spins));
          // Both ends are included on purpose: x = 0 is certain, and a stretch of spins + 1 cannot
          // happen. There the exact chance is 0 and so is the tolerance, so the law must give
          // exactly 0.
          for (std::uint64_t x = 0; x <= spins + 1; ++x) {
            const stretch_chances s = law.stretches(start, x);
            const double hamari_at_least = static_cast<double>(at_least(exact.hamari, x));
            const double dry_at_least = static_cast<double>(at_least(exact.dry, x));
            EXPECT_NEAR(s.hamari_at_least, hamari_at_least, tolerance * hamari_at_least)
                << spins << " spins, x " << x;
            EXPECT_NEAR(s.dry_at_least, dry_at_least, tolerance * dry_at_least)
                << spins << " spins, x " << x;
            // The lower tails get an absolute bound, because subtracting from 1 here has already
            // rounded away the small digits a relative one would compare.
            EXPECT_NEAR(s.hamari_below, 1 - hamari_at_least, 1e-14) << x;
            EXPECT_NEAR(s.dry_below, 1 - dry_at_least, 1e-14) << x;
          }
        }
      }
    }
  }
}

// A session to the W-th jackpot: every sequence of modes its plays are won in,
// and each play's hamari geometric, independently, in its mode.
TEST(ideal_session, a_session_to_a_jackpot_is_the_law_of_every_mode_sequence) {
  // The number of spins to a jackpot has no upper bound, so the spins cannot be enumerated as
  // above. The modes can be, and given them the hamari are independent, with closed forms for
  // their mean and their maximum.
  const mode_matrix t = transition_matrix(0.7);
  const spin_chances& c = lively;
  for (std::uint64_t jackpots : {1, 2, 3, 6}) {
    const session_length length{0, jackpots};
    const ideal_session law(t, c, length);
    for (const mode_vector& start : {switched_on(), met_at_random(t, c)}) {
      enumerated exact;
      std::map<std::uint64_t, long double> below;  // P(longest < x) for x = 0..40
      long double mean_spins = 0;
      std::vector<int> modes(jackpots + 1, 0);
      // Each code is a sequence of jackpots + 1 modes written in base 3, lowest digit first: with
      // 2 jackpots, code 5 gives the modes 2, 1, 0. For 6 jackpots that is 3^7 = 2187 sequences.
      // The last mode is the one the session ends in; nothing is played in it.
      for (std::uint64_t code = 0; code < std::pow(3, jackpots + 1); ++code) {
        std::uint64_t rest = code;
        long double chance = 1;
        for (std::uint64_t j = 0; j <= jackpots; ++j, rest /= 3) {
          modes[j] = static_cast<int>(rest % 3);
          // The first mode has its chance from the start, each later one from the row of the mode
          // before it.
          chance *= j == 0 ? start[modes[0]] : t[modes[j - 1]][modes[j]];
        }
        if (chance == 0) continue;
        std::uint64_t streaks = 0;
        std::array<std::uint64_t, mode_count> by_mode{};
        for (std::uint64_t j = 0; j < jackpots; ++j) {
          streaks += j == 0 || modes[j] != high_index;
          ++by_mode[modes[j]];
          // A geometric hamari of chance c lasts 1 / c spins on average, 3.33 for c = 0.3, and the
          // means add up whatever the order of the modes.
          mean_spins += chance / c[modes[j]];
        }
        exact.jackpots[jackpots] += chance;
        exact.streaks[streaks] += chance;
        for (int m = 0; m < mode_count; ++m) exact.by_mode[m][by_mode[m]] += chance;
        exact.ends_in[modes[jackpots]] += chance;
        for (std::uint64_t x = 1; x <= 40; ++x) {
          long double all_shorter = chance;
          for (std::uint64_t j = 0; j < jackpots; ++j) {
            // A hamari is shorter than x unless its first x - 1 spins all lose: for c = 0.3 and x
            // = 3 that is 1 - 0.7^2 = 0.51. The longest is below x when all are, hence the
            // product. x starts at 1 because x - 1 is unsigned and would wrap at 0.
            all_shorter *= 1 - std::pow(1 - static_cast<long double>(c[modes[j]]), x - 1);
          }
          below[x] += all_shorter;
        }
      }
      const session_counts counts = law.counts(start);
      const double tolerance = law.relative_error() + 1e-15;
      expect_counts(counts, exact, tolerance);
      EXPECT_NEAR(counts.mean_spins, static_cast<double>(mean_spins), 1e-13);
      for (std::uint64_t x = 1; x <= 40; ++x) {
        const stretch_chances s = law.stretches(start, x);
        const double want = static_cast<double>(below[x]);
        EXPECT_NEAR(s.hamari_below, want, tolerance * want) << jackpots << " x " << x;
        EXPECT_NEAR(s.hamari_at_least, 1 - want, 1e-14) << x;
        // Such a session ends on a jackpot, so no stretch is left open and the longest dry one is
        // the longest hamari.
        EXPECT_EQ(s.dry_at_least, s.hamari_at_least);
      }
      // x = 0 is outside the loops above, and every session reaches it.
      EXPECT_EQ(law.stretches(start, 0).hamari_at_least, 1);
    }
  }
}

// Too long to enumerate, so the law is held to properties it must have: its chances sum to 1, its
// mean agrees with the long-run rate, the two tails of each stretch complement each other.
TEST(ideal_session, the_machines_session_of_many_spins_is_a_law) {
  const mode_matrix t = transition_matrix(0.95);
  const ideal_session law(t, {}, {20000, 0});
  const mode_vector start = met_at_random(t);
  const session_counts counts = law.counts(start);
  double total = 0, mean = 0;
  for (std::size_t k = 0; k < counts.jackpots.size(); ++k) {
    total += counts.jackpots[k];
    mean += static_cast<double>(k) * counts.jackpots[k];
  }
  EXPECT_NEAR(total, 1.0, 1e-12);
  // From a spin picked at random, a jackpot comes on a spin at the long-run rate.
  EXPECT_NEAR(mean, 20000 / pooled_mean_hamari(stationary_distribution(t)), 1e-6);
  EXPECT_LT(counts.left_out, 1e-30);
  // A machine met at random stays at its long-run law.
  for (int m = 0; m < mode_count; ++m) EXPECT_NEAR(counts.ends_in[m], start[m], 1e-12);
  for (std::uint64_t x : {1000, 3000, 8000}) {
    const stretch_chances s = law.stretches(start, x);
    EXPECT_NEAR(s.hamari_below + s.hamari_at_least, 1.0, 1e-12) << x;
    EXPECT_NEAR(s.dry_below + s.dry_at_least, 1.0, 1e-12) << x;
    // Each hamari is also a dry stretch, while a dry stretch may still be open when the session
    // ends, so the dry tail can never be the smaller.
    EXPECT_LE(s.hamari_at_least, s.dry_at_least);
  }
  const std::uint64_t median = law.stretch_percentile(start, session_stretch::dry, 0.5);
  // The percentile is the least N with P(longest <= N) of at least one half. As `dry_below` is
  // strict, N itself is included by asking at median + 1, and asking at median must still fall
  // short.
  EXPECT_GE(law.stretches(start, median + 1).dry_below, 0.5);
  EXPECT_LT(law.stretches(start, median).dry_below, 0.5);
}

// Sessions of an ideal generator: the chi-square of their counts of jackpots
// and of their longest dry stretches against the law, its p-values uniform.
TEST(ideal_session, sessions_of_an_ideal_generator_follow_the_law) {
  // Jackpots are made frequent here, so that 300 spins hold enough of them for the counts to
  // spread over many bins.
  const mode_matrix t = transition_matrix(0.95);
  const spin_chances c{{1.0 / 24.7, 1.0 / 98.8, 1.0 / 3.7}};
  const session_length length{300, 0};
  const ideal_session law(t, c, length);
  const mode_vector start = met_at_random(t, c);
  const session_counts counts = law.counts(start);
  // Bins of the longest dry stretch: [edges[i], edges[i+1]).
  const std::vector<std::uint64_t> edges = {0, 60, 80, 100, 130, 170, 230, 301};
  std::vector<double> dry_law;
  for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
    // The chance of a bin is the difference of two upper tails; the first edge, 0, and the last,
    // 301, take in every possible stretch of a session of 300 spins.
    dry_law.push_back(law.stretches(start, edges[i]).dry_at_least -
                      law.stretches(start, edges[i + 1]).dry_at_least);
  }
  // The seed is fixed, so a given standard library draws the same sessions on every run and the
  // result does not change from one run to the next.
  std::mt19937_64 generator(20270103);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  constexpr int repeats = 60, sessions = 3000;
  std::vector<double> count_p, dry_p;
  for (int r = 0; r < repeats; ++r) {
    // The extra last slot of `k_seen` takes the sessions with more jackpots than the law's table
    // reaches.
    std::vector<double> k_seen(counts.jackpots.size() + 1, 0), dry_seen(dry_law.size(), 0);
    for (int s = 0; s < sessions; ++s) {
      const double pick = unit(generator);
      // Mode 2 takes whatever the first two leave, so a sum rounded slightly off 1 cannot leave a
      // draw without a mode.
      int mode = pick < start[0] ? 0 : pick < start[0] + start[1] ? 1 : 2;
      std::uint64_t k = 0, counter = 0, dry = 0;
      for (std::uint64_t spin = 0; spin < length.spins; ++spin) {
        ++counter;
        dry = std::max(dry, counter);
        if (unit(generator) >= c[mode]) continue;
        ++k;
        counter = 0;
        const double lottery = unit(generator);
        mode = lottery < t[mode][0] ? 0 : lottery < t[mode][0] + t[mode][1] ? 1 : 2;
      }
      ++k_seen[std::min<std::size_t>(k, counts.jackpots.size())];
      // A stretch of 85 passes the edges 60 and 80 and stops before 100, in bin 2. The search
      // always ends, since a stretch is at most 300 and the last edge is 301.
      std::size_t bin = 0;
      while (edges[bin + 1] <= dry) ++bin;
      ++dry_seen[bin];
    }
    // The counts pooled into bins of 5 expected or more.
    std::vector<double> observed, expected;
    double o = 0, e = 0;
    for (std::size_t k = 0; k < counts.jackpots.size(); ++k) {
      o += k_seen[k];
      e += counts.jackpots[k] * sessions;
      // A bin closes only if 5 expected sessions also remain for what follows. With 2990 of 3000
      // in closed bins and 6 gathered, 4 would remain, so it stays open and is joined to the last
      // closed bin below.
      if (e >= 5 && (sessions - std::accumulate(expected.begin(), expected.end(), 0.0) - e) >= 5) {
        observed.push_back(o);
        expected.push_back(e);
        o = e = 0;
      }
    }
    // The unclosed remainder and the sessions past the table go into the last bin, so no session
    // seen is dropped. This needs at least one closed bin.
    observed.back() += o + k_seen.back();
    expected.back() += e;
    count_p.push_back(chi_square_test(observed, expected).p_value);
    std::vector<double> dry_expected;
    for (double p : dry_law) dry_expected.push_back(p * sessions);
    dry_p.push_back(chi_square_test(dry_seen, dry_expected).p_value);
  }
  // Kolmogorov-Smirnov at 1 % for 60 p-values: 1.63 / sqrt(60).
  for (std::vector<double>* p : {&count_p, &dry_p}) {
    // The distance is taken between the sorted p-values and the uniform law. The observed share
    // jumps from i / n to (i + 1) / n at the i-th value, so both sides of the step are measured: a
    // least p-value of 0.05 among 60 is 0.05 from one and 0.033 from the other.
    std::sort(p->begin(), p->end());
    double distance = 0;
    for (std::size_t i = 0; i < p->size(); ++i) {
      const double n = static_cast<double>(p->size());
      distance = std::max({distance, std::abs((*p)[i] - static_cast<double>(i) / n),
                           std::abs((*p)[i] - static_cast<double>(i + 1) / n)});
    }
    EXPECT_LT(distance, 0.21);
  }
}

// ---------------------------------------------------------------------------
// The machine's loop.

// The session from spin `s` of the loop, played spin by spin.
session_figures played_from(const machine_loop& loop, std::uint64_t s,
                            const session_length& length) {
  // Running totals of the hamari: plays of 3 and 2 spins give 3 and 5. Counted from 0, the
  // jackpots then fall on spins 2 and 4, so spin 2 is still in play 0 and spin 3 is in play 1.
  std::vector<std::uint64_t> jackpot_at;
  std::uint64_t spin = 0;
  for (const loop_play& p : loop.plays) jackpot_at.push_back(spin += p.hamari);
  const std::uint64_t n = loop.plays.size();
  // The play spin s falls in.
  std::uint64_t play = 0;
  while (jackpot_at[play] <= s % loop.spins) ++play;
  // From here `play` counts on across laps: its remainder by n is the place in the loop, its
  // quotient the lap.
  play += (s / loop.spins) * n;
  session_figures f;
  // Set before the first spin, so a session without a jackpot ends in the mode it began in.
  f.ends_in = loop.plays[play % n].won_in;
  std::uint64_t counter = 0;
  for (std::uint64_t t = s;; ++t) {
    if (!length.by_jackpots() && f.spins == length.spins) break;
    ++f.spins;
    ++counter;
    f.longest_dry = std::max(f.longest_dry, counter);
    const std::uint64_t lap = t / loop.spins;
    // The spin is a jackpot only when both its place in the loop and its lap are those of the play
    // awaited.
    if (t % loop.spins + 1 != jackpot_at[play % n] || lap != play / n) continue;
    const mode_name won = loop.plays[play % n].won_in;
    if (f.jackpots == 0 || won != mode_name::high) ++f.streaks;
    ++f.jackpots;
    ++f.by_mode[static_cast<int>(won)];
    // For the first jackpot this is only the part of the play from spin `s` on, not the loop's
    // whole hamari.
    f.longest_hamari = std::max(f.longest_hamari, counter);
    counter = 0;
    ++play;
    f.ends_in = loop.plays[play % n].won_in;
    if (length.by_jackpots() && f.jackpots == length.jackpots) break;
  }
  return f;
}

void expect_same(const session_tally& got, const session_tally& want) {
  // Trailing zeros only tell how far a table was allocated, which may differ between two ways of
  // counting the same sessions.
  auto trimmed = [](std::vector<std::uint64_t> v) {
    while (!v.empty() && v.back() == 0) v.pop_back();
    return v;
  };
  EXPECT_EQ(got.starts, want.starts);
  EXPECT_EQ(trimmed(got.jackpots), trimmed(want.jackpots));
  for (int m = 0; m < mode_count; ++m) {
    EXPECT_EQ(trimmed(got.by_mode[m]), trimmed(want.by_mode[m])) << m;
  }
  EXPECT_EQ(trimmed(got.streaks), trimmed(want.streaks));
  EXPECT_EQ(got.ends_in, want.ends_in);
  EXPECT_EQ(trimmed(got.longest_hamari), trimmed(want.longest_hamari));
  EXPECT_EQ(trimmed(got.longest_dry), trimmed(want.longest_dry));
  EXPECT_EQ(got.spins, want.spins);
}

// A random loop for the brute-force comparison. Hamari run from 1 to `most_hamari`, never 0, which
// would put two jackpots on one spin; `spins` is kept as their sum, which played_from uses to find
// the lap.
machine_loop small_loop(std::uint64_t plays, std::uint64_t most_hamari, std::uint32_t seed) {
  std::mt19937_64 generator(seed);
  machine_loop loop;
  for (std::uint64_t i = 0; i < plays; ++i) {
    const auto hamari = static_cast<std::uint16_t>(1 + generator() % most_hamari);
    loop.plays.push_back({hamari, static_cast<mode_name>(generator() % 3)});
    loop.spins += hamari;
  }
  return loop;
}

TEST(loop_sessions, the_sweep_is_every_start_played_spin_by_spin) {
  const machine_loop loops[] = {small_loop(1, 9, 1), small_loop(2, 5, 2), small_loop(40, 12, 3),
                                small_loop(300, 30, 4)};
  for (const machine_loop& loop : loops) {
    std::vector<session_length> lengths;
    for (std::uint64_t spins : {1, 2, 3, 8, 25, 77, 400, 2500}) {
      // Sessions of spins are kept shorter than the loop, and those of jackpots to at most its
      // number of plays, so even the loop of a single play is tried with one jackpot. Starts near
      // the end still run over into the next lap.
      if (spins < loop.spins) lengths.push_back({spins, 0});
    }
    for (std::uint64_t jackpots : {1, 2, 5, 31, 250}) {
      if (jackpots <= loop.plays.size()) lengths.push_back({0, jackpots});
    }
    for (const session_length& length : lengths) {
      session_tally want;
      for (std::uint64_t s = 0; s < loop.spins; ++s) want.add_session(played_from(loop, s, length));
      SCOPED_TRACE(::testing::Message() << loop.plays.size() << " plays, " << length.spins
                                        << " spins, " << length.jackpots << " jackpots");
      expect_same(sweep_loop_sessions(loop, length, 3), want);
    }
  }
}

const machine_loop& machine_loop_at_95() {
  // Found on first use and then shared by the tests that need it, which spares each of them the
  // search.
  static const machine_loop loop = *find_loop(9500, 0, 4);
  return loop;
}

TEST(loop_sessions, a_stretch_of_the_machines_loop_is_its_starts_played) {
  const machine_loop& loop = machine_loop_at_95();
  // `first` and `end` number plays, while `begin` and `stop` below number spins. The sweep is
  // given the plays; the reference has to start from every spin inside them.
  constexpr std::uint64_t first = 1234567, end = first + 400;
  std::uint64_t begin = 0;
  for (std::uint64_t i = 0; i < first; ++i) begin += loop.plays[i].hamari;
  std::uint64_t stop = begin;
  for (std::uint64_t i = first; i < end; ++i) stop += loop.plays[i].hamari;
  for (const session_length& length : {session_length{2000, 0}, session_length{0, 10}}) {
    session_tally want;
    for (std::uint64_t s = begin; s < stop; ++s) {
      // Through the walk, play by play, from the play spin s falls in.
      std::uint64_t play = first, spin = begin;
      while (spin + loop.plays[play].hamari <= s) spin += loop.plays[play++].hamari;
      session_walk walk(length, loop.plays[play].won_in);
      // The first play counts only from spin s: one that begins at spin 100 with a hamari of 30
      // leaves 20 to a session started at spin 110.
      std::uint64_t hamari = spin + loop.plays[play].hamari - s;
      // The hamari for the next round is read after `play` has moved on, so every play but the
      // first is whole. Indices are not wrapped round the loop, so the stretch must lie well
      // before its end.
      for (bool on = true; on; hamari = loop.plays[play].hamari) {
        on = walk.play(hamari, loop.plays[play].won_in, loop.plays[play + 1].won_in);
        ++play;
      }
      want.add_session(walk.figures());
    }
    expect_same(sweep_loop_sessions(loop, length, 2, first, end), want);
  }
}

// ---------------------------------------------------------------------------
// The seeds.

TEST(seed_sessions, are_every_seeds_session_played_value_by_value) {
  const machine_loop& loop = machine_loop_at_95();
  for (const session_length& length : {session_length{300, 0}, session_length{0, 3}}) {
    session_tally want;
    // The counter is wider than the 16 bits of a seed, so the loop can end even if every 16-bit
    // value is a seed.
    for (std::uint32_t seed = 0; seed < seed_count; ++seed) {
      slow_machine machine(9500);
      machine.rng.reseed(static_cast<std::uint16_t>(seed));
      session_walk walk(length, mode_name::normal);
      for (bool on = true; on;) {
        // The mode must be read before play(), which leaves the machine in the mode that follows;
        // the walk needs both.
        const mode_name won = machine.current;
        const std::uint64_t hamari = machine.play();
        on = walk.play(hamari, won, machine.current);
      }
      want.add_session(walk.figures());
    }
    expect_same(seed_sessions(loop, length, 9500, 4), want);
  }
}

// ---------------------------------------------------------------------------
// The command.

TEST(session_command, reports_both_laws_and_their_differences) {
  testing::temp_dir folder;
  const testing::run_result result =
      testing::run_zelka_stats({"session", "-n", "2000", "--format", "json"}, folder.path());
  ASSERT_EQ(result.status, 0) << result.err;
  const nlohmann::json report = nlohmann::json::parse(result.out);
  EXPECT_EQ(report["meta"]["options"]["spins"], 2000);
  // No rate is given on the command line, so this also holds the command's default to the loop the
  // other tests use.
  EXPECT_EQ(report["session"]["loop_starts"], machine_loop_at_95().spins);
  EXPECT_EQ(report["session"]["seed_starts"], seed_count);
  const char* laws[] = {"ideal_random", "loop", "ideal_switched_on", "seeds"};
  for (const char* table :
       {"session_jackpots", "session_won_in_low", "session_streaks", "session_ends_in"}) {
    for (const char* law : laws) {
      double sum = 0;
      for (const auto& row : report[table]) sum += row[law].get<double>();
      EXPECT_NEAR(sum, 1.0, 1e-9) << table << " " << law;
    }
    for (const auto& row : report[table]) {
      // Each machine law is set against the ideal one with the same kind of start: the loop's
      // starts against a machine met at random, the seeds' against one just switched on.
      EXPECT_DOUBLE_EQ(row["loop_minus_ideal"].get<double>(),
                       row["loop"].get<double>() - row["ideal_random"].get<double>());
      EXPECT_DOUBLE_EQ(row["seeds_minus_ideal"].get<double>(),
                       row["seeds"].get<double>() - row["ideal_switched_on"].get<double>());
    }
  }
  // A dry stretch of the whole session is a session without a jackpot or
  // with its only one on its last spin, a hamari of the whole session: the
  // stretches' law and the counts' agree, each side on its own.
  const auto& none = report["session_jackpots"][0];
  // The row must stand for a count of 0 alone; one pooled with further counts would break the sum
  // below.
  ASSERT_EQ(none["to"], 0);
  const auto& whole_dry = report["session_dry_at_least"].back();
  const auto& whole_hamari = report["session_hamari_at_least"].back();
  ASSERT_EQ(whole_dry["at_least"], 2000);
  ASSERT_EQ(whole_hamari["at_least"], 2000);
  for (const char* law : laws) {
    const double sum = none[law].get<double>() + whole_hamari[law].get<double>();
    // The tolerance is relative, as a whole session without a jackpot may have a chance far below
    // any fixed bound.
    EXPECT_NEAR(whole_dry[law].get<double>(), sum, 1e-12 * sum) << law;
  }
}

TEST(session_chart, draws_the_studys_own_figures) {
  const session_length length{2000, 0};
  const session_study study = study_sessions(machine_loop_at_95(), length, 9500, {1500}, 4);
  const chart drawn = session_chart({.command = stats_command::session}, study);
  ASSERT_EQ(drawn.panels.size(), 2u);
  // The jackpots: each law's chance at each count drawn, the ideal ones as lines.
  const std::vector<chart_series>& counts = drawn.panels[0].series;
  ASSERT_EQ(counts.size(), 4u);
  // In the order the chart must draw them: ideal and machine for the loop, then ideal and machine
  // for the seeds. The even ones are therefore the lines.
  const std::vector<double>* laws[] = {
      &study.loop.ideal.jackpots, &study.loop.machine_shares.jackpots, &study.seeds.ideal.jackpots,
      &study.seeds.machine_shares.jackpots};
  for (std::size_t s = 0; s < counts.size(); ++s) {
    EXPECT_EQ(counts[s].kind, s % 2 == 0 ? drawn_as::law : drawn_as::points) << s;
    double drawn_mass = 0;
    for (const auto& [k, chance] : counts[s].points) {
      // Compared exactly: the chart has to hand on the study's numbers, not compute them again.
      EXPECT_EQ(chance, (*laws[s])[static_cast<std::size_t>(k)]) << s << " at " << k;
      drawn_mass += chance;
    }
    // The chart may leave out unlikely counts, but together they must hold less than one session
    // in 10000.
    EXPECT_GT(drawn_mass, 0.9999) << s;
  }
  // P(longest dry >= N) at every N of the study, 1500 among them.
  const std::vector<chart_series>& dry = drawn.panels[1].series;
  ASSERT_EQ(dry.size(), 4u);
  ASSERT_EQ(dry[0].points.size(), study.at.size());
  // The search relies on `study.at` being in ascending order, and shows that the 1500 asked for is
  // among its points.
  EXPECT_TRUE(std::binary_search(study.at.begin(), study.at.end(), 1500u));
  for (std::size_t i = 0; i < study.at.size(); ++i) {
    EXPECT_EQ(dry[0].points[i].first, static_cast<double>(study.at[i]));
    EXPECT_EQ(dry[0].points[i].second, study.loop.ideal_at[i].dry_at_least);
    EXPECT_EQ(dry[2].points[i].second, study.seeds.ideal_at[i].dry_at_least);
  }
  for (const auto& [n, share] : dry[1].points) {
    EXPECT_EQ(share, study.loop.machine.stretch_at_least(session_stretch::dry,
                                                         static_cast<std::uint64_t>(n)));
  }
}

// Both lengths at once, a length of zero, and 1000001 spins or 10001 jackpots must each end with
// status 2, a message under the program's name and nothing on standard output, so that no partial
// report can be taken for a result.
TEST(session_command, refuses_lengths_it_has_no_law_for) {
  testing::temp_dir folder;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"session", "-n", "100", "-w", "3"},
        {"session", "-n", "0"},
        {"session", "-n", "1000001"},
        {"session", "-w", "0"},
        {"session", "-w", "10001"}}) {
    const testing::run_result result = testing::run_zelka_stats(args, folder.path());
    EXPECT_EQ(result.status, 2) << args[1] << args[2];
    EXPECT_TRUE(result.out.empty());
    EXPECT_NE(result.err.find("zelka-stats:"), std::string::npos) << result.err;
  }
}

}  // namespace
}  // namespace zelka
