#include "stats/render.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace zelka {

namespace {

using cells = std::vector<stats_value>;

// A chance below the smallest double is 0 in the figures: in words, "< 1e-300".
bool below_smallest_double(const stats_column& column, const stats_value& value) {
  return column.form == number_form::chance && value.is_real() && value.real() < 1e-300;
}

constexpr const char* vanishing_chance = "< 1e-300";

// The value as JSON holds it; in CSV, the same as a bare figure.
nlohmann::ordered_json json_of(const stats_value& value) {
  switch (value.what()) {
    case stats_value::kind::count:
      return value.count();
    case stats_value::kind::whole:
      return value.whole();
    case stats_value::kind::real:
      return value.real();
    case stats_value::kind::words:
      return value.words();
    case stats_value::kind::none:
      break;
  }
  return nullptr;
}

nlohmann::ordered_json json_of(const stats_column& column, const stats_value& value) {
  if (below_smallest_double(column, value)) return vanishing_chance;
  return json_of(value);
}

// How one column of a table writes its reals: all with the same decimals, or
// all in exponent form.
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
column_style style_of_column(const stats_section& section, std::size_t i) {
  const stats_column& column = section.columns()[i];
  if (column.form == number_form::cents) return {false, 2};
  double largest = 0;
  double smallest = 0;
  for (const cells& row : section.rows()) {
    const stats_value& value = row[i];
    if (!value.is_real() || below_smallest_double(column, value)) continue;
    const double size = std::fabs(value.real());
    if (size == 0 || !std::isfinite(size)) continue;
    largest = std::max(largest, size);
    smallest = smallest == 0 ? size : std::min(smallest, size);
  }
  if (largest == 0) return {};
  const int top = static_cast<int>(std::floor(std::log10(largest)));
  const int bottom = static_cast<int>(std::floor(std::log10(smallest)));
  const int decimals = std::max({1, 4 - std::max(top, 0), 1 - bottom});
  if (decimals > 6 || std::max(top, 0) + 1 + decimals > 10) return {true, 2};
  return {false, decimals};
}

bool has_fraction(const stats_section& section, std::size_t i) {
  return std::any_of(section.rows().begin(), section.rows().end(),
                     [&](const cells& row) { return row[i].is_real(); });
}

// Each column its own style; the columns read against one another (a column
// and those beside it) in fixed form take the most decimals any of them needs.
std::vector<column_style> styles_of(const stats_section& section) {
  const std::vector<stats_column>& columns = section.columns();
  auto family = [&](std::size_t i) -> const std::string& {
    return columns[i].beside.empty() ? columns[i].key : columns[i].beside;
  };
  std::vector<column_style> styles;
  for (std::size_t i = 0; i < columns.size(); ++i) styles.push_back(style_of_column(section, i));
  for (std::size_t i = 0; i < columns.size(); ++i) {
    for (std::size_t j = 0; j < columns.size(); ++j) {
      if (family(j) != family(i) || styles[i].exponent || styles[j].exponent ||
          !has_fraction(section, j)) {
        continue;
      }
      styles[i].decimals = std::max(styles[i].decimals, styles[j].decimals);
    }
  }
  return styles;
}

// A cell in text: "-" for none, words and whole numbers as they are, reals in
// their column's style.
std::string cell_text(const stats_column& column, const stats_value& value, column_style style) {
  if (below_smallest_double(column, value)) return vanishing_chance;
  if (value.is_none()) return "-";
  if (value.is_words()) return value.words();
  if (!value.is_real()) return json_of(value).dump();
  if (style.exponent) return fmt::format("{:.{}e}", value.real(), style.decimals);
  return fmt::format("{:.{}f}", value.real(), style.decimals);
}

}  // namespace

std::vector<std::vector<std::string>> text_cells(const stats_section& section) {
  const std::vector<stats_column>& columns = section.columns();
  const std::vector<column_style> styles = styles_of(section);
  std::vector<std::vector<std::string>> lines;
  for (const cells& row : section.rows()) {
    lines.emplace_back();
    for (std::size_t i = 0; i < columns.size(); ++i) {
      lines.back().push_back(cell_text(columns[i], row[i], styles[i]));
    }
  }
  return lines;
}

