// Reports layer: zelka-stats loop: the machine's loop, its exact figures (the
// machine's true long-run law) beside the ideal law's, and how the seeds join it.
#pragma once

#include <cstdint>
#include <vector>

#include "stats/document.h"
#include "stats/loop.h"
#include "stats/report_rows.h"
#include "stats/run_figures.h"

namespace zelka {

// At the shift rate of `meta`.
// REQUIRES: `figures` is loop_figures(loop); `joins` is join_loop's for it;
// `survival_at` ascending, each >= 1.
stats_document loop_report(const stats_meta& meta, const machine_loop& loop,
                           const run_statistics& figures, const loop_joins& joins,
                           const std::vector<std::uint64_t>& survival_at);

}  // namespace zelka
