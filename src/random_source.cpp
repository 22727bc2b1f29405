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

}  // namespace zelka
