// The machine played one value at a time, its rules spelt out here again
// (the bounds, the shift draw, the lottery's six outcomes) rather than taken
// from the program's: a reference for the loop's and the recording's plays.
#pragma once

#include <cstdint>

#include "random_source.h"
#include "simulation.h"

namespace zelka {

// The machine played value by value, counting the generator's steps.
struct slow_machine {
  explicit slow_machine(std::int16_t rate) : shift_rate(rate) {}

  random_source rng;
  mode_name current = mode_name::normal;
  std::uint64_t steps = 0;
  std::int16_t shift_rate;

  std::uint32_t draw(std::uint32_t bound) {
    std::uint32_t value;
    do {
      value = rng.rand15();
      ++steps;
    } while (value >= bound);
    return value;
  }
  // Plays to the next jackpot; returns its hamari.
  std::uint64_t play() {
    const mode& m = mode_of(current);
    std::uint64_t hamari = 1;
    while (draw(m.bound) % m.divisor != 0) ++hamari;
    const std::uint32_t u = draw(10000);
    if (current != mode_name::normal || static_cast<int>(u) < shift_rate) {
      static constexpr mode_name outcomes[6] = {mode_name::low,    mode_name::normal,
                                                mode_name::normal, mode_name::high,
                                                mode_name::high,   mode_name::high};
      current = outcomes[draw(30000) % 6];
    }
    return hamari;
  }
  bool at(std::uint32_t state, mode_name m) const {
    return (rng.state() & 0x7FFFFFFF) == state && current == m;
  }
};

}  // namespace zelka
