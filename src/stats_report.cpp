/*
 * Builds one document of figures, for a played run or for the exact laws alone, and prints it as
 * text, CSV or JSON. Both reports start from the shift rate: it gives the mode transition matrix,
 * whose stationary distribution gives the jackpot shares and, with the spin chances, the spin
 * shares. The text and CSV printers walk the sections without knowing the report: an array becomes
 * a table, an object a list of fields. Titles and headers are looked up by key, so a key renamed
 * in a builder needs its entry in the lookup tables renamed too.
 */
#include "stats_report.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "machine_law.h"

namespace zelka {

namespace {

// Indexed by the same 0 to 2 that the loops cast to mode_name and use on the law vectors, so the
// order must follow that numbering.
constexpr const char* mode_names[] = {"normal", "low", "high"};
constexpr double percentile_points[] = {0.5, 0.9, 0.99, 0.999};
// Paired with percentile_points by index. The loops run over the points, so a point added there
// needs a key here.
constexpr const char* percentile_keys[] = {"p50", "p90", "p99", "p99_9"};
// Streak lengths listed one by one; longer ones share the last row.
constexpr std::uint64_t streak_rows = 8;

// Built once and read by both reports; its index is the mode, 0 to 2.
const spin_chances chances;

// A limit of 0 stands for 2^32 spins, one more than 32 bits can hold, hence the wider result.
std::uint64_t spins_in_full(std::uint32_t spin_limit) {
  return spin_limit == 0 ? std::uint64_t{1} << 32 : spin_limit;
}

stats_document meta_section(const stats_meta& meta) {
  stats_document options;
  if (meta.has_seed) {  // a run was played
    options["spins"] = spins_in_full(meta.machine.spin_limit);
    // The largest 32-bit limit is reported as null: the text heading then leaves the option out,
    // and CSV gives it an empty value.
    if (meta.machine.jackpot_limit != 0xFFFFFFFF) {
      options["jackpots"] = meta.machine.jackpot_limit;
    } else {
      options["jackpots"] = nullptr;
    }
  }
  // Whole percent by integer division: a rate of 5000 is listed as 50, while shift_fraction turns
  // the same 5000 into 0.5 for the laws.
  options["shift_rate"] = meta.machine.shift_rate / 100;
  // Only the low 16 bits choose the run, so seed 65537 is listed as 1.
  if (meta.has_seed) options["seed"] = meta.seed & 0xFFFF;
  if (meta.jackpots_for_law != 0) options["law_jackpots"] = meta.jackpots_for_law;
  stats_document section;
  section["program"] = "zelka-stats";
  section["version"] = ZELKA_VERSION;
  section["command"] = meta.command;
  section["options"] = options;
  return section;
}

double shift_fraction(const stats_meta& meta) {
  return meta.machine.shift_rate / 10000.0;
}

// The smallest k with at least q of the counts at or below it; 0 without counts.
std::uint64_t observed_percentile(const std::vector<std::uint64_t>& counts, double q) {
  std::uint64_t total = 0;
  for (std::uint64_t n : counts) total += n;
  if (total == 0) return 0;
  // Rounded up, so that at least the share q is covered. With counts {0, 5, 3, 2} and q = 0.9, 9
  // of the 10 are needed; the running sum goes 0, 5, 8, 10 and the answer is 3.
  auto needed = static_cast<std::uint64_t>(std::ceil(q * static_cast<double>(total)));
  std::uint64_t seen = 0;
  for (std::size_t k = 0; k < counts.size(); ++k) {
    seen += counts[k];
    // The floor of 1 matters for a q of 0, which would otherwise stop at index 0 even when nothing
    // was counted there.
    if (seen >= std::max<std::uint64_t>(needed, 1)) return k;
  }
  // Reached only if floating-point rounding lifts the needed count above the total.
  return counts.size() - 1;
}

// Sums the tail of a histogram whose index is the value counted: {0, 5, 3, 2} with n = 2 gives 5.
// An n past the end gives 0.
std::uint64_t at_least(const std::vector<std::uint64_t>& counts, std::uint64_t n) {
  std::uint64_t total = 0;
  for (std::size_t k = n; k < counts.size(); ++k) total += counts[k];
  return total;
}

// Mode and source are both strings, so together they name the row in CSV, as in "normal run" and
// "normal exact".
stats_document percentile_row(const char* mode, const char* source) {
  stats_document row;
  row["mode"] = mode;
  row["source"] = source;
  return row;
}

// The exact percentile q of mode `index`, or of all jackpots, won in the modes
// with `share`, for index 3.
std::uint64_t law_percentile(const mode_vector& share, int index, double q) {
  if (index < 3) return geometric_percentile(chances[index], q);
  return pooled_percentile(share, chances, q);
}

stats_document exact_percentiles(const char* mode, const mode_vector& share, int index) {
  stats_document row = percentile_row(mode, "exact");
  for (std::size_t i = 0; i < std::size(percentile_points); ++i) {
    row[percentile_keys[i]] = law_percentile(share, index, percentile_points[i]);
  }
  // A geometric law has no largest value. The key is still set because these rows share a table
  // with the run's, whose columns are taken from the first row.
  row["max"] = nullptr;
  return row;
}

// Lengths 1 to 7 get the chance of exactly that length and the last row, "8+", the chance of 8 or
// more, so the rows together cover every length. The length is stored as a string, which makes it
// the row's name in CSV.
stats_document streak_law(const mode_matrix& transition) {
  stats_document rows = stats_document::array();
  for (std::uint64_t length = 1; length <= streak_rows; ++length) {
    stats_document row;
    row["length"] = length == streak_rows ? fmt::format("{}+", length) : fmt::format("{}", length);
    row["exact"] = length == streak_rows ? streak_length_survival(transition, length)
                                         : streak_length_pmf(transition, length);
    rows.push_back(row);
  }
  return rows;
}

stats_document largest_law(const mode_matrix& transition, std::uint64_t jackpots) {
  stats_document section;
  section["jackpots"] = jackpots;
  // Spelling out std::pair on the first entry fixes the element type for the braced ones after it.
  for (auto [key, q] : {std::pair{"median", 0.5}, {"p90", 0.9}, {"p99", 0.99}}) {
    section[key] = largest_hamari_percentile(transition, chances, jackpots, q);
  }
  return section;
}

}  // namespace

// The observed figures come from two sources: final_count covers the whole run, spins after the
// last jackpot included, while the run statistics cover the jackpots' own spins. The summary's
// mean can therefore exceed the mean taken over the modes. The exact figures use the run's shift
// rate and, where size matters, its count of jackpots.
stats_document run_report(const stats_meta& meta, const counters& final_count,
                          const run_statistics& figures,
                          const std::vector<std::uint64_t>& survival_at) {
  const mode_matrix transition = transition_matrix(shift_fraction(meta));
  const mode_vector share = stationary_distribution(transition);
  const mode_vector occupancy = spin_occupancy(share, chances);
  const std::vector<std::uint64_t> pooled = figures.pooled_hamari_counts();
  const std::uint64_t jackpots = figures.jackpots();
  std::uint64_t played = 0;  // the spins of the jackpots' hamari
  for (int m = 0; m < 3; ++m) played += figures.mode(static_cast<mode_name>(m)).spins;

  stats_document document;
  document["meta"] = meta_section(meta);

  stats_document summary;
  summary["spins"] = final_count.spins;
  summary["jackpots"] = final_count.jackpots;
  // Without a jackpot the mean has no value; null avoids the division by zero and shows as a dash
  // in text.
  if (final_count.jackpots > 0) {
    // As zelka's summary shows it: the quotient rounded to single precision.
    summary["mean_hamari"] = static_cast<double>(static_cast<float>(
        static_cast<double>(final_count.spins) / static_cast<double>(final_count.jackpots)));
  } else {
    summary["mean_hamari"] = nullptr;
  }
  summary["max_hamari"] = final_count.max_hamari;
  document["summary"] = summary;

  stats_document modes = stats_document::array();
  for (int m = 0; m < 3; ++m) {
    const mode_figures& f = figures.mode(static_cast<mode_name>(m));
    stats_document row;
    row["mode"] = mode_names[m];
    row["jackpots"] = f.jackpots;
    row["jackpot_share"] = jackpots ? static_cast<double>(f.jackpots) / jackpots : 0.0;
    row["exact_jackpot_share"] = share[m];
    // Divided by the spins of the jackpots' hamari, not by all spins played, so the three shares
    // add up to 1 even when the run ended in the middle of a play.
    row["spin_share"] = played ? static_cast<double>(f.spins) / played : 0.0;
    row["exact_spin_share"] = occupancy[m];
    if (f.jackpots > 0) {
      row["mean_hamari"] = static_cast<double>(f.spins) / f.jackpots;
    } else {
      row["mean_hamari"] = nullptr;
    }
    row["exact_mean_hamari"] = geometric_mean(chances[m]);
    modes.push_back(row);
  }
  document["modes"] = modes;

  stats_document percentiles = stats_document::array();
  // Index 3 stands for all modes together, here through the pooled counts and in law_percentile
  // through the pooled law. Each run row is followed directly by its exact one, eight rows in all.
  for (int m = 0; m <= 3; ++m) {
    const char* name = m < 3 ? mode_names[m] : "all";
    const std::vector<std::uint64_t>& counts =
        m < 3 ? figures.mode(static_cast<mode_name>(m)).hamari_counts : pooled;
    stats_document row = percentile_row(name, "run");
    for (std::size_t i = 0; i < std::size(percentile_points); ++i) {
      row[percentile_keys[i]] = observed_percentile(counts, percentile_points[i]);
    }
    // Takes the last index as the largest hamari, which needs a histogram that ends at its largest
    // counted value.
    row["max"] = counts.empty() ? 0 : counts.size() - 1;
    percentiles.push_back(row);
    percentiles.push_back(exact_percentiles(name, share, m));
  }
  document["percentiles"] = percentiles;

  // Made an array at once, because a default document is null and would stay so when no thresholds
  // are given; the printers tell tables from field lists by this type.
  stats_document survival = stats_document::array();
  for (std::uint64_t n : survival_at) {
    stats_document row;
    std::uint64_t count = at_least(pooled, n);
    row["at_least"] = n;
    row["jackpots"] = count;
    // With no jackpots there is no proportion to put an interval around. The nulls keep the
    // columns present, and render_text recognises this table by low_95. The exact figure needs no
    // run and is set either way.
    if (jackpots > 0) {
      confidence_interval interval = clopper_pearson(count, jackpots);
      row["share"] = static_cast<double>(count) / jackpots;
      row["low_95"] = interval.lower;
      row["high_95"] = interval.upper;
    } else {
      row["share"] = row["low_95"] = row["high_95"] = nullptr;
    }
    row["exact"] = pooled_survival(share, chances, n);
    survival.push_back(row);
  }
  document["survival"] = survival;

  stats_document streaks;
  streaks["count"] = figures.streaks();
  streaks["exact_count"] = expected_streaks(transition, jackpots);
  streaks["longest"] = figures.longest_streak();
  if (figures.streaks() > 0) {
    // Every jackpot belongs to one streak, so the quotient is the mean length: 12 jackpots in 5
    // streaks give 2.4.
    streaks["mean_length"] = static_cast<double>(jackpots) / figures.streaks();
  } else {
    streaks["mean_length"] = nullptr;
  }
  streaks["exact_mean_length"] = mean_streak_length(transition);
  document["streaks"] = streaks;

  // Starts from the law's rows and merges the run's counts into them, so the row labels and the
  // open-ended last row are decided in one place.
  stats_document lengths = streak_law(transition);
  const std::vector<std::uint64_t>& streak_counts = figures.streak_counts();
  for (std::uint64_t length = 1; length <= streak_rows; ++length) {
    std::uint64_t count = 0;
    if (length < streak_rows) {
      // The counts are indexed by length and may stop short of this one, in which case no such
      // streak occurred.
      count = length < streak_counts.size() ? streak_counts[length] : 0;
    } else {
      count = at_least(streak_counts, length);
    }
    stats_document& row = lengths[length - 1];
    // Rebuilt rather than extended, to put the observed columns between the length and the exact
    // share. The old row must be read before the assignment through the reference replaces it.
    stats_document ordered;
    ordered["length"] = row["length"];
    ordered["streaks"] = count;
    ordered["share"] = figures.streaks() ? static_cast<double>(count) / figures.streaks() : 0.0;
    ordered["exact"] = row["exact"];
    row = ordered;
  }
  document["streak_lengths"] = lengths;

  stats_document fit = stats_document::array();
  for (int m = 0; m < 3; ++m) {
    const mode_figures& f = figures.mode(static_cast<mode_name>(m));
    // Each mode is tested against the law of its own chance. Only the number of bins is reported,
    // not the bins themselves.
    hamari_fit result = geometric_goodness_of_fit(chances[m], f.hamari_counts);
    stats_document row;
    row["mode"] = mode_names[m];
    row["bins"] = result.bins.size();
    row["chi_square"] = result.test.statistic;
    row["degrees_of_freedom"] = result.test.degrees_of_freedom;
    row["p_value"] = result.test.p_value;
    fit.push_back(row);
  }
  document["fit"] = fit;

  stats_document largest = largest_law(transition, jackpots);
  largest["observed"] = final_count.max_hamari;
  // A small value means that so large a maximum is rare among this many jackpots. A run without
  // jackpots has no maximum to judge and gets 1 without asking the law.
  largest["p_at_least_observed"] =
      jackpots > 0 ? largest_hamari_at_least(transition, chances, jackpots, final_count.max_hamari)
                   : 1.0;
  document["largest"] = largest;
  return document;
}

// Needs no counters: the shift rate and jackpots_for_law decide every figure but the thresholds
// asked for. The keys are those run_report uses for observed values, so the same headers serve
// both, without "(exact)".
stats_document theory_report(const stats_meta& meta,
                             const std::vector<std::uint64_t>& survival_at) {
  const mode_matrix transition = transition_matrix(shift_fraction(meta));
  const mode_vector share = stationary_distribution(transition);
  const mode_vector occupancy = spin_occupancy(share, chances);

  stats_document document;
  document["meta"] = meta_section(meta);

  stats_document modes = stats_document::array();
  // Row 3 is all modes together: its shares are 1 by definition, and its mean and percentiles come
  // from the pooled laws.
  for (int m = 0; m <= 3; ++m) {
    stats_document row;
    row["mode"] = m < 3 ? mode_names[m] : "all";
    row["jackpot_share"] = m < 3 ? share[m] : 1.0;
    row["spin_share"] = m < 3 ? occupancy[m] : 1.0;
    row["mean_hamari"] = m < 3 ? geometric_mean(chances[m]) : pooled_mean_hamari(share, chances);
    for (std::size_t i = 0; i < std::size(percentile_points); ++i) {
      row[percentile_keys[i]] = law_percentile(share, m, percentile_points[i]);
    }
    modes.push_back(row);
  }
  document["modes"] = modes;

  stats_document survival = stats_document::array();
  for (std::uint64_t n : survival_at) {
    stats_document row;
    row["at_least"] = n;
    for (int m = 0; m < 3; ++m) row[mode_names[m]] = geometric_survival(chances[m], n);
    row["all"] = pooled_survival(share, chances, n);
    survival.push_back(row);
  }
  document["survival"] = survival;

  stats_document streaks;
  streaks["mean_length"] = mean_streak_length(transition);
  streaks["expected_count"] = expected_streaks(transition, meta.jackpots_for_law);
  document["streaks"] = streaks;
  document["streak_lengths"] = streak_law(transition);

  stats_document largest = largest_law(transition, meta.jackpots_for_law);
  // Kept apart from the largest section, which is an object and prints as fields; one row per
  // threshold needs an array.
  stats_document beyond = stats_document::array();
  for (std::uint64_t n : survival_at) {
    stats_document row;
    row["at_least"] = n;
    row["exact"] = largest_hamari_at_least(transition, chances, meta.jackpots_for_law, n);
    beyond.push_back(row);
  }
  document["largest"] = largest;
  document["largest_at_least"] = beyond;
  return document;
}

}  // namespace zelka

