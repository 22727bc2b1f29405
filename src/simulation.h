// Machine layer: the three modes, the mode lottery, the counters, and the loop
// that plays spins until a limit is met. It knows nothing of colours, texts or
// report styles: each jackpot goes to a jackpot_handler, and the spins come
// from a spin_engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zelka {

enum class mode_name : std::uint8_t { normal, low, high };

inline constexpr int mode_count = 3;

// A spin draws a value below `bound` and wins when the value is a multiple of
// `divisor`; each bound is a multiple of its divisor, so a spin wins 1 in divisor.
struct mode {
  mode_name name;
  std::uint32_t bound;
  std::uint32_t divisor;
  const char* word;  // the mode's name in reports and files
};

// The modes, in the order of mode_name.
inline constexpr mode mode_table[mode_count] = {
    {mode_name::normal, 32110, 247, "normal"},
    {mode_name::low, 29640, 988, "low"},
    {mode_name::high, 29637, 37, "high"},
};
inline constexpr const mode& normal_mode = mode_table[0];
inline constexpr const mode& low_mode = mode_table[1];
inline constexpr const mode& high_mode = mode_table[2];

// Returns the mode's parameters.
constexpr const mode& mode_of(mode_name name) {
  return mode_table[static_cast<int>(name)];
}

// The chance that one spin in mode `m` wins.
constexpr double win_chance(const mode& m) {
  return 1.0 / m.divisor;
}

// The draws at a jackpot. Their order is fixed: the shift draw u at every
// jackpot, then the lottery draw only when a lottery is held. Any other order
// gives other runs for the same seed.
inline constexpr std::uint32_t shift_draw_bound = 10000;
inline constexpr std::uint32_t lottery_draw_bound = 30000;
// The lottery's outcome is its draw modulo lottery_slots: 0 selects low, 1
// and 2 normal, 3 to 5 high.
inline constexpr int lottery_slots = 6;
inline constexpr mode_name lottery_outcomes[lottery_slots] = {mode_name::low,    mode_name::normal,
                                                              mode_name::normal, mode_name::high,
                                                              mode_name::high,   mode_name::high};

// Whether a jackpot won in `won_in` with shift draw `u` goes to the lottery:
// always in low and high mode, in normal mode when u is below the shift rate
// (in hundredths of a percent).
constexpr bool lottery_held(mode_name won_in, std::uint32_t u, int shift_rate) {
  return won_in != mode_name::normal || static_cast<int>(u) < shift_rate;
}

struct jackpot_draws {
  std::uint32_t u;     // the shift draw
  bool lottery;        // whether a lottery was held
  std::uint32_t slot;  // the lottery draw modulo lottery_slots, when held
  mode_name next;      // the mode the machine goes on in
};

// Makes the draws of a jackpot won in `won_in` from `source`, whose
// draw_below(bound) returns the generator's next value below bound.
template <typename draw_source>
inline jackpot_draws draw_at_jackpot(mode_name won_in, int shift_rate, draw_source& source) {
  jackpot_draws draws{source.draw_below(shift_draw_bound), false, 0, won_in};
  if (lottery_held(won_in, draws.u, shift_rate)) {
    draws.lottery = true;
    draws.slot = source.draw_below(lottery_draw_bound) % lottery_slots;
    draws.next = lottery_outcomes[draws.slot];
  }
  return draws;
}

// The most spins a run plays: the spin count's low 32 bits meet any limit by then.
inline constexpr std::uint64_t most_run_spins = std::uint64_t{1} << 32;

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
// 1 to most_run_spins. From 0, the most spins a run with this limit plays.
std::uint64_t spins_to_limit(std::uint64_t spins, std::uint32_t spin_limit);

// Returns about the most spins a run with these limits plays: the spin limit,
// or about 265 spins a jackpot (the mean over the modes) times the jackpot
// limit when that is fewer. For sizing work, never for stopping a run.
std::uint64_t likely_spins(const machine_limits& limits);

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

// One of the plays an engine knows ahead: from where a jackpot's draws left
// the machine to the next jackpot.
struct known_play {
  std::uint32_t position;    // where the play begins, in the engine's own terms
  std::uint32_t spins;       // spins before the play, from the first known play
  std::uint32_t max_hamari;  // the largest hamari from this play to the last known one
  mode_name mode;            // the mode the play is played in
};

// Sets each play's max_hamari but the last's: the largest hamari from it to the
// last known one. REQUIRES: the plays' spins are set.
void set_max_hamari(std::span<known_play> plays);

// Jackpots in a row, known ahead: jackpot i (from 0) ends play plays[i] after
// plays[i + 1].spins - plays[i].spins spins and leaves the machine in
// plays[i + 1].mode.
struct jackpot_batch {
  std::span<const known_play> plays;  // one more than the jackpots
  std::uint64_t first_jackpot;        // the number of jackpot 0
  std::uint64_t spins_before;         // the run's spins before jackpot 0's play

  std::size_t size() const { return plays.size() - 1; }
  // The run's spins at the end of jackpot i's play, its winning spin included.
  std::uint64_t spins_at(std::size_t i) const {
    return spins_before + (plays[i + 1].spins - plays[0].spins);
  }
  jackpot_event event(std::size_t i) const {
    return {first_jackpot + i, std::uint64_t{plays[i + 1].spins - plays[i].spins}, spins_at(i),
            plays[i].mode};
  }
  mode_name next(std::size_t i) const { return plays[i + 1].mode; }
};

// What a handler did with a batch: it took `jackpots` of them, and the run ends
// after the last one taken unless `go_on`.
struct batch_taken {
  std::size_t jackpots;
  bool go_on;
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

  // Returns the plays the engine already knows from here, where a play in mode
  // `m` begins: the first begins here, the last only says where the known
  // plays end. Fewer than two plays: it knows none. Valid until the next call on the engine.
  virtual std::span<const known_play> known_ahead(mode_name) { return {}; }

  // Moves the engine to the start of play `plays` of the plays known_ahead
  // gave last, as if it had played the plays before it and made their draws.
  virtual void skip(std::size_t) {}
};

// An engine that counts the generator's steps from its start.
class positioned_engine : public spin_engine {
 public:
  // The steps from the engine's start to where the next play begins, or the
  // first of the plays known_ahead gave until skip moves past them.
  virtual std::uint64_t position() const = 0;
};

// Receives every jackpot of a run, in order.
class jackpot_handler {
 public:
  // `next` is the mode the lottery left the machine in. Returns false to end the
  // run after this jackpot.
  virtual bool on_jackpot(const jackpot_event& event, mode_name next) = 0;

  // Receives jackpots in a row. Takes all of them and goes on, or ends the run
  // after the last one it took (at least one). By default, on_jackpot for each.
  virtual batch_taken on_jackpots(const jackpot_batch& batch);

 protected:
  ~jackpot_handler() = default;
};

// Plays the machine from normal mode until a limit is met and hands every
// jackpot to `handler`, those the engine knows ahead in batches. Returns the
// final counters.
counters play_machine(const machine_limits& limits, spin_engine& engine, jackpot_handler& handler);

}  // namespace zelka
