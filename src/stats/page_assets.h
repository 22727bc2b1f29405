// Reports layer: what zelka-stats' report page embeds, read from their files
// when the program is built (cmake/embed_page.cmake).
#pragma once

#include <string_view>

namespace zelka {

struct page_asset {
  std::string_view text;
  // The text's CSP hash source: "sha256-" and the base64 of its SHA-256.
  std::string_view hash;
};

// Chart.js, as Debian's libjs-chart.js ships it (chart.min.js).
extern const page_asset chart_library;
// The page's own script (src/stats/page.js): draws the charts with the library.
extern const page_asset page_script;
// The page's style sheet (src/stats/page.css).
extern const page_asset page_style;

}  // namespace zelka
