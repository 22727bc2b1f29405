// zelka-stats' text tables against the same report in JSON: every column
// writes its fractional figures in one form (the same decimals, or all in
// exponent form), each cell still reads as its figure, and every line fits 80
// columns.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace zelka {
namespace {

using testing::run_zelka_stats;
using testing::temp_dir;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The text's paragraphs after its first line, one a section of the report.
std::vector<std::vector<std::string>> paragraphs(const std::string& text) {
  std::vector<std::vector<std::string>> found;
  std::vector<std::string> lines = lines_of(text);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].empty()) {
      found.emplace_back();
    } else if (!found.empty()) {
      found.back().push_back(lines[i]);
    }
  }
  return found;
}

// A table's line as its cells: they are apart by two spaces or more.
std::vector<std::string> cells_of(const std::string& line) {
  static const std::regex apart(" {2,}");
  std::vector<std::string> cells;
  std::string trimmed = line.substr(line.find_first_not_of(' '));
  for (std::sregex_token_iterator it(trimmed.begin(), trimmed.end(), apart, -1), end; it != end;
       ++it) {
    cells.push_back(*it);
  }
  return cells;
}

// "e" for exponent form, else the number of decimals; "integer" without a point.
std::string form_of(const std::string& cell) {
  if (cell.find('e') != std::string::npos) return "e";
  const std::size_t point = cell.find('.');
  if (point == std::string::npos) return "integer";
  return std::to_string(cell.size() - point - 1);
}

void expect_one_form_a_column(const std::vector<std::string>& args) {
  temp_dir folder;
  std::vector<std::string> json_args = args;
  json_args.insert(json_args.end(), {"--format", "json"});
  testing::run_result json = run_zelka_stats(json_args, folder.path());
  testing::run_result text = run_zelka_stats(args, folder.path());
  ASSERT_EQ(json.status, 0) << json.err;
  ASSERT_EQ(text.status, 0) << text.err;
  const std::string what = args.front() + (args.size() > 1 ? " " + args[1] : "");
  // A terminal's 80 columns hold every line.
  for (const std::string& line : lines_of(testing::as_lf(text.out))) {
    EXPECT_LE(line.size(), 80u) << what << ": " << line;
  }
  const nlohmann::ordered_json report = nlohmann::ordered_json::parse(json.out);
  const std::vector<std::vector<std::string>> shown = paragraphs(testing::as_lf(text.out));
  std::size_t index = 0;
  for (const auto& [name, section] : report.items()) {
    if (name == "meta") continue;
    ASSERT_LT(index, shown.size()) << what << ": " << name;
    const std::vector<std::string>& paragraph = shown[index++];
    if (section.is_object()) {
      // Fields, one a line: each reads as its figure, and a figure and the
      // law's beside it show the same decimals.
      ASSERT_GE(paragraph.size(), section.size()) << what << ": " << name;
      std::size_t line = paragraph.size() - section.size();
      std::string figure_form;  // of the last fraction, and of each key
      std::map<std::string, std::string> forms;
      for (const auto& [key, value] : section.items()) {
        const std::vector<std::string> cells = cells_of(paragraph[line++]);
        ASSERT_EQ(cells.size(), 2u) << what << ": " << name << ": " << key;
        const std::string where = what + ": " + name + ", " + key + ": " + cells[1];
        if (value.is_number_integer()) {
          EXPECT_EQ(cells[1], value.dump()) << where;
        } else if (value.is_number_float() && cells[1] != "< 1e-300") {
          const double figure = value.get<double>();
          EXPECT_LE(std::fabs(std::stod(cells[1]) - figure), 0.051 * std::fabs(figure)) << where;
          EXPECT_NE(form_of(cells[1]), "integer") << where;
          if (key == "exact" || key == "ideal") {
            EXPECT_EQ(form_of(cells[1]), figure_form) << where;
          } else if ((key.starts_with("exact_") || key.starts_with("ideal_")) &&
                     forms.contains(key.substr(6))) {
            EXPECT_EQ(form_of(cells[1]), forms[key.substr(6)]) << where;
          }
          figure_form = forms[key] = form_of(cells[1]);
        }
      }
      continue;
    }
    if (section.empty()) continue;
    ASSERT_GT(paragraph.size(), section.size()) << what << ": " << name;
    std::vector<std::string> keys;
    for (const auto& [key, value] : section.front().items()) keys.push_back(key);
    const std::size_t first_row = paragraph.size() - section.size();
    for (std::size_t column = 0; column < keys.size(); ++column) {
      const std::string& key = keys[column];
      std::string form;
      for (std::size_t r = 0; r < section.size(); ++r) {
        const std::vector<std::string> cells = cells_of(paragraph[first_row + r]);
        ASSERT_EQ(cells.size(), keys.size()) << what << ": " << name << ": " << paragraph[r];
        const std::string& cell = cells[column];
        const nlohmann::ordered_json& value = section[r][key];
        const std::string where = what + ": " + name + ", " + key + ": " + cell;
        if (value.is_null()) {
          EXPECT_EQ(cell, "-") << where;
          continue;
        }
        if (value.is_number_integer()) {
          EXPECT_EQ(cell, value.dump()) << where;
          continue;
        }
        if (!value.is_number_float()) continue;
        const double figure = value.get<double>();
        if (cell == "< 1e-300") {
          EXPECT_LT(figure, 1e-300) << where;
          continue;
        }
        // A figure still reads as itself, to two digits at least.
        const double read = std::stod(cell);
        EXPECT_LE(std::fabs(read - figure), 0.051 * std::fabs(figure)) << where;
        EXPECT_NE(form_of(cell), "integer") << where;
        if (form.empty()) form = form_of(cell);
        EXPECT_EQ(form_of(cell), form) << where << " in a column of " << form;
      }
    }
  }
  EXPECT_EQ(index, shown.size()) << what;
}

TEST(zelka_stats, every_tables_column_writes_its_figures_in_one_form) {
  const std::vector<std::vector<std::string>> commands = {
      {"theory"},
      {"theory", "-c0", "-w100000"},
      {"run", "-s1", "-w20"},
      {"run", "-s1", "-w1"},  // modes without jackpots
      {"run", "-s7", "-n2000000", "-c30"},
      {"seeds", "-n2000"},
  };
  for (const auto& args : commands) expect_one_form_a_column(args);
  // Walks of the whole value period.
  if (testing::sanitized) GTEST_SKIP() << "the audit, the loop and a run of 2^32 spins";
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"audit", "-c0", "--lags", "50"}, {"loop"}, {"run", "-s1", "-n0"}}) {
    expect_one_form_a_column(args);
  }
}

}  // namespace
}  // namespace zelka
