// Reports layer: zelka-stats theory: the machine's exact law alone.
#pragma once

#include <cstdint>
#include <vector>

#include "stats/document.h"
#include "stats/report_rows.h"

namespace zelka {

// The exact law for the shift rate of `meta` and J = meta.jackpots_for_law.
// REQUIRES: `survival_at` ascending, each >= 1.
stats_document theory_report(const stats_meta& meta, const std::vector<std::uint64_t>& survival_at);

}  // namespace zelka
