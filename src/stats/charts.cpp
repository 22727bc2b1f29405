#include "stats/charts.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "stats/audit.h"
#include "stats/law.h"

namespace zelka {

namespace {

// Points a survival curve of a run shows, about.
constexpr std::uint64_t survival_points = 60;

// Mean hamari (or gap) a bin of about a tenth of it wide.
std::uint64_t bin_width(double p) {
  return static_cast<std::uint64_t>(std::max(1.0, std::round(0.1 / p)));
}

// counts[k] of one mode, binned `width` wide, beside the count its geometric
// law expects of `total`.
std::pair<chart_series, chart_series> histogram(const std::vector<std::uint64_t>& counts,
                                                std::uint64_t total, double p, int mode,
                                                const std::string& observed,
                                                const std::string& exact) {
  const std::uint64_t width = bin_width(p);
  chart_series seen{observed, {}, drawn_as::points, mode};
  chart_series law{exact, {}, drawn_as::law, mode};
  for (std::uint64_t first = 1; first < counts.size(); first += width) {
    std::uint64_t count = 0;
    for (std::uint64_t k = first; k < first + width && k < counts.size(); ++k) count += counts[k];
    double middle = static_cast<double>(first) + static_cast<double>(width - 1) / 2;
    if (count > 0) seen.points.emplace_back(middle, static_cast<double>(count));
    double expected = static_cast<double>(total) *
                      (geometric_survival(p, first) - geometric_survival(p, first + width));
    if (expected > 0) law.points.emplace_back(middle, expected);
  }
  return {seen, law};
}

// The words of a mode's histogram panel.
struct histogram_words {
  const char* values;   // in the title: "hamari", "gaps"
  const char* value;    // on the x axis: "hamari", "gap"
  const char* counted;  // on the y axis: "jackpots", "gaps"
  const char* seen;     // the binned series' title
  const char* law;      // the law's series' title
  const char* missing;  // what an empty panel lacks: "jackpot won"
};

// A mode's panel: its values binned beside their geometric law's count of
// `total`, on a log axis, drawn beside the report's `section`.
chart_panel histogram_panel(const std::vector<std::uint64_t>& counts, std::uint64_t total, int mode,
                            const histogram_words& words, std::string section) {
  const double p = spin_chances{}[mode];
  const std::string word = mode_table[mode].word;
  auto [seen, law] = histogram(counts, total, p, mode, words.seen, words.law);
  chart_panel panel{fmt::format("{} in {} mode (1 in {:.0f})", words.values, word, 1 / p),
                    fmt::format("{} (spins)", words.value),
                    fmt::format("{} per {} spins", words.counted, bin_width(p)),
                    true,
                    {law, seen},
                    fmt::format("no {} in {} mode", words.missing, word)};
  panel.section = std::move(section);
  return panel;
}

// The limits in words: -w alone lifts the spin limit.
std::string limits_text(const machine_limits& machine) {
  const bool jackpot_limit = machine.jackpot_limit != 0xFFFFFFFF;
  if (jackpot_limit && machine.spin_limit == 0xFFFFFFFF) {
    return fmt::format("up to {} jackpot{}", machine.jackpot_limit,
                       machine.jackpot_limit == 1 ? "" : "s");
  }
  std::string spins =
      machine.spin_limit == 0 ? "2^32 spins" : fmt::format("{} spins", machine.spin_limit);
  return jackpot_limit ? fmt::format("up to {} or {} jackpots", spins, machine.jackpot_limit)
                       : spins;
}

// The limits as the command line gives them: -w alone lifts the spin limit.
std::string limit_options(const machine_limits& machine) {
  if (machine.jackpot_limit != 0xFFFFFFFF && machine.spin_limit == 0xFFFFFFFF) {
    return fmt::format(" -w{}", machine.jackpot_limit);
  }
  std::string options = fmt::format(" -n{}", machine.spin_limit);
  if (machine.jackpot_limit != 0xFFFFFFFF) options += fmt::format(" -w{}", machine.jackpot_limit);
  return options;
}

}  // namespace

std::vector<std::string> chart_title(const stats_meta& meta) {
  const machine_limits& machine = meta.machine;
  const int shift_rate = machine.shift_rate / 100;
  std::string command = fmt::format("zelka-stats {}", command_name(meta.command));
  std::string words;
  switch (meta.command) {
    case stats_command::run:
      command += fmt::format(" -s{}", meta.seed & 0xFFFF) + limit_options(machine);
      words = fmt::format("seed {}, {}, ", meta.seed & 0xFFFF, limits_text(machine));
      break;
    case stats_command::seeds:
      command += limit_options(machine);
      words = fmt::format("every seed 0 to 65535, {} each, ", limits_text(machine));
      break;
    case stats_command::audit:
      words = "the generator's value period of 2^31 steps, ";
      break;
    case stats_command::loop:
      words = "the loop every run falls into, ";
      break;
    case stats_command::session:
      command += limit_options(machine);
      words = fmt::format("sessions of {} from every spin of the loop and every seed, ",
                          limits_text(machine));
      break;
    case stats_command::theory:
      break;
  }
  command += fmt::format(" -c{}", shift_rate);
  return {command, words + fmt::format("shift rate {} %", shift_rate)};
}

chart loop_chart(const stats_meta& meta, const run_statistics& figures) {
  chart drawn = run_chart(meta, figures);
  for (chart_panel& panel : drawn.panels) {
    panel.section = panel.section == "modes" ? "loop_shares" : "loop_survival";
    for (chart_series& series : panel.series) {
      series.title = series.kind == drawn_as::law ? "ideal law" : "the loop";
    }
  }
  return drawn;
}

chart run_chart(const stats_meta& meta, const run_statistics& figures) {
  const spin_chances chances;
  chart drawn{chart_title(meta), {}, 2};
  for (int m = 0; m < mode_count; ++m) {
    const mode_figures& f = figures.mode(static_cast<mode_name>(m));
    const double p = chances[m];
    const std::string mode = mode_table[m].word;
    drawn.panels.push_back(histogram_panel(
        f.hamari_counts, f.jackpots, m,
        {"hamari", "hamari", "jackpots", "this run", "exact law", "jackpot won"}, "modes"));

    // On the mode's own scale: up to its largest hamari.
    chart_series share{"this run", {}, drawn_as::points, m};
    chart_series exact{"exact law", {}, drawn_as::law, m};
    const std::uint64_t end = f.hamari_counts.size();
    const std::uint64_t step = std::max<std::uint64_t>(1, end / survival_points);
    std::uint64_t beyond = f.jackpots;
    for (std::uint64_t n = 1; n < end; ++n) {
      if ((n - 1) % step == 0) {
        share.points.emplace_back(static_cast<double>(n),
                                  static_cast<double>(beyond) / static_cast<double>(f.jackpots));
      }
      if ((n - 1) % std::max<std::uint64_t>(1, step / 4) == 0) {
        exact.points.emplace_back(static_cast<double>(n), geometric_survival(p, n));
      }
      beyond -= f.hamari_counts[n];
    }
    // A share is at most 1.
    drawn.panels.push_back({fmt::format("P(hamari >= N) in {} mode", mode),
                            "N (spins)",
                            "share of its jackpots",
                            true,
                            {exact, share},
                            "no jackpot won in " + mode + " mode",
                            1.0});
    drawn.panels.back().section = "survival";
  }
  return drawn;
}

chart seeds_chart(const stats_meta& meta, std::span<const counters> runs) {
  std::uint64_t most = 0;
  for (const counters& run : runs) most = std::max(most, run.max_hamari);
  // At most about a hundred bins, 1, 2 or 5 times a power of ten wide.
  std::uint64_t width = 1;
  for (int step = 0; most / width > 100; ++step) width = step % 3 == 1 ? width * 5 / 2 : width * 2;
  std::vector<std::uint64_t> bins(most / width + 1, 0);
  for (const counters& run : runs) ++bins[run.max_hamari / width];

  // The law's run: the jackpot limit, or the jackpots the spin limit holds at
  // the mean hamari, whichever is fewer.
  const machine_limits& machine = meta.machine;
  const mode_matrix transition = transition_matrix(machine.shift_rate / 10000.0);
  const spin_chances chances;
  const double mean = pooled_mean_hamari(stationary_distribution(transition), chances);
  const double spins = machine.spin_limit == 0 ? 4294967296.0 : machine.spin_limit;
  const auto jackpots = std::min<std::uint64_t>(
      machine.jackpot_limit, static_cast<std::uint64_t>(std::max(1.0, std::round(spins / mean))));
  // Where the law's jackpots come from, under the axis.
  const std::string law_source =
      machine.jackpot_limit == jackpots
          ? std::string("the law's jackpots: the jackpot limit")
          : fmt::format("the law's {} jackpots: {} at {:.2f} a jackpot", jackpots,
                        machine.spin_limit == 0 ? std::string("2^32 spins")
                                                : fmt::format("{} spins", machine.spin_limit),
                        mean);

  chart_series seeds{"the seeds' runs", {}, drawn_as::points, 0};
  chart_series law{
      fmt::format("law of the largest of {} jackpots", jackpots), {}, drawn_as::law, 0};
  const auto count = static_cast<double>(runs.size());
  double below = largest_hamari_below(transition, chances, jackpots, 0);
  // The law goes on past the data while it expects a tenth of a seed a bin.
  // It is a fair reference where the runs hold many jackpots; a run of few
  // jackpots ends within its spins, which the law of so many jackpots does
  // not know of.
  for (std::uint64_t i = 0; i < bins.size() || below < 1 - 0.1 / count; ++i) {
    const double middle = static_cast<double>(i * width) + static_cast<double>(width - 1) / 2;
    if (i < bins.size() && bins[i] > 0)
      seeds.points.emplace_back(middle, static_cast<double>(bins[i]));
    const double next = largest_hamari_below(transition, chances, jackpots, (i + 1) * width);
    // No hamari of a run is longer than its spins.
    if ((next - below) * count >= 0.1 && middle <= spins) {
      law.points.emplace_back(middle, (next - below) * count);
    }
    below = next;
  }
  // A run without a jackpot has no largest hamari.
  if (most == 0) seeds.points.clear();
  chart drawn{chart_title(meta),
              {{fmt::format("largest hamari of the runs of {} seeds", runs.size()),
                "largest hamari (spins); " + law_source,
                fmt::format("seeds per {} spins", width),
                true,
                {law, seeds},
                "no seed's run has a jackpot"}},
              1};
  drawn.panels.back().section = "spread";
  return drawn;
}

void add_lag_panels(chart& drawn, const std::array<lag_test, mode_count>& lags) {
  for (int m = 0; m < mode_count; ++m) {
    chart_series z{"z of the pairs at each lag", {}, drawn_as::spikes, m};
    for (const lag_figure& f : lags[m].lags) z.points.emplace_back(f.lag, f.z);
    drawn.panels.push_back({fmt::format("win pairs in {} mode by step lag", mode_table[m].word),
                            "step lag",
                            "z (count - ideal) / sd",
                            false,
                            {z},
                            ""});
    drawn.panels.back().section = "lag_test";
  }
}

chart audit_chart(const stats_meta& meta, const cycle_tally& cycle,
                  const std::array<gap_fit, mode_count>& fits) {
  chart drawn{chart_title(meta), {}, 2};
  // A row a mode: its gaps, and beside them the deviations of its bins.
  for (int m = 0; m < mode_count; ++m) {
    const std::vector<std::uint64_t>& counts = cycle[static_cast<std::size_t>(m)].gap_counts;
    std::uint64_t gaps = 0;
    for (std::uint64_t n : counts) gaps += n;
    const std::string mode = mode_table[m].word;
    drawn.panels.push_back(histogram_panel(
        counts, gaps, m,
        {"gaps", "gap", "gaps", "the generator's value period", "geometric law", "winning value"},
        "gaps"));
    chart_series off{"its bins of 1000 gaps expected or more", {}, drawn_as::points, m};
    for (const hamari_bin& bin : fits[static_cast<std::size_t>(m)].told) {
      off.points.emplace_back(static_cast<double>(bin.first),
                              (bin.observed - bin.expected) / bin.expected);
    }
    drawn.panels.push_back({fmt::format("relative deviation of the gaps in {} mode", mode),
                            "the gap the bin starts at (spins)",
                            "observed / expected - 1",
                            false,
                            {off},
                            "no bin expects 1000 gaps"});
    drawn.panels.back().section = "gap_fit";
  }
  return drawn;
}

}  // namespace zelka
