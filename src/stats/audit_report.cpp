/*
 * Turns the audit's finished figures into one document of tables, with what the generator gives
 * beside what the ideal law gives. The entry point takes the shift rate as a fraction, builds a
 * measured and an ideal mode chain from it, finds the long-run shares of both, and hands such
 * pairs to the section builders. The builders read their arguments and the constant chances and
 * columns, and keep no state of their own. A row's cells match the columns by position alone, so a
 * column added, dropped or moved needs the same change in the row code.
 */
#include "stats/audit_report.h"

#include <fmt/format.h>

#include <cmath>

#include "stats/inference.h"

namespace zelka {

namespace {

// Indexed by mode number. The measured and the ideal figures are both worked out with these
// chances, so the long-run tables differ only through the mode shares.
const spin_chances chances;

// The audit's sections, one function each, in the order of the report.

// P(the largest of `gaps` independent geometric gaps of chance p is >= n).
double largest_gap_at_least(double p, std::uint64_t gaps, std::uint64_t n) {
  // This is 1 - (1 - S)^gaps, with S the chance that one gap is n or longer. S is tiny for a
  // longest gap, and plain 1 - S would round most of it away: with S = 1e-12 and a million gaps,
  // log1p and expm1 keep the answer near 1e-6 to full precision.
  return -std::expm1(static_cast<double>(gaps) * std::log1p(-geometric_survival(p, n)));
}

// Per mode: the gaps between winning values, their mean and the longest.
stats_section audit_gaps(const cycle_tally& cycle) {
  // The fourth item of a column such as exact_mean is the key of the column it is to be read
  // against, so renaming that key means changing both places.
  stats_section gaps("gaps",
                     "Gaps between winning values over the value period (2^31 steps: each value\n"
                     "  2^16 times; the state's 2^32 would give the same values twice), in spins",
                     {mode_column(),
                      {"gaps", "gaps"},
                      {"mean", "mean"},
                      {"exact_mean", "(exact)", number_form::figure, "mean"},
                      {"longest", "longest"},
                      {"p_longest", "P(longest >= it)", number_form::chance}});
  for (int m = 0; m < mode_count; ++m) {
    const mode_tally& t = cycle[static_cast<std::size_t>(m)];
    std::uint64_t count = 0, length = 0;
    // Count and total length both come from the histogram: counts {0, 2, 0, 1} are two gaps of 1
    // spin and one of 3, so count is 3, length 5, the mean 5/3 and the longest 3.
    for (std::size_t k = 0; k < t.gap_counts.size(); ++k) {
      count += t.gap_counts[k];
      length += k * t.gap_counts[k];
    }
    // The last index is taken as the longest gap, which holds only while the histogram ends in a
    // nonzero count; zeros padded at its end would raise the figure and lower its chance.
    const std::uint64_t longest = t.gap_counts.empty() ? 0 : t.gap_counts.size() - 1;
    gaps.add_row({mode_word(m), count,
                  count ? static_cast<double>(length) / static_cast<double>(count) : 0.0,
                  geometric_mean(chances[m]), longest,
                  largest_gap_at_least(chances[m], count, longest)});
  }
  return gaps;
}

// Per mode: the gaps' histogram against the geometric law.
stats_section audit_gap_fit(const std::array<gap_fit, mode_count>& fits) {
  // The columns shared with other fits come first and this table's four follow, the same order in
  // which fit_cells and the loop below fill a row.
  std::vector<stats_column> columns = fit_columns();
  columns.push_back({"largest_deviation", "deviation"});
  columns.push_back(
      {"ideal_largest_deviation", "(ideal)", number_form::figure, "largest_deviation"});
  columns.push_back({"p_deviation", "P(>= it)", number_form::chance});
  columns.push_back({"at_gap", "at gap"});
  stats_section fit(
      "gap_fit",
      "Chi-square fit of the gaps to the geometric law; the largest relative deviation\n"
      "  of a bin of 1000 gaps expected or more; the median of the largest |deviation|\n"
      "  over the same bins under the ideal law, and the chance it is as large (the\n"
      "  bins' counts taken as independent binomials); the gap the bin starts at",
      std::move(columns));
  for (int m = 0; m < mode_count; ++m) {
    const gap_fit& f = fits[static_cast<std::size_t>(m)];
    std::vector<stats_value> cells = fit_cells(mode_word(m), f.fit);
    // Without a bin big enough to tell, the deviation and its gap are plain zeros, while the ideal
    // median and the chance are empty optionals; so a 0 here may mean that nothing was measured.
    for (stats_value value :
         {stats_value(f.largest_deviation), stats_value(f.ideal_largest_deviation),
          stats_value(f.p_deviation), stats_value(f.at_gap)}) {
      cells.push_back(std::move(value));
    }
    fit.add_row(std::move(cells));
  }
  return fit;
}

// The chi-square test of `observed` against `expected`: its two cells, none
// without observed counts.
void add_test(std::vector<stats_value>& cells, const std::vector<double>& observed,
              const std::vector<double>& expected) {
  // Two empty cells keep the row as wide as its columns. Callers pass empty vectors on purpose
  // where a test has no meaning.
  if (observed.empty()) {
    cells.insert(cells.end(), {stats_value(), stats_value()});
    return;
  }
  const chi_square_result test = chi_square_test(observed, expected);
  cells.insert(cells.end(), {test.statistic, test.p_value});
}

const stats_column chi_square_column = {"chi_square", "chi-square"};
const stats_column p_value_column = {"p_value", "p-value", number_form::chance};

// Per mode: how often a win's first draw falls below the shift rate `c`.
stats_section audit_first_draw(const cycle_tally& cycle, double c) {
  stats_section first_draw("first_draw", "u, a jackpot's first draw, below the shift rate",
                           {mode_column(),
                            {"wins", "wins"},
                            {"u_below", "below"},
                            {"share", "share"},
                            {"exact_share", "(exact)", number_form::figure, "share"},
                            chi_square_column,
                            p_value_column});
  for (int m = 0; m < mode_count; ++m) {
    const mode_tally& t = cycle[static_cast<std::size_t>(m)];
    const double n = static_cast<double>(t.wins);
    const double below = static_cast<double>(t.u_below);
    std::vector<stats_value> cells = {mode_word(m), t.wins, t.u_below, t.wins ? below / n : 0.0, c};
    // The two cells are the wins below the rate and the rest. With 60000 wins and c = 0.25 they
    // expect 15000 and 45000; 15150 below then gives 150^2/15000 + 150^2/45000 = 2. At c of 0 or
    // 1, or without wins, an expected count would be 0 and the statistic would divide by it.
    if (c > 0 && c < 1 && t.wins > 0) {
      add_test(cells, {below, n - below}, {n * c, n * (1 - c)});
    } else {  // u is always, or never, below: nothing to test
      add_test(cells, {}, {});
    }
    first_draw.add_row(std::move(cells));
  }
  return first_draw;
}

// Per mode: the shares of the lottery's outcomes against six equal ones.
stats_section audit_lottery(const cycle_tally& cycle) {
  std::vector<stats_column> columns = {mode_column()};
  // The slot columns are made by the same count that sizes the tally's array, so each row below
  // has one share per column.
  for (int r = 0; r < lottery_slots; ++r) {
    columns.push_back({fmt::format("r{}", r), fmt::format("r{}", r)});
  }
  columns.push_back(chi_square_column);
  columns.push_back(p_value_column);
  stats_section lottery("lottery",
                        "The mode lottery: share of each draw % 6 (0 low, 1-2 normal, 3-5 high)",
                        std::move(columns));
  for (int m = 0; m < mode_count; ++m) {
    const mode_tally& t = cycle[static_cast<std::size_t>(m)];
    // As many as the first draw's table says: the wins of low and high mode,
    // the wins of normal mode with u below.
    std::uint64_t held = 0;
    for (std::uint64_t k : t.lottery) held += k;
    std::vector<stats_value> cells = {mode_word(m)};
    std::vector<double> observed, expected;
    for (std::uint64_t k : t.lottery) {
      // No draw of the lottery (normal mode at shift rate 0): no share.
      cells.push_back(held ? stats_value(static_cast<double>(k) / static_cast<double>(held))
                           : stats_value());
      // Skipping here leaves both vectors empty, which makes add_test write empty cells instead of
      // testing against expected counts of 0.
      if (held == 0) continue;
      observed.push_back(static_cast<double>(k));
      // Each slot expects an equal share, so 600 lotteries expect 100 in each. The 6 has to agree
      // with lottery_slots, or the expected counts would no longer add up to held.
      expected.push_back(static_cast<double>(held) / 6);
    }
    add_test(cells, observed, expected);
    lottery.add_row(std::move(cells));
  }
  return lottery;
}

// The mode chain the cycle's draws make beside the ideal one.
stats_section audit_transition(const mode_matrix& measured, const mode_matrix& ideal) {
  std::vector<stats_column> columns = {{"from", "from"}};
  // Each mode won takes two columns, measured then ideal, and the row loop below pushes its cells
  // in the same pairs.
  for (int to = 0; to < mode_count; ++to) {
    columns.push_back({mode_word(to), mode_word(to)});
    columns.push_back(
        {fmt::format("exact_{}", mode_word(to)), "(exact)", number_form::figure, mode_word(to)});
  }
  stats_section chain("transition",
                      "The mode chain these draws make, each mode's row their shares over the "
                      "period",
                      std::move(columns));
  for (std::size_t m = 0; m < mode_count; ++m) {
    std::vector<stats_value> cells = {mode_word(static_cast<int>(m))};
    for (std::size_t to = 0; to < mode_count; ++to) {
      cells.push_back(measured[m][to]);
      cells.push_back(ideal[m][to]);
    }
    chain.add_row(std::move(cells));
  }
  return chain;
}

// The long-run shares of jackpots and spins per mode, of `share` beside
// `ideal_share`.
stats_section audit_stationary(const mode_vector& share, const mode_vector& ideal_share) {
  // Shares of jackpots and of spins differ because a mode with a smaller chance needs more spins
  // for each jackpot, and so fills more of the spins than of the jackpots.
  const mode_vector occupancy = spin_occupancy(share, chances);
  const mode_vector ideal_occupancy = spin_occupancy(ideal_share, chances);
  stats_section modes(
      "stationary",
      "Long-run shares of that chain (not the machine's own: those are its loop's,\n"
      "  zelka-stats loop)",
      {mode_column(),
       {"jackpot_share", "share"},
       {"exact_jackpot_share", "(exact)", number_form::figure, "jackpot_share"},
       {"spin_share", "spins"},
       {"exact_spin_share", "(exact)", number_form::figure, "spin_share"}});
  for (int m = 0; m < mode_count; ++m) {
    modes.add_row({mode_word(m), share[m], ideal_share[m], occupancy[m], ideal_occupancy[m]});
  }
  return modes;
}

// The long-run mean hamari under `share` beside the ideal one.
stats_section audit_mean_hamari(const mode_vector& share, const mode_vector& ideal_share) {
  const double measured = pooled_mean_hamari(share, chances);
  const double exact = pooled_mean_hamari(ideal_share, chances);
  stats_section mean = stats_section::fields(
      "mean_hamari", "Mean hamari of that chain, each mode's hamari taken as ideal");
  mean.add_field({"this_generator", "this generator"}, measured);
  mean.add_field({"exact", "(exact)", number_form::figure, "this_generator"}, exact);
  // Signed, and relative to the ideal: a measured mean of 101 against 100 gives 0.01, and a
  // negative value means shorter hamari than the ideal.
  mean.add_field({"relative_difference", "relative difference"}, measured / exact - 1);
  return mean;
}

// The lattice's sections.

// The lags shown for each mode: those with the largest |z|.
constexpr std::size_t lags_shown = 5;

// One row per mode. The number of lags tested is the K of the title, and it matters to the chance
// shown: the more lags are tried, the larger the |z| that turns up by luck.
stats_section lag_summary(const lattice_figures& lattice) {
  stats_section summary(
      "lag_test",
      "Pairs of winning values by step lag 1..K over the value period, each lag's\n"
      "  count against an ideal stream's (z); the largest |z| with its chance among K\n"
      "  independent lags",
      {mode_column(),
       {"lags", "lags"},
       {"largest_z", "largest z"},
       {"at_lag", "at lag"},
       {"p_largest", "P(largest |z| >= it)", number_form::chance}});
  for (int m = 0; m < mode_count; ++m) {
    const lag_test& test = lattice.lags[m];
    summary.add_row({mode_word(m), test.lags.size(), test.largest_z, test.at_lag, test.p_largest});
  }
  return summary;
}

// Shows both tails of the same sum, since counts can be too even as well as too uneven.
stats_section lag_sum(const lattice_figures& lattice) {
  stats_section sums(
      "lag_sum",
      "The sum of z^2 over the K lags against chi-square with K dof: a small p-value\n"
      "  says the counts stray more than an ideal stream's, a small P(<= it) that they\n"
      "  keep closer to the ideal than random places can (its log10 where it is too\n"
      "  small for a double)",
      {mode_column(),
       {"degrees_of_freedom", "dof"},
       chi_square_column,
       p_value_column,
       {"p_at_most", "P(<= it)", number_form::chance},
       {"log10_p_at_most", "log10 P(<= it)"}});
  for (int m = 0; m < mode_count; ++m) {
    const lag_test& test = lattice.lags[m];
    const double log10_p = test.log10_p_chi_square_at_most;
    // A chance such as 1e-400 is 0 as a double, but its log10 of -400 is still an ordinary number,
    // hence the separate column. A logarithm that is infinite or not a number becomes an empty
    // cell.
    sums.add_row({mode_word(m), test.lags.size(), test.chi_square, test.p_chi_square,
                  test.p_chi_square_at_most,
                  std::isfinite(log10_p) ? stats_value(log10_p) : stats_value()});
  }
  return sums;
}

// Gives several rows per mode, one for each lag that straying_lags returns. The ratio stands
// beside z because with large counts a ratio very near 1 can still have a large z.
stats_section lag_strays(const lattice_figures& lattice) {
  stats_section strays("lag_strays", "The lags whose pair counts stray most",
                       {mode_column(),
                        {"lag", "lag"},
                        {"pairs", "pairs"},
                        {"ideal_pairs", "(ideal)", number_form::figure, "pairs"},
                        {"ratio", "ratio"},
                        {"z", "z"}});
  for (int m = 0; m < mode_count; ++m) {
    for (const lag_figure& f : straying_lags(lattice.lags[m], lags_shown)) {
      strays.add_row({mode_word(m), f.lag, f.pairs, f.expected,
                      static_cast<double>(f.pairs) / f.expected, f.z});
    }
  }
  return strays;
}

// Rows go by dimension, not by mode, as these figures depend on the multiplier and modulus alone.
// The plane distance is derived here from nu: nu^2 = 10000 gives nu = 100 and a distance of 0.01.
stats_section spectral_section(const lattice_figures& lattice) {
  stats_section planes(
      "spectral",
      "Spectral test of the multiplier 214013 modulo 2^31: nu, the shortest vector\n"
      "  of the dual lattice in t dimensions; 1/nu, the distance between the planes\n"
      "  that hold all t-tuples of the generator's 31-bit states, as fractions of\n"
      "  2^31 (the 15-bit values, their top bits, lie within a value's step of those\n"
      "  planes, which in two dimensions are closer than that); mu, Knuth's figure\n"
      "  of merit; nu against the best a lattice of that density allows (1 is best)",
      {{"dimension", "t"},
       {"nu_squared", "nu^2"},
       {"nu", "nu"},
       {"plane_distance", "1/nu"},
       {"mu", "mu"},
       {"normalised", "normalised"}});
  for (const spectral_figure& f : lattice.spectral) {
    planes.add_row({f.dimension, f.nu_squared, f.nu, 1 / f.nu, f.mu, f.normalised});
  }
  return planes;
}

}  // namespace

stats_document audit_report(const stats_meta& meta, const cycle_tally& cycle,
                            const std::array<gap_fit, mode_count>& fits,
                            const lattice_figures& lattice) {
  // The rate comes from `meta`, but the wins below it were counted during the walk; with a tally
  // made at another rate, the first-draw test and the ideal chain would be compared with the wrong
  // figures.
  const double c = shift_fraction(meta);
  const mode_matrix measured = measured_transition(cycle);
  const mode_matrix ideal = transition_matrix(c);
  const mode_vector share = stationary_distribution(measured);
  const mode_vector ideal_share = stationary_distribution(ideal);
  stats_document document = report_document(meta);
  // Refers to the vector inside `document`, so the sections are part of what is returned. The
  // order of the calls below is the order of the report.
  std::vector<stats_section>& sections = document.sections;
  sections.push_back(audit_gaps(cycle));
  sections.push_back(audit_gap_fit(fits));
  sections.push_back(audit_first_draw(cycle, c));
  sections.push_back(audit_lottery(cycle));
  sections.push_back(audit_transition(measured, ideal));
  sections.push_back(audit_stationary(share, ideal_share));
  sections.push_back(audit_mean_hamari(share, ideal_share));
  sections.push_back(lag_summary(lattice));
  sections.push_back(lag_sum(lattice));
  sections.push_back(lag_strays(lattice));
  sections.push_back(spectral_section(lattice));
  return document;
}

}  // namespace zelka
