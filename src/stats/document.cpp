/*
 * Builds a report's sections and finds sections and cells again by key, keeping each row's cells
 * parallel to the columns so that one index serves both.
 */
#include "stats/document.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace zelka {

stats_section::stats_section(std::string key, stats_title title, stats_layout layout)
    : key_(std::move(key)), title_(title), layout_(layout) {}

stats_section::stats_section(std::string key, stats_title title, std::vector<stats_column> columns)
    : stats_section(std::move(key), title, stats_layout::table) {
  columns_ = std::move(columns);
}

stats_section stats_section::fields(std::string key, stats_title title) {
  stats_section section(std::move(key), title, stats_layout::fields);
  // The single row must exist before any field does, since add_field appends to rows_.front().
  section.rows_.emplace_back();
  return section;
}

void stats_section::add_row(std::vector<stats_value> cells) {
  assert(layout_ == stats_layout::table && cells.size() == columns_.size());
  rows_.push_back(std::move(cells));
}

void stats_section::add_field(stats_column column, stats_value value) {
  assert(layout_ == stats_layout::fields);
  // Column and cell grow together: after two fields, columns_ and the row both hold two entries.
  columns_.push_back(std::move(column));
  rows_.front().push_back(std::move(value));
}

// A linear search; should two columns share a key, the first is found.
std::size_t stats_section::index_of(std::string_view column) const {
  const auto found = std::find_if(columns_.begin(), columns_.end(),
                                  [&](const stats_column& c) { return c.key == column; });
  assert(found != columns_.end());
  return static_cast<std::size_t>(found - columns_.begin());
}

const stats_value& stats_section::at(std::size_t row, std::string_view column) const {
  return rows_[row][index_of(column)];
}

stats_value& stats_section::at(std::size_t row, std::string_view column) {
  return rows_[row][index_of(column)];
}

// The pointer is into `sections`, so adding a section afterwards may invalidate it.
const stats_section* stats_document::find(std::string_view key) const {
  for (const stats_section& section : sections) {
    if (section.key() == key) return &section;
  }
  return nullptr;
}

stats_section* stats_document::find(std::string_view key) {
  // as_const picks the const overload, without which this would call itself; casting const away is
  // allowed because this document is not const here.
  return const_cast<stats_section*>(std::as_const(*this).find(key));
}

}  // namespace zelka
