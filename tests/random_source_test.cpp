/*
 * Checks the generator against known values: rand15 and draw_below are compared with the outputs
 * that follow a reseed, and jump_of with stepping through the same number of draws. Every
 * random_source here is set by reseed or set_state before its first draw, so no test depends on a
 * default state.
 */
#include "random_source.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace zelka {
namespace {

TEST(random_source, yields_the_known_sequence_after_reseed) {
  struct sequence_case {
    std::uint16_t seed;
    std::vector<std::uint32_t> values;
  };
  const sequence_case cases[] = {
      {1, {41, 18467, 6334, 26500, 19169}},
      {0, {38, 7719, 21238}},
  };
  for (const auto& c : cases) {
    random_source rng;
    rng.reseed(c.seed);
    for (std::uint32_t expected : c.values) EXPECT_EQ(rng.rand15(), expected) << "seed " << c.seed;
  }
}

TEST(random_source, reseed_clears_the_upper_half_of_the_state) {
  random_source rng;
  rng.set_state(0xDEAD0001);
  rng.reseed(1);
  EXPECT_EQ(rng.state(), 1u);
  EXPECT_EQ(rng.rand15(), 41u);
}

TEST(random_source, draw_below_throws_values_away_and_consumes_them) {
  random_source rng;
  rng.reseed(1);
  EXPECT_EQ(rng.draw_below(10000), 41u);
  // A value not below the bound is skipped, not reduced: a remainder would have turned 18467 into
  // 8467.
  EXPECT_EQ(rng.draw_below(10000), 6334u);  // 18467 was dropped
  EXPECT_EQ(rng.rand15(), 26500u);
}

TEST(random_source, draw_below_the_full_range_takes_every_value) {
  random_source rng;
  rng.reseed(1);
  EXPECT_EQ(rng.draw_below(32768), 41u);
  EXPECT_EQ(rng.draw_below(32768), 18467u);
}

TEST(random_source, jump_equals_stepping) {
  for (std::uint64_t steps : {0ull, 1ull, 2ull, 7ull, 64ull, 1000ull, 65537ull}) {
    random_source rng;
    rng.set_state(0x12345678);
    for (std::uint64_t i = 0; i < steps; ++i) rng.rand15();
    EXPECT_EQ(jump_of(steps).apply(0x12345678), rng.state()) << steps << " steps";
  }
  // The full state cycles with period 2^32.
  EXPECT_EQ(jump_of(std::uint64_t{1} << 32).apply(0xCAFEF00D), 0xCAFEF00Du);
  // Back after 2^32 steps but not after 2^31: the period from this state divides 2^32, so it is
  // exactly 2^32.
  EXPECT_NE(jump_of(std::uint64_t{1} << 31).apply(0xCAFEF00D), 0xCAFEF00Du);
}

}  // namespace
}  // namespace zelka
