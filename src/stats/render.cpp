/*
 * Turns one finished statistics document into a single string, as aligned text, CSV or JSON, and
 * computes no statistics of its own. The document holds a "meta" member with the version, the
 * command and its options; each other member is a section, an array of rows or an object of
 * fields, written in the document's own order. For text, the section and column keys are mapped to
 * titles and headers, each column gets a number style chosen from all its rows, and only then are
 * cells formatted and padded. CSV and JSON keep the raw keys and the figures unrounded. All three
 * forms put words in place of a chance too small for a double, and the input document is left
 * unchanged.
 */
#include "stats/render.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace zelka {

namespace {

// Pairs a section's key in the document with the heading printed over it. The text is printed as
// it stands, so a title of several lines carries its own line breaks and the two-space indent of
// its continuation lines.
struct section_title {
  const char* key;
  const char* title;
};
// Looked up by key, so the order here doesn't affect the output, which follows the document. A
// section without an entry is still printed, under its bare key.
constexpr section_title titles[] = {
    {"summary", "Summary"},
    {"modes", "By mode won in"},
    {"share_intervals",
     "95 % intervals of each mode's shares of the jackpots and of the spins, if\n"
     "  the jackpots were the ideal machine's draws: the jackpots' Clopper-Pearson\n"
     "  at the ideal mode chain's variance of the mode's count (consecutive modes\n"
     "  are not independent); the spins' -+ 1.96 sd / sqrt(jackpots), sd the ideal\n"
     "  law's (a normal approximation)"},
    {"mean_intervals",
     "Mean hamari with a 95 % interval, if the jackpots were the ideal machine's\n"
     "  draws: -+ 1.96 sd / sqrt(jackpots), sd the ideal law's (for all jackpots,\n"
     "  the modes' and the chain's together), not below 1 (a normal approximation,\n"
     "  rough for few jackpots)"},
    {"percentiles", "Hamari percentiles, in spins"},
    {"percentile_intervals",
     "95 % intervals of the percentiles (nearest rank), distribution-free: the\n"
     "  hamari of the ranks between which the law's percentile lies with at least\n"
     "  the coverage, if the hamari are independent draws of one law (those of\n"
     "  all jackpots mix the modes' laws along the mode chain); - where no rank\n"
     "  bounds that end"},
    {"survival", "P(hamari >= N)"},
    {"streaks", "Streaks (a jackpot, and the high-mode jackpots right after it)"},
    {"streak_lengths", "Streak lengths"},
    {"fit", "Chi-square fit of each mode's hamari to its geometric law"},
    {"largest", "Largest hamari"},
    {"largest_at_least", "P(largest hamari >= N)"},
    {"seeds", "Every seed"},
    {"spread", "Across the seeds"},
    {"highest_mean", "Highest mean hamari (replay one with zelka -sSEED)"},
    {"lowest_mean", "Lowest mean hamari"},
    {"largest_largest", "Largest largest hamari"},
    {"smallest_largest", "Smallest largest hamari"},
    {"gaps",
     "Gaps between winning values over the value period (2^31 steps: each value\n"
     "  2^16 times; the state's 2^32 would give the same values twice), in spins"},
    {"gap_fit",
     "Chi-square fit of the gaps to the geometric law; the largest relative deviation\n"
     "  of a bin of 1000 gaps expected or more; the median of the largest |deviation|\n"
     "  over the same bins under the ideal law, and the chance it is as large (the\n"
     "  bins' counts taken as independent binomials); the gap the bin starts at"},
    {"first_draw", "u, a jackpot's first draw, below the shift rate"},
    {"lottery", "The mode lottery: share of each draw % 6 (0 low, 1-2 normal, 3-5 high)"},
    {"transition", "The mode chain these draws make, each mode's row their shares over the period"},
    {"stationary",
     "Long-run shares of that chain (not the machine's own: those are its loop's,\n"
     "  zelka-stats loop)"},
    {"mean_hamari", "Mean hamari of that chain, each mode's hamari taken as ideal"},
    {"loop",
     "The loop: every run falls into it and goes round it for ever (the machine's\n"
     "  state at a play is the state's low 31 bits and the mode)"},
    {"loop_shares",
     "Shares of the loop's jackpots and spins: the machine's exact long-run law,\n"
     "  beside the ideal law's (exact: nothing is estimated, so no interval)"},
    {"loop_means", "Mean and largest hamari of the loop, exact"},
    {"loop_percentiles", "Hamari percentiles of the loop (nearest rank), exact, in spins"},
    {"loop_survival", "P(hamari >= N) over the loop's jackpots, exact"},
    {"loop_streaks", "The loop's streaks, round the loop"},
    {"loop_streak_lengths", "The loop's streak lengths"},
    {"joins",
     "How the seeds join the loop: every seed's run followed until it begins a play\n"
     "  on the loop (jackpots before)"},
    {"join_table", "Seeds by the jackpots they play before they join"},
    {"other_loops", "Other loops, found from seeds that never join"},
    {"lag_test",
     "Pairs of winning values by step lag 1..K over the value period, each lag's\n"
     "  count against an ideal stream's (z); the largest |z| with its chance among K\n"
     "  independent lags"},
    {"lag_sum",
     "The sum of z^2 over the K lags against chi-square with K dof: a small p-value\n"
     "  says the counts stray more than an ideal stream's, a small P(<= it) that they\n"
     "  keep closer to the ideal than random places can (its log10 where it is too\n"
     "  small for a double)"},
    {"lag_strays", "The lags whose pair counts stray most"},
    {"windows",
     "The seeds' runs are windows on one loop of the machine, not independent runs:\n"
     "  their jackpots on it, how often they go round it together, how many of its\n"
     "  jackpots they hold; the spread below is of windows that overlap"},
    {"laps",
     "This run goes round the machine's loop (see zelka-stats loop) and repeats its\n"
     "  jackpots exactly: every figure below is over its distinct jackpots, the first\n"
     "  ones up to a whole loop; repeats would count as new draws"},
    {"spectral",
     "Spectral test of the multiplier 214013 modulo 2^31: nu, the shortest vector\n"
     "  of the dual lattice in t dimensions; 1/nu, the distance between the planes\n"
     "  that hold all t-tuples of outputs; mu, Knuth's figure of merit; nu against\n"
     "  the best a lattice of that density allows (1 is the best)"},
};

// Sections that list runs as zelka's summary shows them: averages to two decimals.
bool in_zelkas_figures(const std::string& key) {
  // The comparison below is std::string against a C string, so it compares contents and not
  // pointers.
  for (const char* listed :
       {"summary", "highest_mean", "lowest_mean", "largest_largest", "smallest_largest"}) {
    if (key == listed) return true;
  }
  return false;
}

// The fallback to the key itself means a new section shows up in the text even before it has a
// title.
std::string title_of(const std::string& key) {
  for (const section_title& t : titles) {
    if (key == t.key) return t.title;
  }
  return key;
}

// Turns a column or field key into its heading: first the exact names, then the prefixes and the
// suffix, last the key with its underscores as spaces. Several keys share one heading ("low_95"
// and "lower" both give "95% low"), so headings can't serve to look values up; callers keep the
// keys for that.
std::string header_of(const std::string& key) {
  struct named {
    const char* key;
    const char* header;
  };
  // These must be tried before the general rules, which would otherwise give "p99_9" as "p99 9"
  // and "at_least" as "at least".
  static constexpr named special[] = {
      {"p99_9", "p99.9"},
      {"low_95", "95% low"},
      {"share_low_95", "95% low"},
      {"mean_low_95", "95% low"},
      {"lower", "95% low"},
      {"share_high_95", "95% high"},
      {"spin_share_low_95", "95% low"},
      {"spin_share_high_95", "95% high"},
      {"mean_high_95", "95% high"},
      {"upper", "95% high"},
      {"percentile", "level"},
      {"low_rank", "rank lo"},
      {"high_rank", "rank hi"},
      {"high_95", "95% high"},
      {"at_least", "N"},
      {"degrees_of_freedom", "dof"},
      {"chi_square", "chi-square"},
      {"p_value", "p-value"},
      {"p_at_least_observed", "P(largest >= observed)"},
      {"jackpot_share", "share"},
      {"spin_share", "spins"},
      {"mean_hamari", "mean"},
      {"largest_z", "largest z"},
      {"p_largest", "P(largest |z| >= it)"},
      {"p_at_most", "P(<= it)"},
      {"log10_p_at_most", "log10 P(<= it)"},
      {"p_deviation", "P(>= it)"},
      {"nu_squared", "nu^2"},
      {"plane_distance", "1/nu"},
      {"dimension", "t"},
      {"law_jackpots", "jackpots for the largest"},
      {"value_periods", "value periods (2^31 steps)"},
      {"seed_0_jackpots_before", "seed 0's jackpots before it"},
      {"p_longest", "P(longest >= it)"},
      {"largest_deviation", "deviation"},
      {"u_below", "below"},
  };
  for (const named& n : special) {
    if (key == n.key) return n.header;
  }
  // A bare "exact" or "ideal" matches here as well as "exact_..." and "ideal_...": the column
  // stands next to the figure it belongs to, so its name needn't repeat it.
  if (key.starts_with("exact")) return "(exact)";
  if (key.starts_with("ideal")) return "(ideal)";
  if (key.ends_with("_minus_ideal")) return "diff";
  std::string header = key;
  std::replace(header.begin(), header.end(), '_', ' ');
  return header;
}

// Figures to four significant digits (shares to four decimals), large ones
// to one decimal, tiny ones in exponent form; with `cents`, two decimals, as
// zelka shows its averages.
std::string text_of(const stats_document& value, bool cents = false) {
  if (value.is_null()) return "-";
  // Returned directly because dump() would put the string in JSON quotes.
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "yes" : "no";
  // Integers are counts and are written in full; they must leave before the conversion to double,
  // or 5000 would read "5000.0".
  if (value.is_number_integer()) return value.dump();
  double v = value.get<double>();
  // Comes before the test for zero, so an average of 0 still reads "0.00" among its neighbours.
  if (cents) return fmt::format("{:.2f}", v);
  if (v == 0) return "0";
  if (std::fabs(v) >= 1000) return fmt::format("{:.1f}", v);
  // The # keeps trailing zeros, so 2.5 reads "2.500" and shows its four digits.
  if (std::fabs(v) >= 1) return fmt::format("{:#.4g}", v);
  if (std::fabs(v) >= 0.0001) return fmt::format("{:.4f}", v);
  return fmt::format("{:.3g}", v);
}

// The underscore matters: "percentile" and "p99_9" are no chances. "log10_p_at_most" isn't one
// either, so its large negative values are printed as figures.
bool is_chance(const std::string& key) {
  return key.starts_with("p_") || key == "p_value";
}

// A chance below the smallest double is 0 in the figures: in words, "< 1e-300".
bool below_smallest_double(const std::string& key, const stats_document& value) {
  // Only a floating-point value counts, so nulls and integers under a chance's key pass through.
  // The type test also has to come before get<double>(), which throws on a string or null.
  return is_chance(key) && value.is_number_float() && value.get<double>() < 1e-300;
}

std::string figure_text(const std::string& key, const stats_document& value, bool cents) {
  if (below_smallest_double(key, value)) return "< 1e-300";
  return text_of(value, cents);
}

// How one column of a table writes its fractional figures: all with the same
// decimals, or all in exponent form.
struct column_style {
  // In exponent form `decimals` counts the digits after the first one, so 2 gives three digits, as
  // in 1.23e-07.
  bool exponent = false;
  int decimals = 4;
};

// Enough decimals that the largest figure keeps about five digits (at least
// one decimal) and the smallest two; where that takes more than six decimals
// or ten digits, the figures span too many powers of ten for one fixed form
// and the column is in exponent form, three digits each.
column_style style_of_column(const stats_document& rows, const std::string& key, bool cents) {
  // Two decimals whatever the sizes, so the columns of such a section are never in exponent form.
  if (cents) return {false, 2};
  double largest = 0;
  double smallest = 0;
  for (const stats_document& row : rows) {
    const stats_document& value = row[key];
    // Integers, nulls and words are printed without the column's style, and so are the chances
    // shown in words; none of them may influence it.
    if (!value.is_number_float() || below_smallest_double(key, value)) continue;
    const double size = std::fabs(value.get<double>());
    // Zero and non-finite values have no power of ten to measure. Leaving zero out also frees 0 to
    // mean "none seen yet" for `smallest`.
    if (size == 0 || !std::isfinite(size)) continue;
    largest = std::max(largest, size);
    smallest = smallest == 0 ? size : std::min(smallest, size);
  }
  // No measurable figure, for instance only zeros: the default four decimals, and no logarithm of
  // 0 below.
  if (largest == 0) return {};
  // The power of ten of the leading digit: 265.3 gives 2, 0.04 gives -2.
  const int top = static_cast<int>(std::floor(std::log10(largest)));
  const int bottom = static_cast<int>(std::floor(std::log10(smallest)));
  // With a largest of 265.3 and a smallest of 0.04 this is max(1, 4 - 2, 1 + 2) = 3, so they read
  // 265.300 and 0.040. A `top` below 0 counts as 0, so small figures don't ask for extra decimals
  // twice.
  const int decimals = std::max({1, 4 - std::max(top, 0), 1 - bottom});
  // The digits are those before the point plus the decimals. A smallest of 0.000004 needs 7
  // decimals and goes to exponent form; so does a column from 0.002 to 5000000, with 7 + 4 = 11
  // digits.
  if (decimals > 6 || std::max(top, 0) + 1 + decimals > 10) return {true, 2};
  return {false, decimals};
}

// One floating-point value in any row is enough. The lookup is by key on constant rows, so every
// row must hold each key of the first one.
bool has_fraction(const stats_document& rows, const std::string& key) {
  return std::any_of(rows.begin(), rows.end(),
                     [&](const stats_document& row) { return row[key].is_number_float(); });
}

// A figure and the law's beside it (exact_X, ideal_X, or the bare exact,
// ideal and interval columns after a figure) are read against each other:
// they share their decimals. Returns the key of each column's family.
std::vector<std::string> column_families(const stats_document& rows,
                                         const std::vector<std::string>& keys) {
  // Goes through the keys from left to right, so the result depends on the order of the columns:
  // an interval column belongs to the nearest fractional figure before it.
  std::vector<std::string> families;
  std::string figure;  // the last figure with fractions, left of here
  for (const std::string& key : keys) {
    std::string family = key;
    // With the keys "mean_hamari", "mean_low_95", "mean_high_95", all three end up in the family
    // "mean_hamari". An interval with no figure to its left stays a family of its own.
    if (key == "exact" || key == "ideal" || key.ends_with("low_95") || key.ends_with("high_95")) {
      if (!figure.empty()) family = figure;
    } else if (key.starts_with("exact_")) {
      // Both prefixes, "exact_" and "ideal_", are six characters long.
      family = key.substr(6);
    } else if (key.starts_with("ideal_")) {
      family = key.substr(6);
    }
    // Only a column that heads its own family can be the figure for those after it. Integer
    // columns are passed over, so a count standing between a mean and its interval doesn't cut
    // them apart.
    if (family == key && has_fraction(rows, key)) figure = key;
    families.push_back(family);
  }
  return families;
}

// The style applies to floating-point values alone; everything else in the column, such as "-" for
// a null, keeps its own form. In the format strings the inner braces take the number of decimals
// from the second argument.
std::string cell_text(const std::string& key, const stats_document& value, column_style style) {
  if (!value.is_number_float() || below_smallest_double(key, value)) {
    return figure_text(key, value, false);
  }
  const double v = value.get<double>();
  if (style.exponent) return fmt::format("{:.{}e}", v, style.decimals);
  return fmt::format("{:.{}f}", v, style.decimals);
}

// Each column its own style; the columns of a family in fixed form take the
// most decimals any of them needs.
std::vector<column_style> styles_of(const stats_document& rows,
                                    const std::vector<std::string>& keys, bool cents) {
  const std::vector<std::string> families = column_families(rows, keys);
  std::vector<column_style> styles;
  for (const std::string& key : keys) styles.push_back(style_of_column(rows, key, cents));
  // Raising the decimals in place is harmless, because a maximum over the family comes out the
  // same in whatever order its columns are visited. Columns in exponent form neither give nor take
  // decimals.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    for (std::size_t j = 0; j < keys.size(); ++j) {
      // A column without fractions carries the default of four decimals, which it never prints;
      // counting it would widen its family for nothing.
      if (families[j] != families[i] || styles[i].exponent || styles[j].exponent ||
          !has_fraction(rows, keys[j])) {
        continue;
      }
      styles[i].decimals = std::max(styles[i].decimals, styles[j].decimals);
    }
  }
  return styles;
}

