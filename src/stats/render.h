// Reports layer: zelka-stats' renderings of a report's document. They write
// what the document's sections and columns say, and name none of them.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "stats/document.h"

namespace zelka {

// Returns the document as `format`: aligned English tables in UTF-8 (within
// 80 columns when the titles and headings are), long-form CSV
// (section,row,column,value) or JSON.
// REQUIRES: format is not html (a page holds the charts too: render_page).
std::string render(const stats_document& document, stats_format format);

// Each row of `section` as text writes it: a cell a column, each in its
// column's number form.
std::vector<std::vector<std::string>> text_cells(const stats_section& section);

// The document as --format json writes it: the meta, then each section under
// its key, fields as an object, a table as an array of objects.
nlohmann::ordered_json stats_json(const stats_document& document);

}  // namespace zelka
