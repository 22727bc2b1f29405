// The machine's loop: found against a slow walk of the machine's (low 31 bits,
// mode) states, its figures against the loop's plays, every seed's join
// against its run played value by value.
#include "stats/loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "random_source.h"
#include "simulation.h"
#include "slow_machine.h"
#include "stats/seed_sweep.h"
#include "test_support.h"

namespace zelka {
namespace {

// Keeps each loop for the rest of the process, so tests that ask for the same shift rate search
// for it once. A map's elements stay where they are when others are added, so a reference handed
// out earlier remains good after a later rate is found.
const machine_loop& loop_for(std::int16_t shift_rate) {
  static std::map<std::int16_t, machine_loop> found;
  auto at = found.find(shift_rate);
  if (at == found.end()) {
    std::optional<machine_loop> loop = find_loop(shift_rate, 0, 4);
    EXPECT_TRUE(loop.has_value()) << shift_rate;
    // There is no loop to return a reference to, so the whole test process ends here, after the
    // failure above has named the shift rate.
    if (!loop) std::abort();
    at = found.emplace(shift_rate, std::move(*loop)).first;
  }
  return at->second;
}

TEST(machine_loop, is_the_round_a_slow_walk_of_the_machines_states_makes) {
  for (std::int16_t shift_rate : {std::int16_t{9500}, std::int16_t{4000}}) {
    const machine_loop& loop = loop_for(shift_rate);
    slow_machine walk(shift_rate);
    // The lead-in is counted in plays from state 0, so the walk has to start there as well to
    // arrive at the entry after exactly that many.
    walk.rng.set_state(0);
    // The lead-in reaches the loop's first play there and not before: the
    // play before it is not the loop's last one, which comes round below.
    std::uint32_t before_state = 0;
    mode_name before_mode = mode_name::normal;
    for (std::uint64_t i = 0; i < loop.lead_in; ++i) {
      before_state = walk.rng.state() & 0x7FFFFFFF;
      before_mode = walk.current;
      walk.play();
    }
    ASSERT_TRUE(walk.at(loop.entry_state, loop.entry_mode)) << shift_rate;
    const std::uint64_t entered_at = walk.steps;
    std::uint64_t spins = 0, plays = 0;
    // A wrong play is noted once and reported after the round: an expectation on each play would
    // print a message for every play after the first slip.
    std::optional<std::uint64_t> first_mismatch;
    std::uint32_t last_state = 0;
    mode_name last_mode = mode_name::normal;
    // The walk already stands at the entry, so the condition can be tested only after a play;
    // tested first, it would end the round with no plays.
    do {
      last_state = walk.rng.state() & 0x7FFFFFFF;
      last_mode = walk.current;
      const std::uint64_t hamari = walk.play();
      // Guards the index below, and ends the test if the walk does not come back to the entry
      // within the plays the loop holds.
      ASSERT_LT(plays, loop.plays.size()) << shift_rate;
      if (hamari != loop.plays[plays].hamari && !first_mismatch) first_mismatch = plays;
      spins += hamari;
      ++plays;
    } while (!walk.at(loop.entry_state, loop.entry_mode));
    EXPECT_FALSE(first_mismatch) << shift_rate << " play " << first_mismatch.value_or(0);
    EXPECT_EQ(plays, loop.plays.size()) << shift_rate;
    EXPECT_EQ(spins, loop.spins) << shift_rate;
    // Back at the same low 31 bits: a whole number of value periods, here one.
    EXPECT_EQ(walk.steps - entered_at, loop.generator_steps) << shift_rate;
    EXPECT_EQ(loop.generator_steps, value_period) << shift_rate;
    // With no lead-in there is no play before the entry, and before_state and before_mode still
    // hold their initial values, which say nothing.
    if (loop.lead_in > 0) {
      EXPECT_FALSE(before_state == last_state && before_mode == last_mode) << shift_rate;
    }
    EXPECT_TRUE(loop.holds(last_state, last_mode));
    EXPECT_EQ(loop.keys.size(), loop.plays.size());
  }
}

// Both searches read one recording, so a difference between the two loops can come only from the
// parts asked for. With the plays left out, jackpots() has to give the count without them.
TEST(machine_loop, found_for_its_play_starts_only_is_the_same_loop_without_its_plays) {
  const recorded_run run = record_run(4000, 0, 4);
  const std::optional<machine_loop> whole = find_loop(run, 4);
  const std::optional<machine_loop> starts = find_loop(run, 4, loop_parts::starts_only);
  ASSERT_TRUE(whole && starts);
  EXPECT_TRUE(starts->plays.empty());
  EXPECT_EQ(starts->jackpots(), whole->plays.size());
  EXPECT_EQ(whole->jackpots(), whole->plays.size());
  EXPECT_EQ(starts->lead_in, whole->lead_in);
  EXPECT_EQ(starts->entry_state, whole->entry_state);
  EXPECT_EQ(starts->entry_mode, whole->entry_mode);
  EXPECT_EQ(starts->generator_steps, whole->generator_steps);
  // A seed joins both at the same play.
  for (std::uint16_t seed : {std::uint16_t{1}, std::uint16_t{777}}) {
    // Equal counts of jackpots alone would not show that both loops are met at the same place, so
    // the place each call reports is compared too.
    std::uint32_t at_whole = 0, at_starts = 0;
    EXPECT_EQ(jackpots_before_loop(*whole, seed, 4000, &at_whole),
              jackpots_before_loop(*starts, seed, 4000, &at_starts))
        << seed;
    EXPECT_EQ(at_whole, at_starts) << seed;
  }
}

TEST(machine_loop, every_seeds_join_is_where_its_run_first_meets_the_loop) {
  const machine_loop& loop = loop_for(9500);
  const loop_joins joins = join_loop(loop, 9500, 4);
  ASSERT_EQ(joins.joined_after.size(), seed_count);
  EXPECT_TRUE(joins.other_loops.empty());
  EXPECT_EQ(joins.unresolved, 0u);
  // Walking a seed is slow, so only seeds 0, 997, 1994 and so on are played out; the others are
  // covered by the checks on the whole result above.
  for (std::uint32_t seed = 0; seed < seed_count; seed += 997) {
    ASSERT_TRUE(joins.joined_after[seed].has_value()) << seed;
    slow_machine walk(9500);
    walk.rng.reseed(static_cast<std::uint16_t>(seed));
    std::uint64_t jackpots = 0;
    // Tested before each play, so a seed whose first play already starts on the loop counts 0
    // jackpots.
    while (!loop.holds(walk.rng.state(), walk.current)) {
      walk.play();
      ++jackpots;
    }
    EXPECT_EQ(*joins.joined_after[seed], jackpots) << seed;
  }
}

TEST(machine_loop, figures_are_the_loops_plays_counted_round_the_loop) {
  const machine_loop& loop = loop_for(9500);
  // Counted in stretches on several threads, the same figures as on one.
  const run_statistics figures = loop_figures(loop, 4);
  const run_statistics on_one = loop_figures(loop, 1);
  EXPECT_EQ(figures.streak_counts(), on_one.streak_counts());
  for (int m = 0; m < 3; ++m) {
    EXPECT_EQ(figures.mode(static_cast<mode_name>(m)).hamari_counts,
              on_one.mode(static_cast<mode_name>(m)).hamari_counts)
        << m;
    EXPECT_EQ(figures.mode(static_cast<mode_name>(m)).max_hamari,
              on_one.mode(static_cast<mode_name>(m)).max_hamari)
        << m;
  }
  std::uint64_t jackpots[3] = {}, spins[3] = {}, streaks = 0;
  const std::size_t n = loop.plays.size();
  for (std::size_t i = 0; i < n; ++i) {
    const loop_play& play = loop.plays[i];
    ++jackpots[static_cast<int>(play.won_in)];
    spins[static_cast<int>(play.won_in)] += play.hamari;
    // Round the loop every jackpot not won in high mode starts a streak.
    streaks += play.won_in != mode_name::high;
  }
  for (int m = 0; m < 3; ++m) {
    EXPECT_EQ(figures.mode(static_cast<mode_name>(m)).jackpots, jackpots[m]) << m;
    EXPECT_EQ(figures.mode(static_cast<mode_name>(m)).spins, spins[m]) << m;
  }
  EXPECT_EQ(figures.streaks(), streaks);
  EXPECT_EQ(figures.jackpots(), n);
}

TEST(loop_windows, count_each_play_some_arc_covers_once) {
  struct arcs_case {
    std::vector<loop_arc> arcs;
    std::uint64_t covered;  // of a loop of 10 plays
  };
  // An arc is its first play and its length, taken round the loop. In the fourth case the lengths
  // add up to 9, but play 1 lies in two arcs and so does play 4: the plays covered are 8, 9, 0, 1,
  // 3, 4 and 5, which makes 7.
  const arcs_case cases[] = {
      {{}, 0},
      {{{2, 3}}, 3},
      {{{8, 4}}, 4},                          // round the end: 8, 9, 0, 1
      {{{8, 4}, {1, 1}, {3, 2}, {4, 2}}, 7},  // nested and overlapping
      {{{0, 5}, {5, 5}}, 10},                 // end to end
      {{{9, 9}}, 9},                          // all but play 8
      {{{5, 10}, {1, 1}}, 10},                // the whole loop
      {{{7, 0}, {3, 0}}, 0},
  };
  for (const arcs_case& c : cases) EXPECT_EQ(plays_covered(c.arcs, 10), c.covered);
  // Against each play marked, for many arcs on a loop of 97 plays.
  std::uint32_t state = 12345;
  // Draws from 0 to below - 1, the same on every run because the start is fixed. The low 8 bits
  // are dropped since they repeat after at most 256 draws.
  auto next = [&](std::uint32_t below) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % below;
  };
  for (int round = 0; round < 200; ++round) {
    std::vector<loop_arc> arcs;
    std::vector<bool> marked(97, false);
    // The count is drawn once, 0 to 5 arcs, so some rounds check an empty list.
    for (std::uint32_t k = next(6); k-- > 0;) {
      // Values in braces are evaluated left to right, so the start is always drawn before the
      // length. Lengths stop at 59, so no single arc goes round all 97 plays.
      const loop_arc arc{next(97), next(60)};
      arcs.push_back(arc);
      // An arc from 90 of length 10 marks 90 to 96 and then 0 to 2. A play marked twice is still
      // one mark, which is the count wanted.
      for (std::size_t i = 0; i < arc.length; ++i) marked[(arc.first + i) % 97] = true;
    }
    EXPECT_EQ(plays_covered(arcs, 97),
              static_cast<std::uint64_t>(std::count(marked.begin(), marked.end(), true)))
        << "round " << round;
  }
}

TEST(loop_report, reports_the_loop_and_every_seeds_join) {
  testing::temp_dir folder;
  testing::run_result result =
      testing::run_zelka_stats({"loop", "--format", "json"}, folder.path());
  ASSERT_EQ(result.status, 0) << result.err;
  const nlohmann::json report = nlohmann::json::parse(result.out);
  // The command above names no shift rate, so its report is held against the loop at 9500.
  const machine_loop& loop = loop_for(9500);
  EXPECT_EQ(report["loop"]["jackpots"], loop.plays.size());
  EXPECT_EQ(report["loop"]["spins"], loop.spins);
  EXPECT_EQ(report["loop"]["value_periods"], 1);
  EXPECT_EQ(report["joins"]["joined"], seed_count);
  double jackpot_shares = 0, spin_shares = 0;
  for (const auto& row : report["loop_shares"]) {
    jackpot_shares += row["jackpot_share"].get<double>();
    spin_shares += row["spin_share"].get<double>();
  }
  EXPECT_NEAR(jackpot_shares, 1.0, 1e-12);
  EXPECT_NEAR(spin_shares, 1.0, 1e-12);
  // Row 3 is the mean over the whole loop, all spins over all jackpots. It is not the average of
  // the modes' own means, which would give a rare mode the weight of a common one.
  EXPECT_DOUBLE_EQ(report["loop_means"][3]["mean_hamari"].get<double>(),
                   static_cast<double>(loop.spins) / static_cast<double>(loop.plays.size()));
}

}  // namespace
}  // namespace zelka