// The first row sets the columns and their order for the whole table. All cells are made into
// strings before any line is written, since the widths depend on every one of them; an empty
// section leaves just its title.
void render_table(std::string& text, const stats_document& rows, bool cents) {
  if (rows.empty()) return;
  std::vector<std::string> keys;
  for (const auto& [key, value] : rows.front().items()) keys.push_back(key);
  const std::vector<column_style> styles = styles_of(rows, keys, cents);
  std::vector<std::vector<std::string>> cells(1);
  for (const std::string& key : keys) cells[0].push_back(header_of(key));
  for (const stats_document& row : rows) {
    cells.emplace_back();
    for (std::size_t i = 0; i < keys.size(); ++i) {
      cells.back().push_back(cell_text(keys[i], row[keys[i]], styles[i]));
    }
  }
  std::vector<std::size_t> widths(keys.size(), 0);
  for (const auto& line : cells) {
    for (std::size_t i = 0; i < line.size(); ++i) widths[i] = std::max(widths[i], line[i].size());
  }
  // Each line starts with two spaces, in step with the continuation lines of the titles. The
  // padding after a last column of words is cut off again.
  for (const auto& line : cells) {
    std::string out = " ";
    for (std::size_t i = 0; i < line.size(); ++i) {
      // Words to the left, figures to the right.
      bool words = i == 0 || rows.front()[keys[i]].is_string();
      out += i == 0 ? " " : "  ";
      out += words ? fmt::format("{:<{}}", line[i], widths[i])
                   : fmt::format("{:>{}}", line[i], widths[i]);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    text += out + "\n";
  }
}

// Fields are figures of their own, each in its own form, but a figure and the
// law's beside it share their decimals, as in a table.
void render_fields(std::string& text, const stats_document& fields, bool cents) {
  std::vector<std::string> keys;
  std::size_t width = 0;
  for (const auto& [key, value] : fields.items()) {
    keys.push_back(key);
    width = std::max(width, header_of(key).size());
  }
  // Wrapping the object as a table of one row lets the table's style code serve here too. Each
  // field is then its own largest and smallest: 265.31 gets 2 decimals, 0.00003 gets 6.
  const stats_document row = stats_document::array({fields});
  const std::vector<column_style> styles = styles_of(row, keys, cents);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    text += fmt::format("  {:<{}}  {}\n", header_of(keys[i]), width,
                        cell_text(keys[i], fields[keys[i]], styles[i]));
  }
}

