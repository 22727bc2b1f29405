// Reports layer: zelka-stats' report as a web page. One self-contained UTF-8
// HTML5 file: each section of the report as a table, the charts drawn in the
// browser by the Chart.js it embeds, nothing loaded from elsewhere and no
// script run but its own and the library's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "stats/document.h"
#include "stats/plot.h"

namespace zelka {

// The page of `document`: its title, the run in words and the command that
// replays it (the title of `drawn`), the command line as it was given
// (`arguments`, each as the user wrote it), then each section as a table
// with its title as caption, its headings and its cells as text writes them;
// each panel of `drawn` beside the section it names (those naming none at the
// end), a panel without a point saying its empty note instead.
std::string render_page(const stats_document& document, const chart& drawn,
                        const std::vector<std::string>& arguments);

// `text` as HTML text or an attribute's value: & < > " ' escaped, and bytes
// that are not UTF-8 each as U+FFFD.
std::string html_escaped(std::string_view text);

// `arguments` as one line a POSIX shell reads back as them: each argument
// that holds anything but letters, digits and -_./=:,+@% in single quotes.
std::string shell_line(const std::vector<std::string>& arguments);

}  // namespace zelka
