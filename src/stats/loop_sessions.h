// Figures layer: the machine's own law of a session, exactly: every spin of
// the machine's loop taken as a start, in the mode the loop is in there, and
// what each start's session holds counted.
#pragma once

#include <cstdint>

#include "stats/loop.h"
#include "stats/session.h"

namespace zelka {

// The longest stretch the machine's sessions are counted up to: the session's
// spins, or for a session to a jackpot the largest hamari a loop's play holds.
std::uint64_t longest_loop_stretch(const session_length& length);

// Every start of the machine's loop, each spin of it one, in the mode of the
// play it falls in, for sessions of `length`; on up to `threads` threads.
// Sweeps the loop's jackpots: a session's counts change only where its start
// or its end crosses a jackpot, and its longest stretch is a sliding maximum.
// Only the starts in plays [first_play, end_play) when those are given.
// REQUIRES: loop.plays non-empty; 1 <= length.spins <= most_session_spins or
// 1 <= length.jackpots <= most_session_jackpots, and shorter than the loop
// (length.spins < loop.spins, length.jackpots <= loop.plays.size());
// first_play <= end_play; threads >= 1.
session_tally sweep_loop_sessions(const machine_loop& loop, const session_length& length,
                                  int threads, std::uint64_t first_play = 0,
                                  std::uint64_t end_play = UINT64_MAX);

}  // namespace zelka