// REQUIRES: "meta" with the strings "version" and "command" and an object "options"; constant
// lookups can't add a missing key.
std::string render_text(const stats_document& document) {
  const stats_document& meta = document["meta"];
  const stats_document& options = meta["options"];
  std::string text = fmt::format("zelka-stats {} {}", meta["version"].get<std::string>(),
                                 meta["command"].get<std::string>());
  // The options go on the first line, so a `law_jackpots` of 1000 adds ", jackpots for the largest
  // 1000". One that is null is left out, except "spins", where null itself says something: no
  // limit.
  for (const auto& [key, value] : options.items()) {
    if (!value.is_null()) {
      text += fmt::format(", {} {}", header_of(key), text_of(value));
    } else if (key == "spins") {
      text += ", no spin limit";
    }
  }
  text += "\n";
  for (const auto& [key, section] : document.items()) {
    if (key == "meta") continue;
    std::string title = title_of(key);
    // Looks for a column named exactly "low_95", and in the first row only; keys such as
    // "mean_low_95" don't add the words.
    if (section.is_array() && !section.empty() && section.front().contains("low_95")) {
      title += ", with a 95 % Clopper-Pearson interval";
    }
    text += fmt::format("\n{}\n", title);
    if (section.is_array()) {
      render_table(text, section, in_zelkas_figures(key));
    } else {
      // The summary reads as zelka's does.
      render_fields(text, section, in_zelkas_figures(key));
    }
  }
  return text;
}