namespace {

void render_table(std::string& text, const stats_section& section) {
  const std::vector<cells>& rows = section.rows();
  if (rows.empty()) return;
  const std::vector<stats_column>& columns = section.columns();
  std::vector<std::vector<std::string>> lines(1);
  for (const stats_column& column : columns) lines[0].push_back(column.heading);
  for (std::vector<std::string>& line : text_cells(section)) lines.push_back(std::move(line));
  std::vector<std::size_t> widths(columns.size(), 0);
  for (const auto& line : lines) {
    for (std::size_t i = 0; i < line.size(); ++i) widths[i] = std::max(widths[i], line[i].size());
  }
  for (const auto& line : lines) {
    std::string out = " ";
    for (std::size_t i = 0; i < line.size(); ++i) {
      // Words to the left, figures to the right.
      const bool words = i == 0 || rows.front()[i].is_words();
      out += i == 0 ? " " : "  ";
      out += words ? fmt::format("{:<{}}", line[i], widths[i])
                   : fmt::format("{:>{}}", line[i], widths[i]);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    text += out + "\n";
  }
}

// Fields are figures of their own, each in its own form, but a figure and
// those read against it share their decimals, as in a table.
void render_fields(std::string& text, const stats_section& section) {
  const std::vector<stats_column>& columns = section.columns();
  std::size_t width = 0;
  for (const stats_column& column : columns) width = std::max(width, column.heading.size());
  const std::vector<std::string> figures = text_cells(section).front();
  for (std::size_t i = 0; i < columns.size(); ++i) {
    text += fmt::format("  {:<{}}  {}\n", columns[i].heading, width, figures[i]);
  }
}

std::string render_text(const stats_document& document) {
  const document_meta& meta = document.meta;
  std::string text = fmt::format("{} {} {}", meta.program, meta.version, meta.command);
  for (const stats_option& option : meta.options) {
    if (!option.value.is_none()) {
      text += fmt::format(", {} {}", option.heading, cell_text({}, option.value, {}));
    } else if (!option.when_none.empty()) {
      text += ", " + option.when_none;
    }
  }
  text += "\n";
  for (const stats_section& section : document.sections) {
    text += fmt::format("\n{}\n", section.title());
    if (section.layout() == stats_layout::table) {
      render_table(text, section);
    } else {
      render_fields(text, section);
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

std::string csv_value(const stats_column& column, const stats_value& value) {
  if (value.is_none()) return "";
  if (below_smallest_double(column, value)) return vanishing_chance;
  if (value.is_words()) return csv_field(value.words());
  return json_of(value).dump();
}

// A table's row is named by its words (the mode, the source, a length), or
// by its first figure where it has none.
std::string row_name(const cells& row) {
  std::string name;
  for (const stats_value& value : row) {
    if (!value.is_words()) continue;
    if (!name.empty()) name += ' ';
    name += value.words();
  }
  if (name.empty() && !row.empty()) name = json_of(row.front()).dump();
  return name;
}

std::string render_csv(const stats_document& document) {
  std::string text = "section,row,column,value\n";
  auto line = [&](const std::string& section, const std::string& row, const std::string& column,
                  const std::string& value) {
    text +=
        csv_field(section) + "," + csv_field(row) + "," + csv_field(column) + "," + value + "\n";
  };
  const document_meta& meta = document.meta;
  line("meta", "", "program", csv_field(meta.program));
  line("meta", "", "version", csv_field(meta.version));
  line("meta", "", "command", csv_field(meta.command));
  for (const stats_option& option : meta.options) {
    line("options", "", option.key, csv_value({}, option.value));
  }
  for (const stats_section& section : document.sections) {
    const bool fields = section.layout() == stats_layout::fields;
    for (const cells& row : section.rows()) {
      const std::string name = fields ? "" : row_name(row);
      for (std::size_t i = 0; i < row.size(); ++i) {
        const stats_column& column = section.columns()[i];
        if (fields || !row[i].is_words())
          line(section.key(), name, column.key, csv_value(column, row[i]));
      }
    }
  }
  return text;
}

nlohmann::ordered_json json_row(const stats_section& section, const cells& row) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (std::size_t i = 0; i < row.size(); ++i) {
    const stats_column& column = section.columns()[i];
    object[column.key] = json_of(column, row[i]);
  }
  return object;
}

}  // namespace

nlohmann::ordered_json stats_json(const stats_document& document) {
  nlohmann::ordered_json options = nlohmann::ordered_json::object();
  for (const stats_option& option : document.meta.options) {
    options[option.key] = json_of(option.value);
  }
  nlohmann::ordered_json json;
  json["meta"] = {{"program", document.meta.program},
                  {"version", document.meta.version},
                  {"command", document.meta.command},
                  {"options", std::move(options)}};
  for (const stats_section& section : document.sections) {
    if (section.layout() == stats_layout::fields) {
      json[section.key()] = json_row(section, section.rows().front());
      continue;
    }
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const cells& row : section.rows()) rows.push_back(json_row(section, row));
    json[section.key()] = std::move(rows);
  }
  return json;
}

std::string render(const stats_document& document, stats_format format) {
  switch (format) {
    case stats_format::csv:
      return render_csv(document);
    case stats_format::json:
      return stats_json(document).dump(2) + "\n";
    case stats_format::text:
    case stats_format::html:  // render_page's, with the charts
      break;
  }
  return render_text(document);
}

}  // namespace zelka
