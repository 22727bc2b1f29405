#include "stats/page.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <utility>

#include "stats/page_assets.h"
#include "stats/render.h"

namespace zelka {

namespace {

// A series holds at most this many points on the page; a longer one keeps
// the lowest and the highest of each stretch of its points, so that its
// shape and its extremes stay and the page stays small.
constexpr std::size_t most_points = 2000;

// The length of the UTF-8 sequence that starts `text`, or 0 where `text`
// does not start with one (a stray byte, an overlong or cut-short sequence,
// a surrogate, a code point beyond U+10FFFF).
std::size_t utf8_length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned lowest_second = 0x80;
  unsigned highest_second = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) lowest_second = 0xA0;
    if (lead == 0xED) highest_second = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) lowest_second = 0x90;
    if (lead == 0xF4) highest_second = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  if (byte(1) < lowest_second || byte(1) > highest_second) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

// Calls `character` with each UTF-8 character of `text`, and `stray` for
// each byte that does not begin one.
template <class Character, class Stray>
void for_each_character(std::string_view text, Character character, Stray stray) {
  while (!text.empty()) {
    const std::size_t length = utf8_length(text);
    if (length == 0) {
      stray();
      text.remove_prefix(1);
      continue;
    }
    character(text.substr(0, length));
    text.remove_prefix(length);
  }
}

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// `text` as a JSON string that is safe inside a script element: no "<", ">"
// or "&" as they are, so nothing in it can end the element.
std::string json_string(std::string_view text) {
  std::string quoted = "\"";
  for_each_character(
      text,
      [&](std::string_view c) {
        const auto first = static_cast<unsigned char>(c[0]);
        if (c == "\"" || c == "\\") {
          quoted += '\\';
          quoted += c;
        } else if (first < 0x20 || c == "<" || c == ">" || c == "&") {
          quoted += fmt::format("\\u{:04x}", first);
        } else {
          quoted += c;
        }
      },
      [&] { quoted += replacement_character; });
  return quoted + "\"";
}

// The points of `series` the page carries: the finite ones, at most
// most_points of them.
std::vector<std::pair<double, double>> carried_points(const chart_series& series) {
  std::vector<std::pair<double, double>> finite;
  for (const auto& point : series.points) {
    if (std::isfinite(point.first) && std::isfinite(point.second)) finite.push_back(point);
  }
  if (finite.size() <= most_points) return finite;
  std::vector<std::pair<double, double>> kept;
  const std::size_t stretches = most_points / 2;
  for (std::size_t s = 0; s < stretches; ++s) {
    const auto first = finite.begin() + static_cast<std::ptrdiff_t>(s * finite.size() / stretches);
    const auto last =
        finite.begin() + static_cast<std::ptrdiff_t>((s + 1) * finite.size() / stretches);
    const auto [low, high] = std::minmax_element(
        first, last, [](const auto& a, const auto& b) { return a.second < b.second; });
    // In the order of x, as the series runs.
    kept.push_back(std::min(*low, *high));
    if (low != high) kept.push_back(std::max(*low, *high));
  }
  return kept;
}

const char* drawn_as_name(drawn_as kind) {
  switch (kind) {
    case drawn_as::law:
      return "law";
    case drawn_as::spikes:
      return "spikes";
    case drawn_as::points:
      break;
  }
  return "points";
}

bool has_points(const chart_panel& panel) {
  return std::any_of(panel.series.begin(), panel.series.end(),
                     [](const chart_series& s) { return !s.points.empty(); });
}

