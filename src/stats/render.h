// Reports layer: zelka-stats' rendering of a report's document.
#pragma once

#include <string>

#include "stats/document.h"

namespace zelka {

// Returns the document as `format`: aligned English tables in UTF-8 within 80
// columns, long-form CSV (section,row,column,value) or JSON.
std::string render(const stats_document& document, stats_format format);

}  // namespace zelka
