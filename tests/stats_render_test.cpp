// zelka-stats' renderings: a small document of known sections in each
// format, and every command's text tables against the same report in JSON:
// every column writes its fractional figures in one form (the same decimals,
// or all in exponent form), each cell still reads as its figure, and every
// line fits 80 columns.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "stats/render.h"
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

// A document of one table and one set of fields, each column saying how it
// reads, under keys no report uses: the renderer goes by the columns alone.
stats_document known_document() {
  stats_document document{{"zelka-stats", "9.9", "probe", {}}, {}};
  document.meta.options = {{"limit", "the limit", nullptr, "no limit"},
                           {"hidden", "hidden", nullptr},
                           {"rate", "rate", 40}};
  stats_section table("plants", "Plants, one a row",
                      {{"name", "name"},
                       {"height", "tall"},
                       {"law_height", "(law)", number_form::figure, "height"},
                       {"chance", "P(it)", number_form::chance},
                       {"price", "price", number_form::cents}});
  table.add_row({"fern", 1.5, 1.23456, 0.0, 2.0});
  table.add_row({"moss", stats_value(), 0.000123, 0.25, 10.125});
  stats_section fields = stats_section::fields("totals", "Totals");
  fields.add_field({"count", "plants counted"}, 2);
  fields.add_field({"below", "below zero"}, -3);
  fields.add_field({"words", "what"}, "a, \"b\"");
  document.sections.push_back(std::move(table));
  document.sections.push_back(std::move(fields));
  return document;
}

TEST(render, writes_text_by_the_columns_headings_and_forms) {
  const std::string text = render(known_document(), stats_format::text);
  // A column read against another shares its decimals; a chance computed as
  // 0 reads as below the smallest double; cents keep two decimals; words to
  // the left; an option without a value shows its words or nothing.
  EXPECT_EQ(text,
            "zelka-stats 9.9 probe, no limit, rate 40\n"
            "\n"
            "Plants, one a row\n"
            "  name     tall    (law)     P(it)  price\n"
            "  fern  1.50000  1.23456  < 1e-300   2.00\n"
            "  moss        -  0.00012    0.2500  10.12\n"
            "\n"
            "Totals\n"
            "  plants counted  2\n"
            "  below zero      -3\n"
            "  what            a, \"b\"\n");
}

TEST(render, writes_csv_and_json_by_the_columns_keys) {
  const stats_document document = known_document();
  EXPECT_EQ(render(document, stats_format::csv),
            "section,row,column,value\n"
            "meta,,program,zelka-stats\n"
            "meta,,version,9.9\n"
            "meta,,command,probe\n"
            "options,,limit,\n"
            "options,,hidden,\n"
            "options,,rate,40\n"
            "plants,fern,height,1.5\n"
            "plants,fern,law_height,1.23456\n"
            "plants,fern,chance,< 1e-300\n"
            "plants,fern,price,2.0\n"
            "plants,moss,height,\n"
            "plants,moss,law_height,0.000123\n"
            "plants,moss,chance,0.25\n"
            "plants,moss,price,10.125\n"
            "totals,,count,2\n"
            "totals,,below,-3\n"
            "totals,,words,\"a, \"\"b\"\"\"\n");
  const nlohmann::ordered_json json = stats_json(document);
  EXPECT_EQ(json.dump(),
            nlohmann::ordered_json::parse(render(document, stats_format::json)).dump());
  EXPECT_EQ(json["meta"].dump(), R"({"program":"zelka-stats","version":"9.9","command":"probe",)"
                                 R"("options":{"limit":null,"hidden":null,"rate":40}})");
  EXPECT_EQ(json["plants"].dump(),
            R"([{"name":"fern","height":1.5,"law_height":1.23456,"chance":"< 1e-300","price":2.0},)"
            R"({"name":"moss","height":null,"law_height":0.000123,"chance":0.25,"price":10.125}])");
  EXPECT_EQ(json["totals"].dump(), R"({"count":2,"below":-3,"words":"a, \"b\""})");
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

TEST(render, every_commands_tables_write_each_column_in_one_form) {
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
  for (const auto& args : std::vector<std::vector<std::string>>{{"audit", "-c0", "--lags", "50"},
                                                                {"loop"},
                                                                {"run", "-s1", "-n0"},
                                                                {"session", "-n", "2000"},
                                                                {"session", "-n", "100000"},
                                                                {"session", "-w", "10", "-c40"}}) {
    expect_one_form_a_column(args);
  }
}

}  // namespace
}  // namespace zelka
