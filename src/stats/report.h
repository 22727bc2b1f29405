// Reports layer: zelka-stats' reports: each command's figures gathered into one
// document, which stats/render writes as text, CSV or JSON, so that every
// format carries every figure.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "simulation.h"
#include "stats/audit.h"
#include "stats/document.h"
#include "stats/lattice.h"
#include "stats/loop.h"
#include "stats/run_figures.h"

namespace zelka {

// The figures of a played run beside the exact law.
// REQUIRES: `figures` finished; `survival_at` ascending, each >= 1.
stats_document run_report(const stats_meta& meta, const counters& final_count,
                          const run_statistics& figures,
                          const std::vector<std::uint64_t>& survival_at);

// The exact law alone, for the shift rate of `meta` and J = meta.jackpots_for_law.
stats_document theory_report(const stats_meta& meta, const std::vector<std::uint64_t>& survival_at);

// The runs of every seed: how their summaries spread, and the seeds at either
// end of it.
// REQUIRES: runs[s] is the run of seed s, for every seed.
stats_document seeds_report(const stats_meta& meta, std::span<const counters> runs);

// Returns one CSV row a seed (seed, spins, jackpots, mean hamari as zelka -t
// shows it, largest hamari) under a header row.
std::string seed_table(std::span<const counters> runs);

// The audit's relative deviations are of the bins of the gaps' chi-square fit
// that expect this many gaps or more, in its report and in its chart.
inline constexpr double deviation_bin_gaps = 1000;

// The generator's cycle against the ideal generator's law, at the shift rate
// of `meta`: the gaps between winning values, the draws after them, and the
// machine's long-run figures under those draws.
// REQUIRES: `cycle` is audit_period's tally for that shift rate.
stats_document audit_report(const stats_meta& meta, const cycle_tally& cycle);

// Adds to a seeds document what the runs are: windows on the machine's one
// loop (their jackpots on it, how often they go round it together, how many
// of its jackpots they hold), and the jackpots they play before they join it.
// REQUIRES: runs[s] is seed s's run; `joins` is join_loop's for `loop`.
void add_window_report(stats_document& document, std::span<const counters> runs,
                       const machine_loop& loop, const loop_joins& joins);

// Adds to an audit's document the serial test of win pairs by step lag (each
// mode's largest |z| and its p-value over all lags tested, the sum of z^2 with
// both its tails, the lags that stray most) and the spectral test of the
// generator's multiplier modulo 2^31.
void add_lattice_report(stats_document& document, const std::array<lag_test, mode_count>& lags,
                        const std::vector<spectral_figure>& spectral);

// The machine's loop at the shift rate of `meta`: its length, its exact
// figures (the machine's true long-run law) beside the ideal law's and their
// difference, and how the seeds join it.
// REQUIRES: `figures` is loop_figures(loop); `joins` is join_loop's for it;
// `survival_at` ascending, each >= 1.
stats_document loop_report(const stats_meta& meta, const machine_loop& loop,
                           const run_statistics& figures, const loop_joins& joins,
                           const std::vector<std::uint64_t>& survival_at);

}  // namespace zelka
