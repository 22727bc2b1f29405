// zelka-stats' report page as written, before any browser reads it (the
// browser's own test is tests/check_pages.py): outside text stays text, the
// page holds exactly its three scripts, long series are thinned, each chart
// goes beside its section, and a page is whole from every command.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "stats/page.h"
#include "stats/page_assets.h"
#include "test_support.h"

namespace zelka {
namespace {

// Steps on by one character after each match, so overlapping ones count too: aa is found twice in
// aaa.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST(report_page, escapes_markup_and_mends_what_is_not_utf8) {
  struct escaped_case {
    const char* text;
    const char* expected;
  };
  // Text that is already escaped is escaped again, so that the page shows it as it was given.
  // Well-formed sequences of two, three and four bytes pass unchanged. The literals with \xFF are
  // split before the b because b is a hex digit and would be taken into the escape.
  const escaped_case cases[] = {
      {"plain words 95 %", "plain words 95 %"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"a & b \"c\" 'd'", "a &amp; b &quot;c&quot; &#39;d&#39;"},
      {"&lt;", "&amp;lt;"},
      {"h\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x8E\xB0", "h\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x8E\xB0"},
      // A stray byte, an overlong "/", a cut-short sequence, a surrogate and a
      // code point past U+10FFFF: each byte of them one U+FFFD.
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const escaped_case& c : cases) EXPECT_EQ(html_escaped(c.text), c.expected) << c.text;
}

TEST(report_page, writes_the_command_line_as_a_shell_reads_it_back) {
  struct line_case {
    std::vector<std::string> arguments;
    const char* expected;
  };
  // Words of plain characters stay bare; others go in single quotes, where a shell expands
  // nothing. A quote inside closes the quoting, adds \' and opens it again. An empty argument
  // needs '' or it would vanish from the line.
  const line_case cases[] = {
      {{"zelka-stats", "run", "-s1", "--at=300,700", "--hamari", "out/h.csv"},
       "zelka-stats run -s1 --at=300,700 --hamari out/h.csv"},
      {{"zelka-stats", "run", "--hamari", "my file.csv"}, "zelka-stats run --hamari 'my file.csv'"},
      {{"it's"}, "'it'\\''s'"},
      {{"a", ""}, "a ''"},
      {{"$(touch x)", "`x`", "a;b"}, "'$(touch x)' '`x`' 'a;b'"},
  };
  for (const line_case& c : cases) EXPECT_EQ(shell_line(c.arguments), c.expected) << c.expected;
}

chart_series series_of(std::string title, int points, int mode) {
  chart_series series{std::move(title), {}, drawn_as::points, mode};
  // Counting from 1 keeps the division off zero; three points give 1000, 500 and 333.3.
  for (int i = 1; i <= points; ++i) series.points.emplace_back(i, 1000.0 / i);
  return series;
}

// A macro rather than a constant, so that it can join neighbouring string literals. It tries to
// close the page's script, open another and start an HTML comment that could hide a script's end
// from the browser.
#define HOSTILE "</script><script>alert(1)</script><!--"

stats_document document_of(std::vector<stats_section> sections) {
  return {{"zelka-stats", "1.0.0", "run", {}}, std::move(sections)};
}

// A page whose every outside text is hostile.
std::string hostile_page() {
  const std::string hostile = HOSTILE;
  stats_section table("modes" + hostile, "By mode\n  " HOSTILE,
                      {{"mode", "mode"}, {hostile, hostile}});
  table.add_row({hostile, 1});
  stats_section fields = stats_section::fields("fields" + hostile, "Fields " HOSTILE);
  fields.add_field({hostile, hostile}, hostile);
  // The braces copy both sections, so table is still whole when its key is read below.
  stats_document document = document_of({table, fields});
  document.meta.command += hostile;
  document.meta.program += hostile;
  // The first panel names the table by its hostile key. The second has a series without points,
  // and its note is the one the next test looks for.
  const chart drawn{
      {"zelka-stats run -s1 " + hostile, "seed 1, " + hostile},
      {{hostile, hostile, hostile, true, {series_of(hostile, 3, 0)}, hostile, 1.0, table.key()},
       {"empty", "x", "y", true, {{"none", {}, drawn_as::law, 2}}, "no jackpot " + hostile}},
      2};
  return render_page(document, drawn, {"zelka-stats", hostile});
}

TEST(report_page, holds_outside_text_as_text_and_runs_only_its_own_scripts) {
  const std::string page = hostile_page();
  // The data block, the library and the page's script, each closed once.
  EXPECT_EQ(count_of(page, "<script"), 3u);
  EXPECT_EQ(count_of(page, "</script>"), 3u);
  EXPECT_EQ(count_of(page, "alert(1)"), count_of(page, "&lt;/script&gt;&lt;script&gt;alert(1)") +
                                            count_of(page,
                                                     "\\u003c/script\\u003e\\u003cscript"
                                                     "\\u003ealert(1)"));
  EXPECT_EQ(count_of(page, "<!--"), 0u);
  EXPECT_NE(page.find("<p class=\"note\">no jackpot &lt;/script&gt;"), std::string::npos);
  // The policy names each script and the style sheet by its hash, and nothing else.
  const std::string policy =
      std::string("default-src 'none'; script-src '") + std::string(chart_library.hash) + "' '" +
      std::string(page_script.hash) + "'; style-src '" + std::string(page_style.hash) + "';";
  EXPECT_NE(page.find(policy), std::string::npos) << page.substr(0, 600);
  EXPECT_TRUE(
      page.starts_with("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">"));
  EXPECT_TRUE(page.ends_with("</body>\n</html>\n"));
}

// The data block's points of its only series.
std::vector<double> carried(const std::string& page) {
  // 10 is the length of the text searched for, so from is the first character after the bracket.
  // Ending at the first closing bracket works only while the points are written flat, as x, y, x,
  // y.
  const std::size_t from = page.find("\"points\":[") + 10;
  const std::string list = page.substr(from, page.find(']', from) - from);
  std::vector<double> values;
  for (std::size_t at = 0; at < list.size();) {
    std::size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    // For 1,2.5 this reads 1, then 2.5, and at ends past the list. stod throws on a null, so one
    // left among the points fails the test.
    values.push_back(std::stod(list.substr(at, end - at)));
    at = end + 1;
  }
  return values;
}

TEST(report_page, carries_a_long_series_thinned_to_its_shape_and_extremes) {
  chart_series series{"z", {}, drawn_as::spikes, 1};
  // Every y made here lies within 6 of zero and a point's index is its x, so the 99 and -42 set
  // below are sure to be the extremes.
  for (int i = 0; i < 200000; ++i) series.points.emplace_back(i, std::sin(i * 0.001) * (i % 7));
  series.points[123456].second = 99;  // a spike
  series.points[777].second = -42;
  series.points.emplace_back(200001, std::nan(""));
  const chart drawn{{"t", "w"}, {{"p", "x", "y", false, {series}, ""}}, 1};
  const std::vector<double> values = carried(render_page(document_of({}), drawn, {}));
  ASSERT_EQ(values.size() % 2, 0u);
  EXPECT_LE(values.size() / 2, 2000u);
  EXPECT_GE(values.size() / 2, 1000u);
  std::vector<double> xs, ys;
  for (std::size_t i = 0; i < values.size(); i += 2) {
    xs.push_back(values[i]);
    ys.push_back(values[i + 1]);
  }
  EXPECT_TRUE(std::is_sorted(xs.begin(), xs.end()));
  // Exact equality: an extreme must be carried as it was, not averaged with its neighbours, and
  // the spike must keep its own x.
  EXPECT_EQ(*std::max_element(ys.begin(), ys.end()), 99);
  EXPECT_EQ(*std::min_element(ys.begin(), ys.end()), -42);
  EXPECT_NE(std::find(xs.begin(), xs.end(), 123456.0), xs.end());
}

TEST(report_page, draws_each_chart_beside_the_section_it_names) {
  stats_section first("first", "First", {{"k", "k"}});
  first.add_row({"a"});
  stats_section second = stats_section::fields("second", "Second");
  second.add_field({"k", "k"}, 1);
  // The panels are in another order than the sections, so placing them by position would fail.
  // data-panel is the index in this list: 0 goes to second, 1 to none, 2 to first.
  const chart drawn{{"t", "w"},
                    {{"of the second", "x", "y", true, {series_of("s", 5, 0)}, "", {}, "second"},
                     {"of none", "x", "y", true, {series_of("s", 5, 1)}, ""},
                     {"of the first", "x", "y", false, {series_of("s", 5, 2)}, "", {}, "first"}},
                    2};
  const std::string page = render_page(document_of({first, second}), drawn, {});
  const std::size_t at_first = page.find("<section id=\"first\">");
  const std::size_t at_second = page.find("<section id=\"second\">");
  const std::size_t at_rest = page.find("<section id=\"charts\">");
  // npos is the largest size_t, so a missing first or second section fails these comparisons too;
  // only at_rest needs a check of its own.
  ASSERT_LT(at_first, at_second);
  ASSERT_LT(at_second, at_rest);
  ASSERT_NE(at_rest, std::string::npos);
  // A missing panel gives npos, which is not below to, so the answer is false.
  const auto in = [&](const char* panel, std::size_t from, std::size_t to) {
    const std::size_t at = page.find(panel);
    return at > from && at < to;
  };
  EXPECT_TRUE(in("data-panel=\"2\"", at_first, at_second));
  EXPECT_TRUE(in("data-panel=\"0\"", at_second, at_rest));
  EXPECT_TRUE(in("data-panel=\"1\"", at_rest, page.size()));
}

// Every command writes a whole page, on Windows (under wine) too.
TEST(report_page, comes_whole_from_every_command) {
  const testing::temp_dir folder;
  const std::vector<std::vector<std::string>> commands = {
      {"run", "-s1", "-w2"},   {"theory"}, {"audit", "--lags", "10"}, {"loop"}, {"seeds", "-n100"},
      {"session", "-n", "100"}};
  for (std::vector<std::string> arguments : commands) {
    const std::string command = arguments.front();
    arguments.insert(arguments.end(), {"--format", "html"});
    const testing::run_result result = testing::run_zelka_stats(arguments, folder.path());
    EXPECT_EQ(result.status, 0) << command << ": " << result.err;
    std::string page = result.out;
    // Standard output on Windows may end its lines in \r\n, while the checks below spell \n alone.
    page.erase(std::remove(page.begin(), page.end(), '\r'), page.end());
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n")) << command;
    EXPECT_TRUE(page.ends_with("</html>\n")) << command;
    // Only the library's first 200 characters are looked for; the check of the page's end is what
    // would show it cut short.
    EXPECT_NE(page.find(std::string(chart_library.text.substr(0, 200))), std::string::npos);
  }
}

}  // namespace
}  // namespace zelka