// Quotes a field only where a comma, a quote or a line break would split it, and doubles the
// quotes inside: a"b becomes "a""b".
std::string csv_field(const std::string& field) {
  if (field.find_first_of(",\"\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// A null gives an empty field, which keeps it apart from a computed 0. Numbers are dumped
// unrounded, unlike in the text form.
std::string csv_value(const std::string& key, const stats_document& value) {
  if (value.is_null()) return "";
  if (below_smallest_double(key, value)) return "< 1e-300";
  if (value.is_string()) return csv_field(value.get<std::string>());
  return value.dump();
}

// One figure a line, in four fixed columns, because the sections have different columns and
// couldn't share one wide table. Sections that are objects leave the row field empty.
std::string render_csv(const stats_document& document) {
  std::string text = "section,row,column,value\n";
  // `value` goes in as it is: csv_value has already quoted it where needed, and quoting twice
  // would change it.
  auto line = [&](const std::string& section, const std::string& row, const std::string& column,
                  const std::string& value) {
    text +=
        csv_field(section) + "," + csv_field(row) + "," + csv_field(column) + "," + value + "\n";
  };
  for (const auto& [key, value] : document["meta"].items()) {
    // Skips the options, an object, which get lines under a section name of their own below.
    if (!value.is_object()) line("meta", "", key, csv_value(key, value));
  }
  for (const auto& [key, value] : document["meta"]["options"].items()) {
    line("options", "", key, csv_value(key, value));
  }
  for (const auto& [key, section] : document.items()) {
    if (key == "meta") continue;
    if (section.is_object()) {
      for (const auto& [column, value] : section.items())
        line(key, "", column, csv_value(column, value));
      continue;
    }
    for (const stats_document& row : section) {
      // A row is named by its words: the mode, the source, a length.
      std::string name;
      // Words joined with spaces, so a row with the strings "normal" and "ideal" is named "normal
      // ideal". They then get no lines of their own, as the name already carries them.
      for (const auto& [column, value] : row.items()) {
        if (!value.is_string()) continue;
        if (!name.empty()) name += ' ';
        name += value.get<std::string>();
      }
      // A row without words goes by its first value: one that starts with `at_least` 250 is named
      // "250". That number is still written as a figure too, since only strings are left out
      // below.
      if (name.empty()) name = row.begin().value().dump();
      for (const auto& [column, value] : row.items()) {
        if (!value.is_string()) line(key, name, column, csv_value(column, value));
      }
    }
  }
  return text;
}

// The document with each chance below the smallest double as the words
// "< 1e-300" instead of the 0 it was computed as.
stats_document honest_chances(const stats_document& document) {
  stats_document copy = document;
  // A lambda can't name itself, so it is handed itself as `self` to recurse. The test is made at
  // the parent object, because whether a number is a chance depends on its key; bare numbers in an
  // array have none and stay as they are.
  auto mend = [](auto& self, stats_document& node) -> void {
    if (node.is_array()) {
      for (stats_document& element : node) self(self, element);
    } else if (node.is_object()) {
      for (auto& member : node.items()) {
        if (below_smallest_double(member.key(), member.value())) {
          member.value() = "< 1e-300";
        } else {
          self(self, member.value());
        }
      }
    }
  };
  mend(mend, copy);
  return copy;
}

}  // namespace

// The text form is returned after the switch, so every path returns a string, while the switch
// still names each format.
std::string render(const stats_document& document, stats_format format) {
  switch (format) {
    case stats_format::csv:
      return render_csv(document);
    case stats_format::json:
      return honest_chances(document).dump(2) + "\n";
    case stats_format::text:
      break;
  }
  return render_text(document);
}

}  // namespace zelka
