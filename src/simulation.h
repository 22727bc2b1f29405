// Machine layer: the three modes, the mode lottery, the counters, and the loop
// that plays spins until a limit is met. It knows nothing of colours, texts or
// report styles: each jackpot goes to a jackpot_handler, and the spins come
// from a spin_engine.
#pragma once

#include <cstdint>

namespace zelka {

enum class mode_name : std::uint8_t { normal, low, high };

// A spin draws a value below `bound` and wins when the value is a multiple of
// `divisor`; each bound is a multiple of its divisor, so a spin wins 1 in divisor.
struct mode {
  mode_name name;
  std::uint32_t bound;
  std::uint32_t divisor;
};

inline constexpr mode normal_mode{mode_name::normal, 32110, 247};
inline constexpr mode low_mode{mode_name::low, 29640, 988};
inline constexpr mode high_mode{mode_name::high, 29637, 37};

// Returns the mode's parameters.
const mode& mode_of(mode_name name);

// What the machine plays: its limits and its shift rate.
struct machine_limits {
  // The run ends after the spin at which the low 32 bits of the spin count
  // equal this; 0 therefore means 2^32 spins.
  std::uint32_t spin_limit = 100000;
  // The run ends after the spin at which the low 32 bits of the jackpot count
  // equal this.
  std::uint32_t jackpot_limit = 0xFFFFFFFF;
  // Chance, in hundredths of a percent, that a jackpot won in normal mode leads
  // to the mode lottery.
  std::int16_t shift_rate = 9500;
};

// Returns the spins from `spins` until its low 32 bits equal `spin_limit`:
// 1 to 2^32. From 0, the most spins a run with this limit plays.
std::uint64_t spins_to_limit(std::uint64_t spins, std::uint32_t spin_limit);

// The run's counters. They hold true counts (a run is at most 2^32 spins); the
// stop tests compare their low 32 bits with the limits.
struct counters {
  std::uint64_t spins = 0;
  std::uint64_t jackpots = 0;
  // Spins since the previous jackpot, the winning spin included.
  std::uint64_t hamari = 0;
  std::uint64_t max_hamari = 0;
};

// What a handler gets at each jackpot.
struct jackpot_event {
  std::uint64_t jackpots;  // the number of this jackpot, from 1
  std::uint64_t hamari;
  std::uint64_t spins;  // the winning spin included
  mode_name won_in;     // the mode the jackpot was won in
};

struct spin_run {
  std::uint64_t spins;  // spins played
  bool won;             // the last of them won
};

// Where a run's chance comes from: the spins between two jackpots, and the
// draws at a jackpot. Every engine draws exactly the generator values that
// stepping the generator one value at a time would, so a seed gives the same run
// on any engine.
class spin_engine {
 public:
  virtual ~spin_engine() = default;

  // Plays spins in mode `m` until a spin wins or `max_spins` spins have been
  // played, leaving the generator just after the last value the last spin drew.
  // REQUIRES: 1 <= max_spins <= 2^32.
  virtual spin_run play(const mode& m, std::uint64_t max_spins) = 0;

  // Returns the next generator value below `bound`, as random_source::draw_below.
  virtual std::uint32_t draw_below(std::uint32_t bound) = 0;
};

// Receives every jackpot of a run, in order.
class jackpot_handler {
 public:
  // `next` is the mode the lottery left the machine in. Returns false to end the
  // run after this jackpot.
  virtual bool on_jackpot(const jackpot_event& event, mode_name next) = 0;

 protected:
  ~jackpot_handler() = default;
};

// Plays the machine from normal mode until a limit is met and hands every
// jackpot to `handler`. Returns the final counters.
counters play_machine(const machine_limits& limits, spin_engine& engine, jackpot_handler& handler);

}  // namespace zelka
