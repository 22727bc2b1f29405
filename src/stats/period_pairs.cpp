#include "stats/period_pairs.h"

#include "random_source.h"
#include "simulation.h"
#include "stats/work_sharing.h"

namespace zelka {

// Over the period the low 31 bits of the state take every value once, and a
// lag L maps a state's low 31 bits s to A s + C (mod 2^31), A and C the low
// 31 bits of L steps' map. A win is a value w = d i, i < k (d the divisor,
// k = bound / d): the states w 2^16 + r, r < 2^16, whose value L steps on is
// (A w + g(r)) mod 2^15, g(r) the value of the state A r + C. So the pairs at
// lag L are the sum over r of the pairs (i, j), i, j < k, with
// d j - A d i = g(r) (mod 2^15): a table of 2^15 counts a lag and mode, read
// 2^16 times. For an odd d the table is kept in the terms
// y = (j - A i) mod 2^15 = g(r) / d, where it is k runs of k places each,
// added as differences; an even one's is counted pair by pair.
std::array<std::vector<std::uint64_t>, mode_count> period_pairs(int max_lag, int threads) {
  constexpr std::uint32_t values = 1u << 15, places = values - 1;
  struct mode_pairs {
    std::uint32_t d, k, scale;  // scale: d's inverse modulo 2^15 for an odd d, else 1
  };
  std::array<mode_pairs, mode_count> modes{};
  for (int m = 0; m < mode_count; ++m) {
    const std::uint32_t d = mode_table[m].divisor;
    std::uint32_t inverse = d;  // Newton's iteration: each step doubles the correct low bits
    for (int i = 0; i < 4; ++i) inverse *= 2 - d * inverse;
    modes[m] = {d, mode_table[m].bound / d, (d & 1) != 0 ? inverse : 1};
  }
  std::array<std::vector<std::uint64_t>, mode_count> pairs;
  for (auto& counts : pairs) counts.assign(static_cast<std::size_t>(max_lag) + 1, 0);
  share_work(static_cast<std::uint64_t>(max_lag), threads, [&](std::uint64_t lag) {
    const lcg_jump step = jump_of(lag + 1);
    const std::uint32_t a = step.a, c = step.c;
    // At most k < 2^16 a place in a run, k^2 < 2^16 pair by pair: 16 bits,
    // half the cache 32 would take.
    std::array<std::vector<std::uint16_t>, mode_count> tables;
    for (int m = 0; m < mode_count; ++m) {
      const auto [d, k, scale] = modes[m];
      std::vector<std::uint16_t>& table = tables[m];
      table.assign(values + 1, 0);
      if ((d & 1) == 0) {
        for (std::uint32_t i = 0; i < k; ++i) {
          const std::uint32_t shift = 0u - a * d * i;
          for (std::uint32_t j = 0; j < k; ++j) ++table[(d * j + shift) & places];
        }
        continue;
      }
      for (std::uint32_t i = 0; i < k; ++i) {
        const std::uint32_t first = (0u - a * i) & places;
        ++table[first];
        if (first + k <= values) {
          --table[first + k];
        } else {
          --table[first + k - values];
          ++table[0];
          --table[values];
        }
      }
      std::uint16_t running = 0;
      for (std::uint16_t& place : table)
        place = running = static_cast<std::uint16_t>(running + place);
    }
    std::array<std::uint64_t, mode_count> counts{};
    std::uint32_t state = c;  // a r + c for r = 0, 1, ...
    for (std::uint32_t r = 0; r < 0x10000; ++r, state += a) {
      const std::uint32_t g = state >> value_shift;
      for (int m = 0; m < mode_count; ++m) counts[m] += tables[m][(g * modes[m].scale) & places];
    }
    for (int m = 0; m < mode_count; ++m) pairs[m][lag + 1] = counts[m];
  });
  return pairs;
}

}  // namespace zelka