// The panels as the page's script reads them, each coordinate to six
// significant digits: enough for a chart.
std::string chart_data(const chart& drawn) {
  std::string data = "{\"panels\":[";
  for (std::size_t p = 0; p < drawn.panels.size(); ++p) {
    const chart_panel& panel = drawn.panels[p];
    if (p > 0) data += ",";
    data += fmt::format(
        "{{\"title\":{},\"x_label\":{},\"y_label\":{},\"log_y\":{},\"y_top\":{},\"series\":[",
        json_string(panel.title), json_string(panel.x_label), json_string(panel.y_label),
        panel.log_y, panel.y_top ? fmt::format("{:.6g}", *panel.y_top) : "null");
    for (std::size_t s = 0; s < panel.series.size(); ++s) {
      const chart_series& series = panel.series[s];
      if (s > 0) data += ",";
      data += fmt::format("{{\"title\":{},\"drawn_as\":\"{}\",\"mode\":{},\"points\":[",
                          json_string(series.title), drawn_as_name(series.kind), series.style);
      const char* separator = "";
      for (const auto& [x, y] : carried_points(series)) {
        fmt::format_to(std::back_inserter(data), "{}{:.6g},{:.6g}", separator, x, y);
        separator = ",";
      }
      data += "]}";
    }
    data += "]}";
  }
  return data + "]}";
}

// A section's title: text wraps it in lines, a page in its own width.
std::string caption_of(const std::string& title) {
  std::string caption;
  bool space = false;
  for (char c : title) {
    if (c == '\n' || c == ' ') {
      space = !caption.empty();
      continue;
    }
    if (space) caption += ' ';
    space = false;
    caption += c;
  }
  return caption;
}

// A cell; a heading names its column's key, for a reader of the page that
// looks for a figure by the name CSV and JSON give it.
std::string cell(const char* tag, const std::string& text, bool figure,
                 const std::string& attributes = "") {
  return fmt::format("<{}{}{}>{}</{}>", tag, attributes, figure ? " class=\"figure\"" : "",
                     html_escaped(text), tag);
}

std::string heading_attributes(const stats_column& column, const char* scope) {
  return fmt::format(" scope=\"{}\" data-key=\"{}\"", scope, html_escaped(column.key));
}

void write_section(std::string& page, const stats_section& section) {
  page += fmt::format("<section id=\"{}\">\n<div class=\"table\"><table>\n<caption>{}</caption>\n",
                      html_escaped(section.key()), html_escaped(caption_of(section.title())));
  const std::vector<stats_column>& columns = section.columns();
  const std::vector<std::vector<std::string>> rows = text_cells(section);
  if (section.layout() == stats_layout::fields) {
    // As text writes fields: each figure after its heading.
    page += "<tbody>\n";
    for (std::size_t i = 0; i < columns.size(); ++i) {
      page += "<tr>" +
              cell("th", columns[i].heading, false, heading_attributes(columns[i], "row")) +
              cell("td", rows.front()[i], false) + "</tr>\n";
    }
    page += "</tbody>\n</table></div>\n";
    return;
  }
  // As text writes a table: words to the left, figures to the right.
  std::vector<bool> figures;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    figures.push_back(i > 0 && !section.rows().empty() && !section.rows().front()[i].is_words());
  }
  page += "<thead><tr>";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    page += cell("th", columns[i].heading, figures[i], heading_attributes(columns[i], "col"));
  }
  page += "</tr></thead>\n<tbody>\n";
  for (const std::vector<std::string>& row : rows) {
    page += "<tr>";
    for (std::size_t i = 0; i < row.size(); ++i) page += cell("td", row[i], figures[i]);
    page += "</tr>\n";
  }
  page += "</tbody>\n</table></div>\n";
}

// The panels of `drawn` numbered in `panels`, as one grid of figures.
void write_charts(std::string& page, const chart& drawn, const std::vector<std::size_t>& panels) {
  if (panels.empty()) return;
  page += "<div class=\"charts\">\n";
  for (std::size_t p : panels) {
    const chart_panel& panel = drawn.panels[p];
    const std::string title = html_escaped(panel.title);
    page += "<figure>";
    if (has_points(panel)) {
      page += fmt::format(
          "<div class=\"plot\"><canvas data-panel=\"{}\" role=\"img\" aria-label=\"{}\">"
          "</canvas></div>",
          p, title);
    } else {
      page += fmt::format("<p class=\"note\">{}</p>", html_escaped(panel.empty_note));
    }
    page += fmt::format("<figcaption>{}</figcaption></figure>\n", title);
  }
  page += "</div>\n";
}

}  // namespace

