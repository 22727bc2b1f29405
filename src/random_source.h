// Generator layer: the run's only source of chance, a 32-bit linear
// congruential generator that yields 15-bit values. Its exact sequence is part
// of the program's behaviour, so a seed always reproduces the same run.
#pragma once

#include <cstdint>

#include "generator_constants.h"

namespace zelka {

// A value reads bits 16 to 30 of the state only, and the low 31 bits step on
// by themselves as a generator modulo 2^31 of full period: after value_period
// steps the state differs in bit 31 alone and the values start over. The state
// has period 2^32; its values, half that.
inline constexpr std::uint64_t value_period = std::uint64_t{1} << 31;
inline constexpr std::uint32_t period_mask = 0x7FFFFFFF;

// The 15-bit value that a state yields.
constexpr std::uint32_t value_of(std::uint32_t state) {
  return (state >> value_shift) & value_mask;
}

// The step k times over, as one affine map: state after k steps = a * state + c.
struct lcg_jump {
  std::uint32_t a = 1;
  std::uint32_t c = 0;

  constexpr std::uint32_t apply(std::uint32_t state) const { return a * state + c; }
};

// Returns the map that advances the generator by `steps` steps.
lcg_jump jump_of(std::uint64_t steps);

class random_source {
 public:
  // The state becomes `value` with its upper 16 bits zero.
  void reseed(std::uint16_t value) { state_ = value; }

  // Advances the state and returns a value in 0..32767.
  std::uint32_t rand15() {
    state_ = state_ * lcg_multiplier + lcg_increment;
    return value_of(state_);
  }

  // Returns the first generator value below `bound`, throwing away (and so
  // consuming) every value at or above it.
  // REQUIRES: 1 <= bound <= 32768.
  std::uint32_t draw_below(std::uint32_t bound) {
    std::uint32_t value;
    do {
      value = rand15();
    } while (value >= bound);
    return value;
  }

  std::uint32_t state() const { return state_; }
  void set_state(std::uint32_t state) { state_ = state; }

 private:
  std::uint32_t state_ = 0;
};

}  // namespace zelka
