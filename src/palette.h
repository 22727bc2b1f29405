// Output layer: the colour palette, and the colour of each mode.
#pragma once

#include <string_view>

#include "simulation.h"

namespace zelka {

// The eight colour escapes. Every coloured text takes its colours from here;
// nothing else writes an escape sequence.
struct palette {
  std::string_view reset = "\x1b[0m";
  std::string_view red = "\x1b[31m";
  std::string_view green = "\x1b[32m";
  std::string_view yellow = "\x1b[33m";
  std::string_view yellow_back = "\x1b[43m";
  std::string_view magenta = "\x1b[35m";
  std::string_view cyan = "\x1b[36m";
  std::string_view cyan_back = "\x1b[46m";
};

// Returns the colour palette, or with `plain` one whose entries are all empty.
palette make_palette(bool plain);

// Returns the entry in which jackpots won in mode `name` are shown.
std::string_view colour_of(const palette& colours, mode_name name);

}  // namespace zelka