std::string html_escaped(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for_each_character(
      text,
      [&](std::string_view c) {
        if (c == "&") {
          escaped += "&amp;";
        } else if (c == "<") {
          escaped += "&lt;";
        } else if (c == ">") {
          escaped += "&gt;";
        } else if (c == "\"") {
          escaped += "&quot;";
        } else if (c == "'") {
          escaped += "&#39;";
        } else {
          escaped += c;
        }
      },
      [&] { escaped += replacement_character; });
  return escaped;
}

std::string shell_line(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) {
    if (!line.empty()) line += ' ';
    const bool plain =
        !argument.empty() && std::all_of(argument.begin(), argument.end(), [](char c) {
          return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 std::string_view("-_./=:,+@%").find(c) != std::string_view::npos;
        });
    if (plain) {
      line += argument;
      continue;
    }
    line += '\'';
    for (char c : argument) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += '\'';
  }
  return line;
}

std::string render_page(const stats_document& document, const chart& drawn,
                        const std::vector<std::string>& arguments) {
  const std::string replay = drawn.title.empty() ? "" : drawn.title.front();
  const std::string words = drawn.title.size() > 1 ? drawn.title[1] : "";
  const std::string program = document.meta.program + " " + document.meta.version;
  const std::string& command = document.meta.command;
  std::string page = fmt::format(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "script-src '{}' '{}'; style-src '{}'; base-uri 'none'; form-action 'none'\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta name=\"color-scheme\" content=\"light dark\">\n"
      "<meta name=\"generator\" content=\"{}\">\n"
      "<title>{} {}{}{}</title>\n<style>{}</style>\n</head>\n<body>\n<header>\n"
      "<h1>{} {}</h1>\n",
      chart_library.hash, page_script.hash, page_style.hash, html_escaped(program),
      html_escaped(document.meta.program), html_escaped(command), words.empty() ? "" : ": ",
      html_escaped(words), page_style.text, html_escaped(document.meta.program),
      html_escaped(command));
  if (!words.empty()) page += fmt::format("<p class=\"run\">{}</p>\n", html_escaped(words));
  if (!replay.empty()) {
    page += fmt::format(
        "<p class=\"replay\">Replay: <code id=\"replay\">{}</code>"
        "<button type=\"button\" id=\"copy\" hidden>Copy</button></p>\n",
        html_escaped(replay));
  }
  page += fmt::format("<p class=\"given\">Made by {} as <code id=\"given\">{}</code></p>\n",
                      html_escaped(program), html_escaped(shell_line(arguments)));
  page += "</header>\n<main>\n";

  std::vector<bool> placed(drawn.panels.size(), false);
  for (const stats_section& section : document.sections) {
    write_section(page, section);
    std::vector<std::size_t> beside;
    for (std::size_t p = 0; p < drawn.panels.size(); ++p) {
      if (drawn.panels[p].section == section.key()) {
        beside.push_back(p);
        placed[p] = true;
      }
    }
    write_charts(page, drawn, beside);
    page += "</section>\n";
  }
  std::vector<std::size_t> rest;
  for (std::size_t p = 0; p < drawn.panels.size(); ++p) {
    if (!placed[p]) rest.push_back(p);
  }
  if (!rest.empty()) {
    page += "<section id=\"charts\">\n";
    write_charts(page, drawn, rest);
    page += "</section>\n";
  }
  page += fmt::format(
      "</main>\n<footer>Charts drawn by Chart.js (MIT licence), held in this page.</footer>\n"
      "<script type=\"application/json\" id=\"zelka-charts\">{}</script>\n"
      "<script>{}</script>\n<script>{}</script>\n</body>\n</html>\n",
      chart_data(drawn), chart_library.text, page_script.text);
  return page;
}

}  // namespace zelka