namespace zelka {

namespace {

struct section_title {
  const char* key;
  const char* title;
};
// A section without an entry here is printed under its bare key.
constexpr section_title titles[] = {
    {"summary", "Summary"},
    {"modes", "By mode won in"},
    {"percentiles", "Hamari percentiles, in spins"},
    {"survival", "P(hamari >= N)"},
    {"streaks", "Streaks (a jackpot, and the high-mode jackpots right after it)"},
    {"streak_lengths", "Streak lengths"},
    {"fit", "Chi-square fit of each mode's hamari to its geometric law"},
    {"largest", "Largest hamari"},
    {"largest_at_least", "P(largest hamari >= N)"},
};

std::string title_of(const std::string& key) {
  for (const section_title& t : titles) {
    if (key == t.key) return t.title;
  }
  return key;
}

// Tries the special names first, then the "exact" prefix, then turns underscores into spaces:
// "p99_9" becomes "p99.9", "exact_mean_hamari" becomes "(exact)" and "mean_length" becomes "mean
// length".
std::string header_of(const std::string& key) {
  struct named {
    const char* key;
    const char* header;
  };
  static constexpr named special[] = {
      {"p99_9", "p99.9"},
      {"low_95", "95% low"},
      {"high_95", "95% high"},
      {"at_least", "N"},
      {"degrees_of_freedom", "dof"},
      {"chi_square", "chi-square"},
      {"p_value", "p-value"},
      {"p_at_least_observed", "P(largest >= observed)"},
      {"jackpot_share", "share"},
      {"spin_share", "spins"},
      {"mean_hamari", "mean"},
      {"law_jackpots", "jackpots for the largest"},
  };
  for (const named& n : special) {
    if (key == n.key) return n.header;
  }
  // Several columns of one table may get this same header; each is read with the observed figure
  // to its left.
  if (key.starts_with("exact")) return "(exact)";
  std::string header = key;
  std::replace(header.begin(), header.end(), '_', ' ');
  return header;
}

// Figures to four significant digits (shares to four decimals), large ones
// to one decimal, tiny ones in exponent form; with `cents`, two decimals, as
// zelka shows its averages.
std::string text_of(const stats_document& value, bool cents = false) {
  if (value.is_null()) return "-";
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "yes" : "no";
  // Comes before the rules for doubles so that counts are printed in full, however large, and
  // never with decimals.
  if (value.is_number_integer()) return value.dump();
  double v = value.get<double>();
  if (cents) return fmt::format("{:.2f}", v);
  if (v == 0) return "0";
  if (std::fabs(v) >= 1000) return fmt::format("{:.1f}", v);
  // The # keeps trailing zeros, so 2.5 prints as 2.500 and figures in a column show equal
  // precision.
  if (std::fabs(v) >= 1) return fmt::format("{:#.4g}", v);
  if (std::fabs(v) >= 0.0001) return fmt::format("{:.4f}", v);
  return fmt::format("{:.3g}", v);
}

void render_table(std::string& text, const stats_document& rows) {
  // The first row is read below, so there must be one. A table without rows shows its title alone.
  if (rows.empty()) return;
  std::vector<std::string> keys;
  // The first row alone decides the columns and their order, so the builders must give every row
  // of a table the same keys.
  for (const auto& [key, value] : rows.front().items()) keys.push_back(key);
  std::vector<std::vector<std::string>> cells(1);
  for (const std::string& key : keys) cells[0].push_back(header_of(key));
  for (const stats_document& row : rows) {
    cells.emplace_back();
    for (const std::string& key : keys) cells.back().push_back(text_of(row[key]));
  }
  std::vector<std::size_t> widths(keys.size(), 0);
  for (const auto& line : cells) {
    for (std::size_t i = 0; i < line.size(); ++i) widths[i] = std::max(widths[i], line[i].size());
  }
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

// The first pass finds the widest header so that the values line up. In the summary, cents touches
// the mean alone, since text_of prints integers before it looks at the flag.
void render_fields(std::string& text, const stats_document& fields, bool cents) {
  std::size_t width = 0;
  for (const auto& [key, value] : fields.items()) width = std::max(width, header_of(key).size());
  for (const auto& [key, value] : fields.items()) {
    text += fmt::format("  {:<{}}  {}\n", header_of(key), width, text_of(value, cents));
  }
}

std::string render_text(const stats_document& document) {
  const stats_document& meta = document["meta"];
  const stats_document& options = meta["options"];
  std::string text = fmt::format("zelka-stats {} {}", meta["version"].get<std::string>(),
                                 meta["command"].get<std::string>());
  for (const auto& [key, value] : options.items()) {
    // Null options are left out, such as a jackpot limit that was not set.
    if (!value.is_null()) text += fmt::format(", {} {}", header_of(key), text_of(value));
  }
  text += "\n";
  for (const auto& [key, section] : document.items()) {
    if (key == "meta") continue;
    std::string title = title_of(key);
    // Chosen by column, not by key: both reports have a survival section, but only the run's
    // carries intervals. The check for emptiness must come before front().
    if (section.is_array() && !section.empty() && section.front().contains("low_95")) {
      title += ", with a 95 % Clopper-Pearson interval";
    }
    text += fmt::format("\n{}\n", title);
    if (section.is_array()) {
      render_table(text, section);
    } else {
      // The summary reads as zelka's does.
      render_fields(text, section, key == "summary");
    }
  }
  return text;
}

// Quotes a field only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: a"b becomes "a""b".
std::string csv_field(const std::string& field) {
  if (field.find_first_of(",\"\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// Numbers are written as the document holds them, without the rounding of text_of, so CSV suits
// further calculation.
std::string csv_value(const stats_document& value) {
  if (value.is_null()) return "";
  if (value.is_string()) return csv_field(value.get<std::string>());
  return value.dump();
}

// Writes one line per figure instead of one table per section, so sections with different columns
// fit under a single header.
std::string render_csv(const stats_document& document) {
  std::string text = "section,row,column,value\n";
  // The value must arrive already escaped by csv_value; quoting it here again would double its
  // quotes. The other three fields are escaped here.
  auto line = [&](const std::string& section, const std::string& row, const std::string& column,
                  const std::string& value) {
    text +=
        csv_field(section) + "," + csv_field(row) + "," + csv_field(column) + "," + value + "\n";
  };
  for (const auto& [key, value] : document["meta"].items()) {
    // The options are an object inside meta and get a section of their own below.
    if (!value.is_object()) line("meta", "", key, csv_value(value));
  }
  for (const auto& [key, value] : document["meta"]["options"].items()) {
    line("options", "", key, csv_value(value));
  }
  for (const auto& [key, section] : document.items()) {
    if (key == "meta") continue;
    if (section.is_object()) {
      for (const auto& [column, value] : section.items()) line(key, "", column, csv_value(value));
      continue;
    }
    for (const stats_document& row : section) {
      // A row is named by its words: the mode, the source, a length.
      std::string name;
      // Joins all strings of the row, because one may not be enough: the percentiles have two rows
      // per mode, told apart by their source.
      for (const auto& [column, value] : row.items()) {
        if (!value.is_string()) continue;
        if (!name.empty()) name += ' ';
        name += value.get<std::string>();
      }
      // Survival rows hold no strings and are named by their first value, the threshold: N = 1000
      // gives the name "1000". That value is then also listed as a column.
      if (name.empty()) name = row.begin().value().dump();
      for (const auto& [column, value] : row.items()) {
        // Strings are already in the name. Nulls are not strings, so they still get a line, with
        // an empty value.
        if (!value.is_string()) line(key, name, column, csv_value(value));
      }
    }
  }
  return text;
}

}  // namespace

std::string render(const stats_document& document, stats_format format) {
  switch (format) {
    case stats_format::csv:
      return render_csv(document);
    case stats_format::json:
      return document.dump(2) + "\n";
    // Leaves the switch for the return below it, so a format value outside the listed ones also
    // prints text.
    case stats_format::text:
      break;
  }
  return render_text(document);
}

}  // namespace zelka
