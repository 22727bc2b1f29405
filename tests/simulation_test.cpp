/*
 * Checks the machine's rules: which values win, how the next mode is chosen and when a run stops.
 * play_machine asks an engine for spins and draws and hands each jackpot to a handler, whose
 * return value says whether to go on. Tests of real sequences use reference_engine on a seeded
 * generator. Tests of the lottery and the limits use scripted_engine, which wins after given gaps
 * without playing the spins, so that runs of 2^32 spins take no time.
 */
#include "simulation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "reference_engine.h"
#include "scan/scan.h"

namespace zelka {
namespace {

constexpr std::uint64_t two_to_32 = std::uint64_t{1} << 32;

TEST(mode, the_scans_win_exactly_on_multiples_of_the_divisor) {
  for (const mode& m : {normal_mode, low_mode, high_mode}) {
    // With the bound a multiple of the divisor, the winning values 0, d, 2d and so on below it
    // number exactly bound / divisor, so a draw below the bound wins exactly once in divisor. The
    // count at the end of the loop checks this.
    EXPECT_EQ(m.bound % m.divisor, 0u);
    const scan::scan_mode scan = scan::make_scan_mode(m.bound, m.divisor);
    int winners = 0;
    // These are all the values 15 bits can hold, so the two shortcuts are proved against the
    // remainder and not sampled.
    for (std::uint32_t value = 0; value < 32768; ++value) {
      bool multiple = value % m.divisor == 0;
      bool by_multiplier = value * scan.win_multiplier < scan.win_multiplier;
      // Multiplying by the inverse of an odd number modulo 2^16 turns its multiples into their
      // small quotients and other values into large ones. For 3 the inverse is 43691: 9 gives 3,
      // but 10 gives 43694. The cast does the modulo, and the mask on the next line tests the
      // factors of two, which have no inverse.
      bool by_inverse = static_cast<std::uint16_t>(value * scan.odd_inverse) <= scan.odd_limit &&
                        (value & scan.even_mask) == 0;
      ASSERT_EQ(by_multiplier, multiple) << value << " in mode " << m.divisor;
      ASSERT_EQ(by_inverse, multiple) << value << " in mode " << m.divisor;
      winners += value < m.bound && multiple;
    }
    EXPECT_EQ(winners, static_cast<int>(m.bound / m.divisor));
  }
}

struct recorded_jackpot {
  jackpot_event event;
  mode_name next;
};

// Always answers true, so a run recorded here ends only at its limits.
class recorder final : public jackpot_handler {
 public:
  bool on_jackpot(const jackpot_event& event, mode_name next) override {
    jackpots.push_back({event, next});
    return true;
  }
  std::vector<recorded_jackpot> jackpots;
};

// The generator's final state shows whether a run drew as many values as expected, even when the
// jackpots alone would not tell.
struct played {
  std::vector<recorded_jackpot> jackpots;
  counters final_count;
  std::uint32_t final_state;
};

// Plays from `seed` on the reference engine.
played play_from(std::uint16_t seed, const machine_limits& limits) {
  random_source rng;
  rng.reseed(seed);
  recorder seen;
  reference_engine engine(rng);
  counters final_count = play_machine(limits, engine, seen);
  return {std::move(seen.jackpots), final_count, rng.state()};
}

// The spin limit is the largest 32-bit number, so in these short runs the jackpot limit is what
// stops the machine.
machine_limits jackpot_run(std::uint32_t jackpots, std::int16_t shift_rate = 9500) {
  return {.spin_limit = 0xFFFFFFFF, .jackpot_limit = jackpots, .shift_rate = shift_rate};
}

TEST(play_machine, seed_1_gives_the_known_jackpots) {
  played seen = play_from(1, jackpot_run(12));
  const counters& final_count = seen.final_count;

  struct expected_jackpot {
    std::uint64_t spins;
    std::uint64_t hamari;
    mode_name won_in;
  };
  // Each total is the one before plus the hamari: 146 + 328 = 474, and 474 + 32 = 506.
  const expected_jackpot first_five[] = {
      {146, 146, mode_name::normal}, {474, 328, mode_name::low},    {506, 32, mode_name::high},
      {528, 22, mode_name::normal},  {912, 384, mode_name::normal},
  };
  ASSERT_EQ(seen.jackpots.size(), 12u);
  for (std::size_t i = 0; i < 5; ++i) {
    const jackpot_event& event = seen.jackpots[i].event;
    EXPECT_EQ(event.jackpots, i + 1);
    EXPECT_EQ(event.spins, first_five[i].spins) << "jackpot " << i + 1;
    EXPECT_EQ(event.hamari, first_five[i].hamari) << "jackpot " << i + 1;
    EXPECT_EQ(event.won_in, first_five[i].won_in) << "jackpot " << i + 1;
  }
  // A jackpot carries the mode it was won in; the lottery's choice is the next one's.
  for (std::size_t i = 0; i + 1 < seen.jackpots.size(); ++i) {
    EXPECT_EQ(seen.jackpots[i + 1].event.won_in, seen.jackpots[i].next);
  }
  EXPECT_EQ(final_count.spins, 5423u);
  EXPECT_EQ(final_count.jackpots, 12u);
  EXPECT_EQ(final_count.max_hamari, 2752u);
  // The run stops on its twelfth jackpot, so no spins have been counted since.
  EXPECT_EQ(final_count.hamari, 0u);
}

TEST(play_machine, a_seed_and_the_seed_plus_2_16_give_the_same_run) {
  // Only the low 16 bits reach the generator.
  played seen_a = play_from(static_cast<std::uint16_t>(7), jackpot_run(50));
  played seen_b = play_from(static_cast<std::uint16_t>(7 + 65536), jackpot_run(50));
  for (std::size_t i = 0; i < 50; ++i) {
    EXPECT_EQ(seen_a.jackpots[i].event.spins, seen_b.jackpots[i].event.spins);
  }
}

TEST(play_machine, shift_rate_0_stays_in_normal_but_still_draws_u) {
  for (const recorded_jackpot& jackpot : play_from(1, jackpot_run(300, 0)).jackpots) {
    EXPECT_EQ(jackpot.next, mode_name::normal);
    EXPECT_EQ(jackpot.event.won_in, mode_name::normal);
  }
  // One jackpot by hand: spins until a win, then the u draw, and nothing else.
  random_source by_hand;
  by_hand.reseed(1);
  while (by_hand.draw_below(normal_mode.bound) % normal_mode.divisor != 0) {
  }
  // The result does not matter at shift rate 0, as no u is below 0, but the draw still moves the
  // generator. Leaving it out would shift every later value of the run, which the comparison of
  // states below would show.
  by_hand.draw_below(10000);
  EXPECT_EQ(play_from(1, jackpot_run(1, 0)).final_state, by_hand.state());
}

TEST(play_machine, shift_rate_10000_sends_every_normal_jackpot_to_the_lottery) {
  played seen = play_from(3, jackpot_run(3000, 10000));
  int from_normal = 0, normal_again = 0;
  // The last jackpot has no successor in the list and is left out. Writing the test as i + 1 also
  // avoids size() - 1, which would wrap on an empty list.
  for (std::size_t i = 0; i + 1 < seen.jackpots.size(); ++i) {
    if (seen.jackpots[i].event.won_in != mode_name::normal) continue;
    ++from_normal;
    normal_again += seen.jackpots[i].next == mode_name::normal;
  }
  // The lottery keeps normal 2 times in 6; without it every such jackpot would.
  EXPECT_GT(from_normal, 200);
  // About a third should stay normal, so a limit of one half leaves room for chance and still
  // fails if the lottery is skipped.
  EXPECT_LT(normal_again, from_normal / 2);
}

// An engine that plays no generator at all: it wins after scripted numbers of
// spins, so the stop tests can be checked over runs of 2^32 spins.
struct engine_script {
  std::vector<std::uint64_t> first_gaps;  // spins to each of the first jackpots
  std::uint64_t then_every = 0;           // spins to each later jackpot; 0 never wins
  std::vector<std::uint32_t> draws = {};  // what draw_below returns; 0 once they are used up
  // Counts the wins so far, and so picks the gap that comes next.
  std::size_t used = 0;
};
class scripted_engine final : public spin_engine {
 public:
  explicit scripted_engine(engine_script script) : script_(std::move(script)) {}
  spin_run play(const mode&, std::uint64_t max_spins) override {
    std::uint64_t gap = script_.used < script_.first_gaps.size() ? script_.first_gaps[script_.used]
                                                                 : script_.then_every;
    // A gap that does not fit is neither used up nor shortened: the next call would offer the
    // whole gap again. A scripted win therefore has to fit into the max_spins of a single call.
    if (gap == 0 || gap > max_spins) return {max_spins, false};
    ++script_.used;
    return {gap, true};
  }
  std::uint32_t draw_below(std::uint32_t bound) override {
    // Taken before the bound is added, so the first call reads draws[0]. The scripted value is
    // returned as it is, without a check against the bound.
    std::size_t at = bounds_.size();
    bounds_.push_back(bound);
    return at < script_.draws.size() ? script_.draws[at] : 0;
  }
  // The bounds draw_below was asked for, in order.
  const std::vector<std::uint32_t>& bounds() const { return bounds_; }

