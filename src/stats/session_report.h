// Reports layer: zelka-stats session: what a session of N spins, or until the
// W-th jackpot, holds under the ideal law and exactly on this machine, from
// every spin of its loop and from every seed.
#pragma once

#include "stats/document.h"
#include "stats/plot.h"
#include "stats/session_study.h"

namespace zelka {

// REQUIRES: `study` is study_sessions' for the limits and shift rate of `meta`.
stats_document session_report(const stats_meta& meta, const session_study& study);

// The distribution of the jackpots a session holds, and P(longest dry stretch
// >= x), the machine's starts against the ideal law's.
chart session_chart(const stats_meta& meta, const session_study& study);

}  // namespace zelka
