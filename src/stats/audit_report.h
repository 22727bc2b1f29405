// Reports layer: zelka-stats audit: the generator's value period against the
// ideal generator's law, and the lattice its values lie on.
#pragma once

#include <array>

#include "stats/audit.h"
#include "stats/audit_fit.h"
#include "stats/document.h"
#include "stats/lattice.h"
#include "stats/report_rows.h"

namespace zelka {

// At the shift rate of `meta`: the gaps between winning values and their fit
// to the geometric law, the draws after them, the machine's long-run figures
// under those draws, the serial test of win pairs by step lag (each mode's
// largest |z| with its p-value over the lags, the sum of z^2 with both its
// tails, the lags that stray most) and the spectral test of the multiplier.
// REQUIRES: `cycle` is the tally of the whole value period at that shift
// rate; `fits` is fit_gaps(cycle); `lattice` is of the same walk.
stats_document audit_report(const stats_meta& meta, const cycle_tally& cycle,
                            const std::array<gap_fit, mode_count>& fits,
                            const lattice_figures& lattice);

}  // namespace zelka
