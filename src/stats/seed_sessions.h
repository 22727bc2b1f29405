// Figures layer: a session from every seed's run, the machine switched on:
// played until the run joins the machine's loop, then along the loop's plays.
#pragma once

#include <cstdint>
#include <functional>

#include "stats/loop.h"
#include "stats/session.h"

namespace zelka {

// The session of `length` from every seed's run at `shift_rate`, switched on
// in normal mode: played until it joins `loop`, then along the loop's plays.
// `progress` as for share_work.
// REQUIRES: loop is find_loop's for `shift_rate`; length as for
// sweep_loop_sessions; threads >= 1.
session_tally seed_sessions(const machine_loop& loop, const session_length& length,
                            std::int16_t shift_rate, int threads,
                            const std::function<void(std::uint64_t)>& progress = {});

}  // namespace zelka
