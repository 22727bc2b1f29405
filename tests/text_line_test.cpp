/*
 * Checks how text_line formats numbers, with snprintf as the reference for two decimals and
 * written-out strings for integers. Most tests reuse one line object, which clear() empties before
 * each value.
 */
#include "text_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "reports.h"

namespace zelka {
namespace {

std::string printf_fixed2(double value, int width) {
  // Room for the largest double: 309 digits, a sign, the point and two decimals.
  char text[400];
  std::snprintf(text, sizeof text, "%*.2f", width, value);
  return text;
}

TEST(text_line, fixed2_rounds_exactly_as_printf) {
  const double tricky[] = {0.0,     0.005,  0.015,   0.125,   0.375,       146.0,    168.666666,
                           247.005, 273.25, 451.916, 999.995, 1234567.891, 1e12 / 3, 99.995};
  text_line line;
  for (double value : tricky) {
    EXPECT_EQ(line.clear().fixed2(value, 7).view(), printf_fixed2(value, 7)) << value;
  }
  // Exact ties of the binary value round to even; 2^46 and above take the
  // library's way.
  for (double value : {0.125, 0.375, 2.5 / 100, 1.0 / 64, 70368744177663.5, 70368744177664.0, 1e20,
                       1e-300, 5e-324}) {
    EXPECT_EQ(line.clear().fixed2(value, 0).view(), printf_fixed2(value, 0)) << value;
  }
  // The fixed seed gives the same numbers on each run, so a failure can be repeated.
  std::mt19937_64 numbers(20261220);
  for (int i = 0; i < 200000; ++i) {
    std::uint64_t spins = numbers() % 5000000000ull + 1;
    // From 1 to spins, so never 0.
    std::uint64_t jackpots = numbers() % spins + 1;
    ASSERT_EQ(line.clear().fixed2(average(spins, jackpots), 7).view(),
              printf_fixed2(average(spins, jackpots), 7))
        << spins << " / " << jackpots;
  }
}

TEST(text_line, decimal_right_aligns_and_widens) {
  struct decimal_case {
    std::uint64_t value;
    int width;
    const char* expected;
  };
  // The width is a minimum: 123456 in 5 columns keeps all six digits. 4294967296 is the first
  // value that needs more than 32 bits.
  const decimal_case cases[] = {
      {146, 5, "  146"},
      {0, 5, "    0"},
      {123456, 5, "123456"},
      {4294967296ull, 10, "4294967296"},
      {4294967295ull, 0, "4294967295"},
      {12, 8, "      12"},
      {7, 1, "7"},
      {99, 3, " 99"},
      {100, 3, "100"},
      {1000000007, 0, "1000000007"},
  };
  text_line line;
  for (const auto& c : cases) EXPECT_EQ(line.clear().decimal(c.value, c.width).view(), c.expected);
  // The largest 64-bit value has 20 digits, so 25 columns leave five spaces.
  EXPECT_EQ(line.clear().decimal(18446744073709551615u, 25).view(), "     18446744073709551615");
}

TEST(text_line, never_writes_past_its_capacity) {
  text_line line;
  const std::string long_text(300, 'x');
  // The 300 characters fill the line, so the number after them must add nothing.
  EXPECT_EQ(line.text(long_text).decimal(12345, 40).view(), std::string(text_line::capacity, 'x'));
}

}  // namespace
}  // namespace zelka
