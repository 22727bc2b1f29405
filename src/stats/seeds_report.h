// Reports layer: zelka-stats seeds: the runs of every seed, how their
// summaries spread, the seeds at either end of it, and how the runs lie on the
// machine's loop.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "simulation.h"
#include "stats/document.h"
#include "stats/loop.h"
#include "stats/report_rows.h"

namespace zelka {

// The report of the runs; with `windows`, how they lie on the loop.
// REQUIRES: runs[s] is the run of seed s, for every seed.
stats_document seeds_report(const stats_meta& meta, std::span<const counters> runs,
                            const std::optional<loop_windows>& windows = {});

// Returns one CSV row a seed (seed, spins, jackpots, mean hamari as zelka -t
// shows it, largest hamari) under a header row.
std::string seed_table(std::span<const counters> runs);

}  // namespace zelka
