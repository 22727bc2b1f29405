// Reports layer: zelka-stats run: a played run's figures beside the exact law.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "simulation.h"
#include "stats/document.h"
#include "stats/loop.h"
#include "stats/report_rows.h"
#include "stats/run_figures.h"

namespace zelka {

// The report of a run that ended at `final_count`. `figures` are of its
// jackpots, or, for a run that goes round the machine's loop (`laps`), of its
// distinct ones, as the laps section says.
// REQUIRES: `figures` finished; `survival_at` ascending, each >= 1.
stats_document run_report(const stats_meta& meta, const counters& final_count,
                          const run_statistics& figures,
                          const std::vector<std::uint64_t>& survival_at,
                          const std::optional<run_laps>& laps = {});

}  // namespace zelka