 private:
  engine_script script_;
  std::vector<std::uint32_t> bounds_;
};

TEST(play_machine, a_normal_jackpot_goes_to_the_lottery_only_when_u_is_below_the_shift_rate) {
  struct lottery_case {
    std::int16_t shift_rate;
    std::uint32_t u;
    bool lottery;
  };
  // The comparison is strict: at 9500, a u of 9499 goes to the lottery and 9500 does not. Rates 0
  // and 10000 are the ends, where no u and every u passes.
  const lottery_case cases[] = {
      {9500, 9499, true}, {9500, 9500, false}, {9500, 9999, false},
      {0, 0, false},      {10000, 9999, true}, {1, 0, true},
  };
  for (const lottery_case& c : cases) {
    // A jackpot on the first spin in normal mode; a lottery draw of 3 selects high.
    scripted_engine engine({{1}, 0, {c.u, 3}});
    struct next_mode final : jackpot_handler {
      // Starts as low, which no case expects, so a handler that is never called fails the test.
      mode_name next = mode_name::low;
      bool on_jackpot(const jackpot_event&, mode_name after) override {
        next = after;
        // Ending the run at the first jackpot keeps the recorded bounds to that jackpot's draws.
        return false;
      }
    } handler;
    play_machine({.spin_limit = 10, .shift_rate = c.shift_rate}, engine, handler);
    // The first draw is u, below 10000; only when it passes is there a second, below 30000, for
    // the lottery.
    const std::vector<std::uint32_t> lottery_bounds{10000, 30000}, u_only{10000};
    EXPECT_EQ(engine.bounds(), c.lottery ? lottery_bounds : u_only) << c.shift_rate << " " << c.u;
    EXPECT_EQ(handler.next, c.lottery ? mode_name::high : mode_name::normal)
        << c.shift_rate << " " << c.u;
  }
}

// The limits are tested after a spin, not before the first one. A spin limit of 0 is thus met only
// when the low 32 bits come round to 0 again, after 2^32 spins. A jackpot limit of 0 is met at
// once if the first spin loses; if it wins, the count is already 1 and the spin limit ends the run
// instead.
TEST(play_machine, stop_tests_compare_the_low_32_bits) {
  struct limit_case {
    const char* name;
    std::uint32_t spin_limit;
    std::uint32_t jackpot_limit;
    engine_script script;
    std::uint64_t spins;
    std::uint64_t jackpots;
  };
  // With a win on spin 1 and then every 2^20 spins, 4095 more fit into the remaining 2^32 - 2
  // spins, which makes 4096. With both limits at 25 and 10 and a gap of 10, wins fall on spins 10
  // and 20 and the last 5 spins lose.
  const limit_case cases[] = {
      {"-n0 plays 2^32 spins", 0, 0xFFFFFFFF, {}, two_to_32, 0},
      {"-n0 with jackpots", 0, 0xFFFFFFFF, {{}, 1000}, two_to_32, two_to_32 / 1000},
      {"-n1", 1, 0xFFFFFFFF, {}, 1, 0},
      {"-n1, the spin wins", 1, 0xFFFFFFFF, {{}, 1}, 1, 1},
      {"-w0, first spin loses", 0xFFFFFFFF, 0, {{}, 5}, 1, 0},
      {"-w0, first spin wins", 0xFFFFFFFF, 0, {{1}, 0}, 0xFFFFFFFF, 1},
      {"-w0, first spin wins, more follow", 0xFFFFFFFF, 0, {{1}, 1 << 20}, 0xFFFFFFFF, 4096},
      {"-w3", 0xFFFFFFFF, 3, {{}, 10}, 30, 3},
      {"-w10 -n25: spins first", 25, 10, {{}, 10}, 25, 2},
      {"-w2 -n25: jackpots first", 25, 2, {{}, 10}, 20, 2},
      {"spin and jackpot limit on one spin", 20, 2, {{}, 10}, 20, 2},
      {"more than 2^31 spins", 0, 0xFFFFFFFF, {{0x90000000}, 0}, two_to_32, 1},
  };
  for (const limit_case& c : cases) {
    const machine_limits limits{.spin_limit = c.spin_limit, .jackpot_limit = c.jackpot_limit};
    scripted_engine engine(c.script);
    struct counting final : jackpot_handler {
      std::uint64_t count = 0;
      bool on_jackpot(const jackpot_event&, mode_name) override { return ++count, true; }
    } handler;
    counters final_count = play_machine(limits, engine, handler);
    EXPECT_EQ(final_count.spins, c.spins) << c.name;
    EXPECT_EQ(final_count.jackpots, c.jackpots) << c.name;
    // Each jackpot reaches the handler once, including the one that meets the limit.
    EXPECT_EQ(handler.count, c.jackpots) << c.name;
  }
}

TEST(play_machine, a_handler_can_end_the_run) {
  struct stop_at_three final : jackpot_handler {
    int seen = 0;
    // False on the third jackpot ends the run well before its limit of 12. That jackpot still
    // counts, at 146 + 328 + 32 = 506 spins.
    bool on_jackpot(const jackpot_event&, mode_name) override { return ++seen < 3; }
  } handler;
  random_source rng;
  rng.reseed(1);
  reference_engine engine(rng);
  counters final_count = play_machine(jackpot_run(12), engine, handler);
  EXPECT_EQ(final_count.jackpots, 3u);
  EXPECT_EQ(final_count.spins, 506u);
}

}  // namespace
}  // namespace zelka
