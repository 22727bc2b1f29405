#include "random_source.h"

namespace zelka {

lcg_jump jump_of(std::uint64_t steps) {
  // Square-and-multiply over affine maps: composing x -> a1 x + c1 after
  // x -> a2 x + c2 gives x -> a1 a2 x + (a1 c2 + c1).
  lcg_jump result;
  lcg_jump power{lcg_multiplier, lcg_increment};
  while (steps != 0) {
    if (steps & 1) result = {power.a * result.a, power.a * result.c + power.c};
    power = {power.a * power.a, power.a * power.c + power.c};
    steps >>= 1;
  }
  return result;
}

namespace {

constexpr lcg_jump one_step{lcg_multiplier, lcg_increment};
constexpr lcg_jump two_steps{one_step.a * one_step.a, one_step.a * one_step.c + one_step.c};
constexpr lcg_jump three_steps{two_steps.a * one_step.a, one_step.a * two_steps.c + one_step.c};
constexpr lcg_jump four_steps{two_steps.a * two_steps.a, two_steps.a * two_steps.c + two_steps.c};

}  // namespace

std::uint32_t random_source::draw_below_ahead(std::uint32_t bound) {
  for (;;) {
    // Four independent multiplies, then the first acceptable state picked by
    // selects rather than branches.
    std::uint32_t s1 = one_step.apply(state_);
    std::uint32_t s2 = two_steps.apply(state_);
    std::uint32_t s3 = three_steps.apply(state_);
    std::uint32_t s4 = four_steps.apply(state_);
    bool found = value_of(s1) < bound || value_of(s2) < bound || value_of(s3) < bound ||
                 value_of(s4) < bound;
    std::uint32_t next = value_of(s3) < bound ? s3 : s4;
    next = value_of(s2) < bound ? s2 : next;
    next = value_of(s1) < bound ? s1 : next;
    state_ = next;
    if (found) return value_of(next);
  }
}

}  // namespace zelka
