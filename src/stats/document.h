// Reports layer: zelka-stats' output model. A report is one document: its meta
// (the program, the command and the options it ran with) and its sections in
// order. Each section carries its own key, title and columns (key, heading,
// number form) beside its rows, so a renderer (text, CSV, JSON, HTML) writes
// whatever it is given and knows no section or column by name.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "simulation.h"

namespace zelka {

enum class stats_format { text, csv, json, html };

enum class stats_command { run, theory, seeds, audit, loop, session };

// The command's name on the command line and in a report's metadata.
constexpr std::string_view command_name(stats_command command) {
  switch (command) {
    case stats_command::theory:
      return "theory";
    case stats_command::seeds:
      return "seeds";
    case stats_command::audit:
      return "audit";
    case stats_command::loop:
      return "loop";
    case stats_command::session:
      return "session";
    case stats_command::run:
      break;
  }
  return "run";
}

// What a report was made from, for its metadata. Built with designated
// initializers: what a command does not set stays at its default.
struct stats_meta {
  stats_command command = stats_command::run;
  machine_limits machine = {};         // the limits and shift rate in force
  std::uint32_t seed = 0;              // run: the seed as given; its low 16 bits seed the generator
  std::uint64_t jackpots_for_law = 0;  // theory: J of the law of the largest hamari
  bool no_spin_limit = false;          // run, seeds: -w alone lifted the spin limit
};

// run and seeds play runs, under the limits of `meta`; run one seed's;
// session, sessions of those limits.
constexpr bool plays_runs(const stats_meta& meta) {
  return meta.command == stats_command::run || meta.command == stats_command::seeds ||
         meta.command == stats_command::session;
}

// One cell of a report: none (a figure that does not exist: "-" in text,
// empty in CSV, null in JSON), a count, a signed whole number, a real or words.
class stats_value {
 public:
  enum class kind { none, count, whole, real, words };

  stats_value() = default;
  stats_value(std::nullptr_t) {}
  template <std::integral T>
  requires(!std::same_as<T, bool>) stats_value(T n) {
    if constexpr (std::is_signed_v<T>) {
      kind_ = kind::whole;
      whole_ = n;
    } else {
      kind_ = kind::count;
      count_ = n;
    }
  }
  stats_value(double x) : kind_(kind::real), real_(x) {}
  stats_value(bool) = delete;  // a report says yes or no in words
  stats_value(const char* words) : kind_(kind::words), words_(words) {}
  stats_value(std::string words) : kind_(kind::words), words_(std::move(words)) {}
  // None where `figure` is empty.
  template <class T>
  stats_value(const std::optional<T>& figure) {
    if (figure) *this = stats_value(*figure);
  }

  kind what() const { return kind_; }
  bool is_none() const { return kind_ == kind::none; }
  bool is_words() const { return kind_ == kind::words; }
  bool is_real() const { return kind_ == kind::real; }
  // Each REQUIRES its kind.
  std::uint64_t count() const { return count_; }
  std::int64_t whole() const { return whole_; }
  double real() const { return real_; }
  const std::string& words() const { return words_; }

 private:
  kind kind_ = kind::none;
  std::uint64_t count_ = 0;
  std::int64_t whole_ = 0;
  double real_ = 0;
  std::string words_;
};

// How text writes a column's reals. CSV and JSON write every figure in full.
enum class number_form {
  // The fewest decimals that keep the column's figures readable, the same for
  // the whole column, or all in exponent form where they span too many powers
  // of ten.
  figure,
  // Two decimals, as zelka shows its averages.
  cents,
  // A figure that is a chance: one below the smallest double, computed as 0,
  // reads "< 1e-300" in every format.
  chance,
};

struct stats_column {
  std::string key;      // the column's name in CSV and JSON
  std::string heading;  // its heading in text
  number_form form = number_form::figure;
  // The key of the column this one is read against (the law's figure beside
  // the run's, the ends of its interval), or empty: the columns read against
  // one another show their reals with the same decimals.
  std::string beside = {};
};

// A section's title in text: a literal, never empty. A section without a
// title does not compile.
class stats_title {
 public:
  consteval stats_title(const char* text) : text_(text) {
    if (text[0] == '\0') a_section_title_is_never_empty();
  }
  const char* text() const { return text_; }

 private:
  static void a_section_title_is_never_empty() {}  // not constexpr: calling it fails the build
  const char* text_;
};

enum class stats_layout {
  table,   // one row a line under the columns' headings; an array of objects in JSON
  fields,  // one row, a figure a line beside its heading; an object in JSON
};

// A report's section, as its command's report builds it, e.g.
//   stats_section fit("fit", "Chi-square fit of each mode's hamari",
//                     {{"mode", "mode"}, {"p_value", "p-value", number_form::chance}});
//   fit.add_row({"normal", 0.31});
// or, for fields, stats_section::fields("largest", "Largest hamari") and
// add_field({"observed", "observed"}, 2752). A renderer reads key(), title(),
// layout(), columns() and rows(), and nothing else.
class stats_section {
 public:
  // A table with these columns and no row yet.
  stats_section(std::string key, stats_title title, std::vector<stats_column> columns);
  // Fields, none yet.
  static stats_section fields(std::string key, stats_title title);

  // REQUIRES: a table; one cell for each column, in the columns' order.
  void add_row(std::vector<stats_value> cells);
  // REQUIRES: fields; no field of that key yet.
  void add_field(stats_column column, stats_value value);

  const std::string& key() const { return key_; }
  const char* title() const { return title_.text(); }
  stats_layout layout() const { return layout_; }
  const std::vector<stats_column>& columns() const { return columns_; }
  // Each row's cells in the columns' order; fields have exactly one row.
  const std::vector<std::vector<stats_value>>& rows() const { return rows_; }
  // The cell of row `row` in column `column`.
  // REQUIRES: row < rows().size(); a column of that key.
  const stats_value& at(std::size_t row, std::string_view column) const;
  stats_value& at(std::size_t row, std::string_view column);

 private:
  stats_section(std::string key, stats_title title, stats_layout layout);
  std::size_t index_of(std::string_view column) const;

  std::string key_;
  stats_title title_;
  stats_layout layout_;
  std::vector<stats_column> columns_;
  std::vector<std::vector<stats_value>> rows_;
};

// One option of the command, as the meta shows it.
struct stats_option {
  std::string key;      // in CSV and JSON
  std::string heading;  // in text, before the value
  stats_value value;
  // Text when the value is none ("no spin limit"); the option is left out of
  // the text when this is empty too.
  std::string when_none = {};
};

struct document_meta {
  std::string program;
  std::string version;
  std::string command;
  std::vector<stats_option> options;
};

struct stats_document {
  document_meta meta;
  std::vector<stats_section> sections;

  // The section of that key, or null.
  const stats_section* find(std::string_view key) const;
  stats_section* find(std::string_view key);
};

}  // namespace zelka
