// zelka-stats' output model: a report is one document (sections of fields and
// of tables), built once and rendered in the format the user chose.
#pragma once

#include <nlohmann/json.hpp>

namespace zelka {

using stats_document = nlohmann::ordered_json;

enum class stats_format { text, csv, json };

}  // namespace zelka
